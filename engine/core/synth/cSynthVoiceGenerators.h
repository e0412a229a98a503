#pragma once

#include <cstdint>

#include "bank/model/cXGeneratorInfo.h"
#include "bank/model/cXModulatorList.h"
#include "bank/model/cXZoneIterator.h"

class cXModulatorSourceGet;

// A voice's zone resolved once per note: for every generator id the merged amount or the
// table default, the merged modulators, and which ids have modulators aimed at them. A voice
// reads some forty generators at note start and again on controller changes; each read is then
// an index, plus the modulator pass only for an id that has modulators. The amounts are merged
// straight into the table and a zone pair without modulators of its own reads the shared
// default list, so a note start copies no lists; the values are those of the merged voice zone.
class cSynthVoiceGenerators
{
public:
    static constexpr int32_t kCount = cXGeneratorInfo::kGeneratorCount;

    cSynthVoiceGenerators();
    cSynthVoiceGenerators(const cSynthVoiceGenerators&) = delete;
    cSynthVoiceGenerators& operator=(const cSynthVoiceGenerators&) = delete;

    // Resolves the pair the iterator stands on, and tells what else the voice plays of it;
    // false, leaving the defaults and no modulators, when it stands on none. The bank must
    // outlive the use of the table.
    bool resolve(const cXZoneIterator& zones, cXZoneIterator::VoicePair& pair);

    // The merged amount or the table default, no modulators. Ids outside the table, which no
    // bank zone holds, read their default.
    int32_t base(int32_t id) const noexcept;
    // The amount with every modulator aimed at the id applied, sources as the getter reads
    // them now. A voice start reads some forty ids and most have no modulator: those are one
    // load here, not a call.
    int32_t value(int32_t id, cXModulatorSourceGet& getter) const noexcept
    {
        if (static_cast<uint32_t>(id) < static_cast<uint32_t>(kCount) && !isModulated(id))
            return m_amount[id];
        return modulatedValue(id, getter);
    }
    // The amount with only the modulators fixed at note-on applied.
    int32_t noteOnValue(int32_t id, cXModulatorSourceGet& getter) const noexcept
    {
        if (static_cast<uint32_t>(id) < static_cast<uint32_t>(kCount) && !isModulated(id))
            return m_amount[id];
        return modulatedNoteOnValue(id, getter);
    }

    const cXModulatorList& modulators() const noexcept { return *m_modulators; }
    // Whether any modulator reads MIDI controller cc (0..127) as a source or an amount source.
    bool readsController(int cc) const noexcept
    {
        return cc >= 0 && cc < 128 && ((m_controllers[cc >> 6] >> (cc & 63)) & 1u) != 0;
    }
    // Adds the controllers the modulators read to mask (bit cc of word cc / 64).
    void addReadControllers(uint64_t (&mask)[2]) const noexcept
    {
        mask[0] |= m_controllers[0];
        mask[1] |= m_controllers[1];
    }
    void prefetchReadControllers() const noexcept { __builtin_prefetch(m_controllers, 0, 0); }

private:
    bool isModulated(int32_t id) const noexcept { return ((m_modulated >> id) & 1u) != 0; }
    int32_t modulatedValue(int32_t id, cXModulatorSourceGet& getter) const noexcept;
    int32_t modulatedNoteOnValue(int32_t id, cXModulatorSourceGet& getter) const noexcept;
    void resetToDefaults() noexcept;

    int32_t m_amount[kCount] = {};
    uint64_t m_modulated = 0;
    // One bit per MIDI controller the modulators read.
    uint64_t m_controllers[2] = {};
    // The shared default or disabled list, or m_ownModulators holding a merge.
    const cXModulatorList* m_modulators = &m_ownModulators;
    cXModulatorList m_ownModulators;
};
