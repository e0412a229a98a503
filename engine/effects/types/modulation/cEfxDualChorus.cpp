/*
 * Handles the dual choruses' shared table. Ids 0 to 4 go to the first unit, ids 5 to 9 go to the
 * second, and id 10 sets the balance of both. Each unit is set up with the standard chorus set-up,
 * and clear empties both units.
 */
#include "effects/types/modulation/cEfxDualChorus.h"

#include "effects/insert/cEfxType.h"
#include "effects/types/modulation/EfxModulationPrm.h"

namespace
{
constexpr unsigned kTableType = 18;
constexpr int kBalanceId = 10;
constexpr int kUnitPrmCount = 5;
constexpr float kFullDepthSeconds = 0.02f;
// Per unit the table has no balance, so its five ids skip that chorus role.
constexpr cEfxChorusUnit::Role kUnitRoles[kUnitPrmCount] = {
    cEfxChorusUnit::kRate, cEfxChorusUnit::kIntensity, cEfxChorusUnit::kFeedback,
    cEfxChorusUnit::kPreDelay, cEfxChorusUnit::kPhase,
};
}

cEfxDualChorus::cEfxDualChorus(const char* name, bool unitTwoDry)
    : m_unitTwoDry(unitTwoDry)
{
    setName(name);
}

cEfxDualChorus::~cEfxDualChorus() = default;

const cEfxPrm* cEfxDualChorus::getPrm(int index)
{
    return cEfxType::getPrm(kTableType, index);
}

void cEfxDualChorus::init()
{
    m_unit1.init(cEfxChorusUnit::kChorusSetup);
    m_unit2.init(cEfxChorusUnit::kChorusSetup);
}

void cEfxDualChorus::clear() noexcept
{
    m_unit1.clear();
    m_unit2.clear();
}

void cEfxDualChorus::setPrm(int id, int value) noexcept
{
    int v;
    // An out-of-range value is clamped to the table. An id the table lacks is ignored.
    if (!efxmod::clampedValue(kTableType, id, value, v))
        return;
    if (id == kBalanceId)
    {
        float dry, wet;
        cEfxChorusUnit::balanceLevels(v, dry, wet);
        m_unit1.setLevels(dry, wet);
        // Without unitTwoDry the second unit outputs only wet signal, so summing both units adds
        // one dry part, not two.
        m_unit2.setLevels(m_unitTwoDry ? dry : 0.0f, wet);
        efxmod::logPercent("BALANCE", "", v, v);
        return;
    }
    // Example: id 7 is the second unit's entry 2, feedback. It is logged with suffix 2 and applied
    // to the second unit only.
    const bool second = id >= kUnitPrmCount;
    cEfxChorusUnit& unit = second ? m_unit2 : m_unit1;
    unit.apply(kUnitRoles[second ? id - kUnitPrmCount : id], v, second ? "2" : "1",
               kFullDepthSeconds);
}
