/*
 * Keeps effect parameters in a vector sorted by id and unique per id, found and inserted by binary
 * search. Writes go through setParameter, which first lets a group selector (id 0, 200 or 400)
 * erase its group's block and refill it with the type's defaults from cEfxType, then clamps a
 * block parameter to the selected type's descriptor before storing. Reads are plain lookups; an id
 * never stored reads 0.
 */
#include "bank/model/cXEffectPrmList.h"

#include <algorithm>

#include "core/runtime/cLog.h"
#include "effects/insert/cEfxType.h"

namespace
{
const char kGroupLetters[cXEffectPrmList::kGroupCount] = { 'A', 'B', 'C' };

bool idLess(const cXEffectPrm& p, int32_t id) noexcept
{
    return p.m_id < id;
}

// The group whose selector the id is, or -1.
int32_t selectorGroup(int32_t id) noexcept
{
    for (int32_t g = 0; g < cXEffectPrmList::kGroupCount; ++g)
        if (id == g * cXEffectPrmList::kGroupStride)
            return g;
    return -1;
}
} // namespace

cXEffectPrmList& cXEffectPrmList::operator=(const cXEffectPrmList& other)
{
    if (this != &other)
        m_parameters.assign(other.m_parameters.begin(), other.m_parameters.end());
    return *this;
}

void cXEffectPrmList::store(const cXEffectPrm& parameter)
{
    // Replaces the value of an existing id, else inserts at the sorted position, keeping ids
    // ascending and unique.
    auto it = std::lower_bound(m_parameters.begin(), m_parameters.end(), parameter.m_id, idLess);
    if (it != m_parameters.end() && it->m_id == parameter.m_id)
        it->m_value = parameter.m_value;
    else
        m_parameters.insert(it, cXEffectPrm(parameter.m_id, parameter.m_value));
}

int32_t cXEffectPrmList::clampToSelectedType(int32_t id, int32_t value) const noexcept
{
    for (int32_t g = 0; g < kGroupCount; ++g)
    {
        const int32_t selector = g * kGroupStride;
        // For id 305, group 1 gives index 5 and a lookup of selector 200; ids outside every block,
        // such as 116 or the selectors themselves, fall through unchanged.
        const int32_t index = id - (selector + kParameterOffset);
        if (index < 0 || index >= kParametersPerGroup)
            continue;
        const cXEffectPrm* type = findParameter(selector);
        // No selector stored, or a negative type: there is nothing to clamp against, so the value
        // is kept.
        if (type == nullptr || type->m_value < 0)
            return value;
        // Descriptor ids are their table positions, but search rather than trust that.
        const unsigned effectType = static_cast<unsigned>(type->m_value);
        const int count = cEfxType::getPrmCount(effectType);
        for (int i = 0; i < count; ++i)
        {
            const cEfxPrm* descriptor = cEfxType::getPrm(effectType, i);
            if (descriptor != nullptr && descriptor->m_id == index)
                return descriptor->clamp(value);
        }
        // A parameter the selected type does not describe is stored unclamped.
        return value;
    }
    return value;
}

void cXEffectPrmList::setParameter(const cXEffectPrm& parameter)
{
    // The selector is applied before storing, so its group is refilled first; a group parameter is
    // clamped against whatever type is stored at that moment.
    applyGroupSelector(parameter);
    store(cXEffectPrm(parameter.m_id, clampToSelectedType(parameter.m_id, parameter.m_value)));
}

void cXEffectPrmList::applyGroupSelector(const cXEffectPrm& parameter)
{
    const int32_t group = selectorGroup(parameter.m_id);
    if (group < 0)
        return;

    cLog& log = cLog::getInstance();
    const int32_t blockStart = group * kGroupStride + kParameterOffset;
    log.log(1, "Clear Parameter List (Group %c)", kGroupLetters[group]);
    // Erases only ids blockStart..blockStart+15; the group's selector, switch and sends stay.
    m_parameters.erase(std::remove_if(m_parameters.begin(), m_parameters.end(),
                                      [blockStart](const cXEffectPrm& p) {
                                          return p.m_id >= blockStart && p.m_id < blockStart + kParametersPerGroup;
                                      }),
                       m_parameters.end());
    log.log(1, "Init Parameter List (Group %c)", kGroupLetters[group]);
    initGroup(blockStart, parameter.m_value);
}

void cXEffectPrmList::initGroup(int32_t blockStart, int32_t effectType)
{
    // A negative type reaches the catalogue as a huge unsigned number: no parameters.
    const unsigned type = static_cast<unsigned>(effectType);
    const int count = cEfxType::getPrmCount(type);
    for (int i = 0; i < count; ++i)
    {
        const cEfxPrm* descriptor = cEfxType::getPrm(type, i);
        // A descriptor id outside the 16 slots would land in another group's ids.
        if (descriptor == nullptr || descriptor->m_id < 0 || descriptor->m_id >= kParametersPerGroup)
            continue;
        store(cXEffectPrm(blockStart + descriptor->m_id, descriptor->m_default));
    }
}

void cXEffectPrmList::reset()
{
    m_parameters.clear();
    for (int32_t g = 0; g < kGroupCount; ++g)
    {
        const int32_t base = g * kGroupStride;
        // Each selector write here also loads type 0's defaults into that group's block.
        setParameter(base + 0, 0);
        setParameter(base + 1, 1);
        setParameter(base + 2, 127);
        setParameter(base + 3, 0);
    }
}

void cXEffectPrmList::mergeFrom(const cXEffectPrmList& other)
{
    if (&other == this)
        return;
    // Goes through setParameter so selectors act; since other is sorted, a selector such as 200
    // comes before its block 300..315, and the merged parameters overwrite the fresh defaults
    // instead of being erased by them.
    for (const cXEffectPrm& p : other.m_parameters)
        setParameter(p);
}

cXEffectPrm cXEffectPrmList::getParameter(int32_t id) const noexcept
{
    if (const cXEffectPrm* stored = findParameter(id))
        return *stored;
    return cXEffectPrm(id, 0);
}

const cXEffectPrm* cXEffectPrmList::findParameter(int32_t id) const noexcept
{
    auto it = std::lower_bound(m_parameters.begin(), m_parameters.end(), id, idLess);
    // The pointer points into the vector and holds only until the list next changes.
    return (it != m_parameters.end() && it->m_id == id) ? &*it : nullptr;
}

void cXEffectPrmList::getParameters(int32_t firstId, int32_t lastId, std::vector<cXEffectPrm>& out) const
{
    out.clear();
    // The range is inclusive at both ends; a firstId above lastId yields an empty result.
    auto it = std::lower_bound(m_parameters.begin(), m_parameters.end(), firstId, idLess);
    for (; it != m_parameters.end() && it->m_id <= lastId; ++it)
        out.push_back(*it);
}

std::vector<cXEffectPrm> cXEffectPrmList::getParameters(int32_t firstId, int32_t lastId) const
{
    std::vector<cXEffectPrm> out;
    getParameters(firstId, lastId, out);
    return out;
}

std::vector<cXEffectPrm> cXEffectPrmList::getAllParameters() const
{
    // Returns a copy, unlike getAll.
    return m_parameters;
}

void cXEffectPrmList::dump() const
{
    cLog& log = cLog::getInstance();
    if (!log.isEnabled(1))
        return;
    log.log(1, "Found Effect Parameters:");
    for (const cXEffectPrm& p : m_parameters)
        log.log(1, " > Found Parameter [id=%2d] = %d", p.m_id, p.m_value);
}
