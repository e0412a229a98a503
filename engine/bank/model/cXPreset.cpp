/*
 * Keeps a preset's owned global zone and reads the plugin type and sub-number from it as generator
 * amounts cast to unsigned, or 0 when no global zone is set.
 */
#include "bank/model/cXPreset.h"

namespace
{
constexpr int kPresetPluginTypeId = 29;
constexpr int kPresetPluginSubId = 61;
}

cXPreset::cXPreset() = default;

cXPreset::~cXPreset() = default;

void cXPreset::setGlobalZone(cXPresetZone* zone)
{
    // Handing over the zone already held must not reach reset, which would delete the very zone it
    // then keeps.
    if (zone != m_globalZone.get())
        m_globalZone.reset(zone);
}

unsigned cXPreset::getGlobalGenerator(int id) const
{
    if (!m_globalZone)
        return 0;
    return static_cast<unsigned>(m_globalZone->getGenerator(id).m_amount);
}

unsigned cXPreset::getPluginType() const
{
    return getGlobalGenerator(kPresetPluginTypeId);
}

unsigned cXPreset::getPluginSub() const
{
    return getGlobalGenerator(kPresetPluginSubId);
}
