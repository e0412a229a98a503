#include "core/synth/cSynthVoiceGenerators.h"

#include "bank/model/cXVoiceZone.h"

static_assert(cSynthVoiceGenerators::kCount <= 64, "one mask bit per generator id");

namespace
{
struct DefaultAmounts
{
    int32_t amount[cSynthVoiceGenerators::kCount];

    DefaultAmounts() noexcept
    {
        for (int32_t id = 0; id < cSynthVoiceGenerators::kCount; ++id)
            amount[id] = cXGenerator(id).m_amount;
    }
};

const DefaultAmounts& defaults() noexcept
{
    static const DefaultAmounts table;
    return table;
}

bool inTable(int32_t id) noexcept
{
    return static_cast<uint32_t>(id) < static_cast<uint32_t>(cSynthVoiceGenerators::kCount);
}
} // namespace

void cSynthVoiceGenerators::resolve(const cXVoiceZone& zone) noexcept
{
    m_zone = &zone;
    const DefaultAmounts& d = defaults();
    for (int32_t id = 0; id < kCount; ++id)
        m_amount[id] = d.amount[id];
    for (const cXGenerator& g : zone.generators())
        if (inTable(g.m_id))
            m_amount[g.m_id] = g.m_amount;
    m_modulated = 0;
    for (const cXModulator& m : zone.modulators())
        if (inTable(m.m_key.m_destination))
            m_modulated |= uint64_t{ 1 } << m.m_key.m_destination;
}

int32_t cSynthVoiceGenerators::base(int32_t id) const noexcept
{
    if (inTable(id))
        return m_amount[id];
    return m_zone != nullptr ? m_zone->getGenerator(id).m_amount : cXGenerator(id).m_amount;
}

int32_t cSynthVoiceGenerators::value(int32_t id, cXModulatorSourceGet& getter) const noexcept
{
    cXGenerator g(id, base(id));
    if (m_zone != nullptr && (!inTable(id) || isModulated(id)))
        m_zone->applyToGenerator(g, getter);
    return g.m_amount;
}

int32_t cSynthVoiceGenerators::noteOnValue(int32_t id, cXModulatorSourceGet& getter) const noexcept
{
    cXGenerator g(id, base(id));
    if (m_zone != nullptr && (!inTable(id) || isModulated(id)))
        m_zone->applyNoteOnModulators(g, getter);
    return g.m_amount;
}
