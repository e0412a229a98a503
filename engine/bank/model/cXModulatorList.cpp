/*
 * Keeps modulators in a vector sorted by cXModulatorKey::operator<, and every lookup and insert
 * goes through lowerBound, a binary search, so the order is never broken. apply walks the run of
 * entries aimed at one destination and sums their evaluated contributions. The collectUpdateFlags,
 * hasModulator and usesSource queries scan the whole list for modulators that read a given source
 * kind.
 */
#include "bank/model/cXModulatorList.h"

#include <algorithm>

#include "bank/model/cXGeneratorInfo.h"
#include "bank/model/cXModulatorSourceGet.h"
#include "core/runtime/cLog.h"

namespace
{
// Comparator that lets lower_bound compare stored entries against a bare key.
bool keyLess(const cXModulator& m, const cXModulatorKey& key) noexcept
{
    return m.m_key < key;
}

bool readsKind(const cXModulatorKey& key, int32_t kind) noexcept
{
    return key.m_source.m_kind == kind || key.m_amountSource.m_kind == kind;
}

bool inKinds(int32_t kind, const uint64_t (&kinds)[4]) noexcept
{
    // The top bits pick one of the four words and the low six bits pick a bit; kind 130 reads bit
    // 2 of kinds[2]. The unsigned cast turns negative kinds into large values that fail the 256
    // test.
    return static_cast<uint32_t>(kind) < 256u && ((kinds[kind >> 6] >> (kind & 63)) & 1u) != 0;
}
} // namespace

cXModulatorList& cXModulatorList::operator=(const cXModulatorList& other)
{
    if (this != &other)
        m_modulators.assign(other.m_modulators.begin(), other.m_modulators.end());
    return *this;
}

std::vector<cXModulator>::iterator cXModulatorList::lowerBound(const cXModulatorKey& key) noexcept
{
    return std::lower_bound(m_modulators.begin(), m_modulators.end(), key, keyLess);
}

const cXModulator* cXModulatorList::findModulator(const cXModulatorKey& key) const noexcept
{
    // lowerBound is non-const only because it returns a mutable iterator; the search writes
    // nothing.
    auto it = const_cast<cXModulatorList*>(this)->lowerBound(key);
    return (it != m_modulators.end() && it->m_key == key) ? &*it : nullptr;
}

void cXModulatorList::setModulator(const cXModulator& modulator)
{
    // lower_bound stops at the first entry not below the key, so an identical key is found there
    // if present, and otherwise that position keeps the vector sorted on insert.
    auto it = lowerBound(modulator.m_key);
    if (it != m_modulators.end() && it->m_key == modulator.m_key)
        it->m_amount = modulator.m_amount;
    else
        m_modulators.insert(it, modulator);
}

void cXModulatorList::overrideWith(const cXModulatorList& other)
{
    if (&other == this)
        return;
    // An empty list takes a plain copy in one step; the per-entry path would give the same result.
    if (m_modulators.empty())
    {
        *this = other;
        return;
    }
    for (const cXModulator& m : other.m_modulators)
        setModulator(m);
}

void cXModulatorList::addFrom(const cXModulatorList& other)
{
    // Iterating a copy keeps adding a list to itself well defined.
    const std::vector<cXModulator>* source = &other.m_modulators;
    std::vector<cXModulator> selfCopy;
    // Inserting into the vector while iterating over it would invalidate the loop's iterators.
    if (&other == this)
    {
        selfCopy = m_modulators;
        source = &selfCopy;
    }
    for (const cXModulator& m : *source)
    {
        auto it = lowerBound(m.m_key);
        if (it == m_modulators.end() || it->m_key != m.m_key)
            it = m_modulators.insert(it, cXModulator(m.m_key, 0));
        // The addition is done in 16-bit unsigned arithmetic, so it wraps instead of overflowing:
        // 30000 + 10000 is stored as -25536.
        const uint16_t sum = static_cast<uint16_t>(static_cast<uint16_t>(it->m_amount) + static_cast<uint16_t>(m.m_amount));
        it->m_amount = static_cast<int16_t>(sum);
    }
}

void cXModulatorList::apply(cXGenerator& generator, cXModulatorSourceGet& getter, Filter filter) const noexcept
{
    // A 64-bit total with a clamp after each step keeps every partial sum in range; INT32_MAX - 5
    // plus a contribution of 100 stays at INT32_MAX.
    int64_t amount = generator.m_amount;
    // Keys order by destination first, so the id's modulators are one run of the list.
    for (const cXModulator& m : m_modulators)
    {
        if (m.m_key.m_destination != generator.m_id)
        {
            // Keys order by destination first, so a larger destination means the run is over.
            if (m.m_key.m_destination > generator.m_id)
                break;
            continue;
        }
        // kAll passes every entry; otherwise an entry passes only when its note-on status matches
        // the filter.
        if (filter != Filter::kAll && m.m_key.isNoteOn() != (filter == Filter::kNoteOn))
            continue;
        amount += m.m_key.evaluate(getter, m.m_amount).m_amount;
        amount = std::clamp<int64_t>(amount, INT32_MIN, INT32_MAX);
    }
    generator.m_amount = static_cast<int32_t>(amount);
}

void cXModulatorList::applyToGenerator(cXGenerator& generator, cXModulatorSourceGet& getter) const noexcept
{
    apply(generator, getter, Filter::kAll);
}

void cXModulatorList::applyNoteOnModulators(cXGenerator& generator, cXModulatorSourceGet& getter) const noexcept
{
    apply(generator, getter, Filter::kNoteOn);
}

void cXModulatorList::applyRealtimeModulators(cXGenerator& generator, cXModulatorSourceGet& getter) const noexcept
{
    apply(generator, getter, Filter::kRealtime);
}

int32_t cXModulatorList::collectUpdateFlags(const uint8_t* flags, unsigned length, int32_t kind) const noexcept
{
    if (flags == nullptr)
        return 0;
    int32_t result = 0;
    for (const cXModulator& m : m_modulators)
    {
        const uint32_t destination = static_cast<uint32_t>(m.m_key.m_destination);
        // The unsigned cast makes negative destinations fail the length test, and entries whose
        // flag is zero add nothing.
        if (destination < length && flags[destination] != 0 && readsKind(m.m_key, kind))
            result |= flags[destination];
    }
    return result;
}

int32_t cXModulatorList::collectUpdateFlags(const uint8_t* flags, unsigned length,
                                            const uint64_t (&kinds)[4]) const noexcept
{
    if (flags == nullptr)
        return 0;
    int32_t result = 0;
    for (const cXModulator& m : m_modulators)
    {
        const uint32_t destination = static_cast<uint32_t>(m.m_key.m_destination);
        if (destination < length && flags[destination] != 0
            && (inKinds(m.m_key.m_source.m_kind, kinds) || inKinds(m.m_key.m_amountSource.m_kind, kinds)))
            result |= flags[destination];
    }
    return result;
}

bool cXModulatorList::hasModulator(int32_t destination, int32_t kind) const noexcept
{
    for (const cXModulator& m : m_modulators)
        if (m.m_key.m_destination == destination && readsKind(m.m_key, kind))
            return true;
    return false;
}

// True only when a matching modulator has a nonzero flag entry, not merely when one reads the
// kind.
bool cXModulatorList::isSourceUsed(const uint8_t* flags, unsigned length, int32_t kind) const noexcept
{
    return collectUpdateFlags(flags, length, kind) != 0;
}

bool cXModulatorList::usesSource(int32_t kind) const noexcept
{
    for (const cXModulator& m : m_modulators)
        if (readsKind(m.m_key, kind))
            return true;
    return false;
}

void cXModulatorList::dump() const
{
    cLog& log = cLog::getInstance();
    // Returns before any name strings are built when level 1 is off.
    if (!log.isEnabled(1))
        return;
    for (const cXModulator& m : m_modulators)
    {
        log.log(1, "Found Modulator :");
        log.log(1, " Source[1]: %s", m.m_key.m_source.getSourceName().c_str());
        log.log(1, " Curve [1]: %s", m.m_key.m_source.getCurveName());
        log.log(1, " Source[2]: %s", m.m_key.m_amountSource.getSourceName().c_str());
        log.log(1, " Curve [2]: %s", m.m_key.m_amountSource.getCurveName());
        log.log(1, " Amount: %d", static_cast<int>(m.m_amount));
        log.log(1, " Trasformer: %s", m.m_key.getTransformName());
        log.log(1, " Destination: \"%s\"", cXGeneratorInfo::getInfo(m.m_key.m_destination).m_name);
    }
}
