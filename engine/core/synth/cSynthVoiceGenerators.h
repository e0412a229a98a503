#pragma once

#include <cstdint>

#include "bank/model/cXGeneratorInfo.h"

class cXModulatorSourceGet;
class cXVoiceZone;

// A voice zone's generators looked up once per note: for every id the stored amount or the
// table default, and which ids have modulators aimed at them. A voice reads some forty
// generators at note start and again on controller changes; each read is then an index, plus
// the zone's modulator pass only for an id that has modulators, so the values are the zone's.
class cSynthVoiceGenerators
{
public:
    static constexpr int32_t kCount = cXGeneratorInfo::kGeneratorCount;

    // Rebuilds the table; call whenever the zone's lists change. The zone must outlive it.
    void resolve(const cXVoiceZone& zone) noexcept;

    // The stored amount or the table default, no modulators.
    int32_t base(int32_t id) const noexcept;
    // The amount with every modulator aimed at the id applied, sources as the getter reads
    // them now.
    int32_t value(int32_t id, cXModulatorSourceGet& getter) const noexcept;
    // The amount with only the modulators fixed at note-on applied.
    int32_t noteOnValue(int32_t id, cXModulatorSourceGet& getter) const noexcept;

private:
    bool isModulated(int32_t id) const noexcept { return ((m_modulated >> id) & 1u) != 0; }

    const cXVoiceZone* m_zone = nullptr;
    int32_t m_amount[kCount] = {};
    uint64_t m_modulated = 0;
};
