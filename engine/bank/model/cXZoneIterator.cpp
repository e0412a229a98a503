/*
 * Walks the zone pairs of a preset that sound for one key, velocity and component type, and merges
 * each pair into what a voice needs. first and next both call seek. seek scans the preset zones in
 * order and, inside each zone's instrument, the instrument zones from the key index on. It stops
 * at the first pair whose ranges, component and playable sample all match, and the two indices it
 * stores are the iterator's whole position. The getters resolve that position through current,
 * then merge instrument values, preset offsets and modulators into the caller's lists or, in
 * getVoicePair, into a flat array of amounts.
 */
#include "bank/model/cXZoneIterator.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <limits>

#include "bank/model/cXGeneratorList.h"
#include "bank/model/cXInstrument.h"
#include "bank/model/cXModulatorList.h"
#include "bank/model/cXModulatorListDefault.h"
#include "bank/model/cXModulatorListDisable.h"
#include "bank/model/cXPreset.h"
#include "bank/model/cXSample.h"
#include "bank/model/cXVoiceZone.h"
#include "core/runtime/cLog.h"

namespace
{
// The message every getter logs on a bad position, except getSample.
const char* const kInvalidIterator = "Invalid iterator value cXZoneIterator.";

// Scratch lists for the preset-level merge, made with room for any zone's lists as the library
// loads: a merge borrows a free pair and gives it back, so no note-on on any thread builds,
// grows or registers storage of its own (thread-local storage would, on each thread's first
// note, in a plug-in loaded at run time). Should every pair be in use at once, the merge works
// in lists of its own.
struct ScratchPair
{
    ScratchPair()
    {
        // Reserves room for 256 entries in each list before any note is played.
        generators.reserve(kRoom);
        modulators.reserve(kRoom);
    }
    static constexpr std::size_t kRoom = 256;
    std::atomic<bool> busy { false };
    cXGeneratorList generators;
    cXModulatorList modulators;
};

// Sixteen pairs, so up to sixteen merges can borrow at once; any merge beyond that uses its
// borrower's own lists.
ScratchPair g_scratch[16];

class BorrowedScratch
{
public:
    BorrowedScratch() noexcept
    {
        // The relaxed load skips pairs already seen busy without writing to them. The exchange
        // then claims a pair only if it was still free, so two threads never take the same one.
        // Acquire pairs with the release in the destructor.
        for (ScratchPair& pair : g_scratch)
            if (!pair.busy.load(std::memory_order_relaxed) && !pair.busy.exchange(true, std::memory_order_acquire))
            {
                m_pair = &pair;
                return;
            }
    }
    ~BorrowedScratch()
    {
        if (m_pair != nullptr)
            m_pair->busy.store(false, std::memory_order_release);
    }
    BorrowedScratch(const BorrowedScratch&) = delete;
    BorrowedScratch& operator=(const BorrowedScratch&) = delete;

    // The argument only selects the overload; its value is never read.
    cXGeneratorList& list(const cXGeneratorList&) { return m_pair != nullptr ? m_pair->generators : m_ownGenerators; }
    cXModulatorList& list(const cXModulatorList&) { return m_pair != nullptr ? m_pair->modulators : m_ownModulators; }

private:
    ScratchPair* m_pair = nullptr;
    // Fallback lists, used only when every shared pair is busy.
    cXGeneratorList m_ownGenerators;
    cXModulatorList m_ownModulators;
};

// Zones are their own generator and modulator lists; tList picks which of the two is merged.
// The instrument level (its global zone, then the zone itself) overrides into the list; the
// preset level, merged the same way in the scratch list, is then added on top.
template <typename tList>
void mergeLevels(tList& list, const cXPreset& preset, const cXPresetZone& presetZone,
                 const cXInstrumentZone& instrumentZone)
{
    // getInstrument is used unchecked: seek never stops on a preset zone without an instrument.
    if (const cXInstrumentZone* instrumentGlobal = presetZone.getInstrument()->getGlobalZone())
        list.overrideWith(static_cast<const tList&>(*instrumentGlobal));
    list.overrideWith(static_cast<const tList&>(instrumentZone));

    BorrowedScratch scratch;
    tList& presetScratch = scratch.list(list);
    // A borrowed pair still holds the entries of the previous merge, so it is emptied first.
    presetScratch.clear();
    if (const cXPresetZone* presetGlobal = preset.getGlobalZone())
        presetScratch.overrideWith(static_cast<const tList&>(*presetGlobal));
    presetScratch.overrideWith(static_cast<const tList&>(presetZone));
    // The preset level joins as one list after both of its zones were merged into it. Which entry
    // the scratch keeps is decided by overrideWith.
    list.addFrom(presetScratch);
}

// Adds in 64 bits and clamps to the int32 range: the maximum plus 10 stays at the maximum, and -5
// plus 3 gives -2.
int32_t addOffset(int32_t value, int32_t offset)
{
    const int64_t sum = static_cast<int64_t>(value) + offset;
    return static_cast<int32_t>(std::clamp<int64_t>(sum, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}
}

cXZoneIterator::cXZoneIterator(const cXPreset* preset, int key, int velocity, int componentType)
    : m_preset(preset), m_key(key), m_velocity(velocity), m_componentType(componentType)
{
}

cXZoneIterator::~cXZoneIterator() = default;

bool cXZoneIterator::first()
{
    // -1 makes the instrument scan of the first preset zone start from the key index.
    return seek(0, -1);
}

void cXZoneIterator::next()
{
    // At the end, next stays at the end rather than starting the scan again.
    if (m_presetZoneIndex == -1)
        return;
    // Passing the current pair resumes the scan one instrument zone past it, in the same preset
    // zone.
    seek(m_presetZoneIndex, m_instrumentZoneIndex);
}

void cXZoneIterator::reset()
{
    // An index of -1 is the end mark that next and current test.
    m_presetZoneIndex = -1;
    m_instrumentZoneIndex = -1;
}

bool cXZoneIterator::seek(int presetZone, int instrumentZone)
{
    // A null preset or a negative component type ends the iteration at once.
    if (m_preset == nullptr || m_componentType < 0)
    {
        reset();
        return false;
    }
    const uint32_t componentType = static_cast<uint32_t>(m_componentType);
    const cXPresetZoneList& presetZones = m_preset->getZones();

    // After the first preset zone, instrumentZone is reset to -1, so each later instrument is
    // scanned from its key index.
    for (int p = std::max(presetZone, 0); p < presetZones.size(); ++p, instrumentZone = -1)
    {
        const cXPresetZone* pz = presetZones.at(p);
        if (!pz->coversKey(m_key) || !pz->coversVelocity(m_velocity))
            continue;
        // A local preset zone without an instrument has nothing to play.
        const cXInstrument* instrument = pz->getInstrument();
        if (instrument == nullptr)
            continue;
        const cXInstrumentZoneList& zones = instrument->getZones();
        if (!zones.hasComponent(componentType))
            continue;

        // When resuming, the scan starts at the zone after the one last returned.
        int i = instrumentZone + 1;
        if (instrumentZone == -1)
        {
            i = zones.firstZoneForKey(m_key);
            // Keys above the index share the entry of its top key; when no zone covers that
            // key the scan would find nothing, so it starts from the first zone instead.
            if (i == cXInstrumentZoneList::kNoZone && m_key > cXInstrumentZoneList::kLastIndexedKey)
                i = 0;
        }
        // With the index built, the zones are taken as sorted by low key, so the first zone
        // starting above the key ends the scan. Without it, every later zone must still be
        // checked.
        const bool sorted = zones.isKeyIndexBuilt();
        for (; i < zones.size(); ++i)
        {
            const cXInstrumentZone* iz = zones.at(i);
            if (m_key < iz->getLowKey())
            {
                if (sorted)
                    break;
                continue;
            }
            // The component type is checked zone by zone as well, since hasComponent only shows
            // that the instrument has one such zone.
            if (!iz->coversKey(m_key) || !iz->coversVelocity(m_velocity) || iz->getComponentType() != componentType)
                continue;
            // A zone without sound (no sample, or a sample the reader had to empty) never
            // reaches a voice.
            const cXSample* sample = iz->getSample();
            if (sample == nullptr || !sample->isPlayable())
                continue;
            // The pair found becomes the position that next resumes from.
            m_presetZoneIndex = p;
            m_instrumentZoneIndex = i;
            return true;
        }
    }
    // With no pair left the iteration ends, so current will log and fail.
    reset();
    return false;
}

bool cXZoneIterator::current(const cXPresetZone*& presetZone, const cXInstrumentZone*& instrumentZone,
                             const char* errorLine) const
{
    const cXInstrument* instrument = nullptr;
    // Checks the stored preset index against the zone list before using it.
    if (!isEnd() && m_preset != nullptr && m_presetZoneIndex < m_preset->getZones().size())
    {
        presetZone = m_preset->getZones().at(m_presetZoneIndex);
        instrument = presetZone->getInstrument();
    }
    // Fails with the caller's message both at the end and on an index out of range. presetZone may
    // already have been set when this happens.
    if (instrument == nullptr || m_instrumentZoneIndex >= instrument->getZones().size())
    {
        cLog::getInstance().log(3, "%s", errorLine);
        return false;
    }
    instrumentZone = instrument->getZones().at(m_instrumentZoneIndex);
    return true;
}

void cXZoneIterator::mergeGenerators(cXGeneratorList& list, const cXPresetZone& presetZone,
                                     const cXInstrumentZone& instrumentZone) const
{
    // m_preset is set here, because current succeeds only with a preset.
    mergeLevels(list, *m_preset, presetZone, instrumentZone);
}

void cXZoneIterator::mergeModulators(cXModulatorList& list, const cXPresetZone& presetZone,
                                     const cXInstrumentZone& instrumentZone) const
{
    // The default or disabled list comes first, so the zone modulators merge on top of it. The
    // list is not cleared here; getModulators, getVoiceZone and getVoicePair empty it first.
    getDefaultModulators(list);
    mergeLevels(list, *m_preset, presetZone, instrumentZone);
}

namespace
{
// The preset level of one id over the pair: the preset zone's amount, else the preset global
// zone's, as the scratch merge keeps them.
struct PresetOffsets
{
    uint64_t present = 0;
    // Left uninitialised; only ids whose bit is set in present are ever read.
    int32_t amount[64];

    void take(const cXGeneratorList& list, int32_t count) noexcept
    {
        for (const cXGenerator& g : list)
            if (static_cast<uint32_t>(g.m_id) < static_cast<uint32_t>(count))
            {
                // Ids stay below count, which is at most 64, so the shift is in range.
                present |= uint64_t{ 1 } << g.m_id;
                // A later take overwrites an earlier one, so taking the global zone and then the
                // zone leaves the zone's amount.
                amount[g.m_id] = g.m_amount;
            }
    }
};

// The unsigned compare drops ids outside 0 to count-1, negative ones included. A later entry with
// the same id wins.
void overrideInto(int32_t* amounts, const cXGeneratorList& list, int32_t count) noexcept
{
    for (const cXGenerator& g : list)
        if (static_cast<uint32_t>(g.m_id) < static_cast<uint32_t>(count))
            amounts[g.m_id] = g.m_amount;
}

bool hasOwnModulators(const cXModulatorList* list) noexcept
{
    // Null counts as having no modulators, so a missing global zone does not force a merge.
    return list != nullptr && !list->empty();
}

cXZone ranges(const cXPresetZone& pz, const cXInstrumentZone& iz) noexcept
{
    // Intersects both zones and clamps the result to 0..127. Preset 40..80 and instrument 60..100
    // give 60..80, and ranges that do not overlap give low above high.
    return cXZone(std::max({ 0, pz.getLowKey(), iz.getLowKey() }), std::min({ 127, pz.getHighKey(), iz.getHighKey() }),
                  std::max({ 0, pz.getLowVelocity(), iz.getLowVelocity() }),
                  std::min({ 127, pz.getHighVelocity(), iz.getHighVelocity() }));
}
} // namespace

// amounts must already hold count values, usually the defaults; only the ids some zone names are
// changed.
bool cXZoneIterator::getVoicePair(int32_t* amounts, int32_t count, cXModulatorList& scratch, VoicePair& pair) const
{
    const cXPresetZone* pz = nullptr;
    const cXInstrumentZone* iz = nullptr;
    if (!current(pz, iz, kInvalidIterator))
        return false;
    const cXInstrument* instrument = pz->getInstrument();
    const cXInstrumentZone* instrumentGlobal = instrument->getGlobalZone();
    const cXPresetZone* presetGlobal = m_preset->getGlobalZone();

    // Clamped to 64 so every id fits both the presence bits and the offsets array.
    count = std::clamp(count, 0, 64);
    if (instrumentGlobal != nullptr)
        overrideInto(amounts, instrumentGlobal->generators(), count);
    overrideInto(amounts, iz->generators(), count);
    PresetOffsets preset;
    if (presetGlobal != nullptr)
        preset.take(presetGlobal->generators(), count);
    preset.take(pz->generators(), count);
    // Visits each set bit once: bits & (bits - 1) clears the lowest bit, and ctz names it. Bits
    // 0b1010 visit id 1, then id 3.
    for (uint64_t bits = preset.present; bits != 0; bits &= bits - 1)
    {
        const int id = __builtin_ctzll(bits);
        // Preset values are offsets on top of the instrument value, and addOffset clamps any
        // overflow.
        amounts[id] = addOffset(amounts[id], preset.amount[id]);
    }

    // Any zone modulator forces a full merge into scratch. Otherwise the pair points at a shared
    // list, with no copy made.
    if (hasOwnModulators(instrumentGlobal) || hasOwnModulators(iz) || hasOwnModulators(presetGlobal)
        || hasOwnModulators(pz))
    {
        scratch.clear();
        mergeModulators(scratch, *pz, *iz);
        // The pair points into the caller's scratch, which must outlive every use of the pair.
        pair.modulators = &scratch;
    }
    else if (m_useDefaultModulators)
        pair.modulators = &cXModulatorListDefault::getInstance();
    else
        pair.modulators = &disabledList();
    pair.sample = iz->getSample();
    pair.instrument = instrument;
    pair.ranges = ranges(*pz, *iz);
    return true;
}

void cXZoneIterator::getVoiceZone(cXVoiceZone& voiceZone) const
{
    // Cleared first, so a bad position leaves an empty zone with full ranges rather than stale
    // values.
    voiceZone.clear();
    const cXPresetZone* pz = nullptr;
    const cXInstrumentZone* iz = nullptr;
    if (!current(pz, iz, kInvalidIterator))
        return;

    mergeGenerators(voiceZone.generators(), *pz, *iz);
    mergeModulators(voiceZone.modulators(), *pz, *iz);
    voiceZone.setSample(iz->getSample());
    // The voice zone takes the instrument's name.
    voiceZone.setName(pz->getInstrument()->getName());
    voiceZone.setRanges(ranges(*pz, *iz));
    voiceZone.setComponentType(static_cast<uint32_t>(m_componentType));
}

cXGenerator cXZoneIterator::getGenerator(int32_t id) const
{
    const cXPresetZone* pz = nullptr;
    const cXInstrumentZone* iz = nullptr;
    // A bad position gives the generator built from the id alone.
    if (!current(pz, iz, kInvalidIterator))
        return cXGenerator(id);

    cXGenerator result(id);
    const cXInstrumentZone* instrumentGlobal = pz->getInstrument()->getGlobalZone();
    // Takes the instrument zone's value, else the instrument global zone's, never both.
    if (const cXGenerator* g = iz->generators().findGenerator(id))
        result = *g;
    else if (instrumentGlobal != nullptr && (g = instrumentGlobal->generators().findGenerator(id)) != nullptr)
        result = *g;

    const cXPresetZone* presetGlobal = m_preset->getGlobalZone();
    // Adds the preset zone's offset, else the preset global zone's, with clamping: instrument 100
    // and preset -30 give 70.
    if (const cXGenerator* g = pz->generators().findGenerator(id))
        result.m_amount = addOffset(result.m_amount, g->m_amount);
    else if (presetGlobal != nullptr && (g = presetGlobal->generators().findGenerator(id)) != nullptr)
        result.m_amount = addOffset(result.m_amount, g->m_amount);
    return result;
}

cXSample* cXZoneIterator::getSample() const
{
    const cXPresetZone* pz = nullptr;
    const cXInstrumentZone* iz = nullptr;
    // This one line is spelt with a capital I.
    if (!current(pz, iz, "Invalid Iterator value cXZoneIterator."))
        return nullptr;
    return iz->getSample();
}

void cXZoneIterator::getDefaultModulators(cXModulatorList& list) const
{
    if (m_useDefaultModulators)
        list.overrideWith(cXModulatorListDefault::getInstance());
    else
        list.overrideWith(disabledList());
}

const cXModulatorList& cXZoneIterator::disabledList() const noexcept
{
    // m_followPitchBend chooses which of the two disabled lists is used.
    return m_followPitchBend ? cXModulatorListDisable::getWithPitchBend() : cXModulatorListDisable::getInstance();
}

void cXZoneIterator::getGenerators(cXGeneratorList& list) const
{
    // Cleared first, so a bad position leaves the list empty.
    list.clear();
    const cXPresetZone* pz = nullptr;
    const cXInstrumentZone* iz = nullptr;
    if (!current(pz, iz, kInvalidIterator))
        return;
    mergeGenerators(list, *pz, *iz);
}

void cXZoneIterator::getModulators(cXModulatorList& list) const
{
    // Cleared first, so a bad position leaves the list empty, without even the default modulators.
    list.clear();
    const cXPresetZone* pz = nullptr;
    const cXInstrumentZone* iz = nullptr;
    if (!current(pz, iz, kInvalidIterator))
        return;
    mergeModulators(list, *pz, *iz);
}
