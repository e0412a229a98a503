#pragma once

// What the modulation effect types share in their parameter handling: the range check against
// the type's table, the conversions of parameter steps to rates and phases, and the log lines
// ("EFX_PRM_" + name + a unit suffix such as "1" or "2", or none).
namespace efxmod
{
constexpr float kPi = 3.14159265358979f;
constexpr float kHalfPi = kPi * 0.5f;

// The value held to the range of the type's parameter id; false for an id the type lacks.
bool clampedValue(unsigned type, int id, int value, int& clamped) noexcept;

// Speed and rate steps of 0.05 Hz; logs the step and the rate.
float rateHz(const char* name, const char* suffix, int v) noexcept;
// Phase steps of 10 degrees, in radians; logs the step and the degrees.
float phaseRadians(const char* suffix, int v) noexcept;
void logHz(const char* name, const char* suffix, int v, float hz) noexcept;
void logPercent(const char* name, const char* suffix, int v, int percent) noexcept;
}
