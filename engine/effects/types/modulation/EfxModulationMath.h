#pragma once

// Conversions the modulation effect types share: parameter steps to rates, phases and levels.
namespace efxmod
{
constexpr float kPi = 3.14159265358979f;
constexpr float kHalfPi = kPi * 0.5f;

// Speed and rate steps of 0.05 Hz.
inline float speedHz(int v) noexcept
{
    return static_cast<float>(v) * 0.05f;
}

// Phase steps of 10 degrees, in radians.
inline float phaseRadians(int v) noexcept
{
    return static_cast<float>(10 * v) * kPi / 180.0f;
}
}
