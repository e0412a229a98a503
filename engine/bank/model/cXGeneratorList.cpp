/*
 * Keeps a zone's generators sorted by id, at most one per id, with binary-search lookup.
 * overrideWith lets another list's values replace or join these, addFrom adds another list's
 * amounts with saturation, and any id not stored reads as its table default.
 */
#include "bank/model/cXGeneratorList.h"

#include <algorithm>

#include "bank/model/cXGeneratorInfo.h"
#include "core/runtime/cLog.h"

namespace
{
bool idLess(const cXGenerator& g, int32_t id) noexcept
{
    return g.m_id < id;
}

int32_t saturatingAdd(int32_t a, int32_t b) noexcept
{
    const int64_t sum = static_cast<int64_t>(a) + b;
    // Widened to 64 bits, then clamped: 2000000000 + 2000000000 gives 2147483647, not a wrapped
    // negative.
    return static_cast<int32_t>(std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX));
}
} // namespace

cXGeneratorList& cXGeneratorList::operator=(const cXGeneratorList& other)
{
    if (this != &other)
        m_generators.assign(other.m_generators.begin(), other.m_generators.end());
    return *this;
}

cXGenerator cXGeneratorList::getGenerator(int32_t id) const noexcept
{
    if (const cXGenerator* stored = findGenerator(id))
        return *stored;
    // An absent id reads its table default, not 0.
    return cXGenerator(id);
}

cXGenerator* cXGeneratorList::findGenerator(int32_t id) noexcept
{
    auto it = std::lower_bound(m_generators.begin(), m_generators.end(), id, idLess);
    return (it != m_generators.end() && it->m_id == id) ? &*it : nullptr;
}

const cXGenerator* cXGeneratorList::findGenerator(int32_t id) const noexcept
{
    // The non-const overload only searches, so casting away const here modifies nothing.
    return const_cast<cXGeneratorList*>(this)->findGenerator(id);
}

void cXGeneratorList::setGenerator(const cXGenerator& generator)
{
    auto it = std::lower_bound(m_generators.begin(), m_generators.end(), generator.m_id, idLess);
    if (it != m_generators.end() && it->m_id == generator.m_id)
        it->m_amount = generator.m_amount;
    else
        m_generators.insert(it, cXGenerator(generator.m_id, generator.m_amount));
}

void cXGeneratorList::overrideWith(const cXGeneratorList& other)
{
    if (&other == this)
        return;
    if (m_generators.empty())
    {
        *this = other;
        return;
    }
    // Ids only in this list keep their values; for ids in both, other's value wins.
    for (const cXGenerator& g : other.m_generators)
        setGenerator(g);
}

void cXGeneratorList::addFrom(const cXGeneratorList& other)
{
    if (&other == this)
    {
        for (cXGenerator& g : m_generators)
            g.m_amount = saturatingAdd(g.m_amount, g.m_amount);
        return;
    }
    for (const cXGenerator& g : other.m_generators)
    {
        if (cXGenerator* stored = findGenerator(g.m_id))
            stored->m_amount = saturatingAdd(stored->m_amount, g.m_amount);
        else
            setGenerator(cXGenerator(g.m_id, saturatingAdd(cXGenerator(g.m_id).m_amount, g.m_amount)));
    }
}

void cXGeneratorList::dump() const
{
    cLog& log = cLog::getInstance();
    if (!log.isEnabled(1))
        return;
    log.log(1, "Found Generators:");
    for (const cXGenerator& g : m_generators)
        log.log(1, " Found Generator [id=%2d] \"%s\" = %d", g.m_id,
                cXGeneratorInfo::getInfo(g.m_id).m_name, g.m_amount);
}
