/*
 * Implements the modulation types' shared parameter helpers: clamping a value against the type's
 * table, and converting steps to units while writing one log line at level 1.
 */
#include "effects/types/modulation/EfxModulationPrm.h"

#include "core/runtime/cLog.h"
#include "effects/insert/cEfxPrm.h"
#include "effects/insert/cEfxType.h"

namespace efxmod
{
bool clampedValue(unsigned type, int id, int value, int& clamped) noexcept
{
    const cEfxPrm* prm = cEfxType::getPrm(type, id);
    // For an id with no table entry, clamped is left unset and false is returned, so callers drop
    // the value.
    if (prm == nullptr)
        return false;
    clamped = prm->clamp(value);
    return true;
}

void logHz(const char* name, const char* suffix, int v, float hz) noexcept
{
    cLog::getInstance().log(1, "EFX_PRM_%s%s: (%d) %.02f Hz", name, suffix, v, static_cast<double>(hz));
}

void logPercent(const char* name, const char* suffix, int v, int percent) noexcept
{
    cLog::getInstance().log(1, "EFX_PRM_%s%s: (%d) %d %%", name, suffix, v, percent);
}

float rateHz(const char* name, const char* suffix, int v) noexcept
{
    // Example: step 20 gives 1.00 Hz, and step 1 gives 0.05 Hz.
    const float hz = static_cast<float>(v) * 0.05f;
    logHz(name, suffix, v, hz);
    return hz;
}

float phaseRadians(const char* suffix, int v) noexcept
{
    // Example: step 9 logs 90 DEGREE and returns about 1.571 radians.
    cLog::getInstance().log(1, "EFX_PRM_PHASE%s: (%d) %d DEGREE", suffix, v, 10 * v);
    return static_cast<float>(10 * v) * kPi / 180.0f;
}
}
