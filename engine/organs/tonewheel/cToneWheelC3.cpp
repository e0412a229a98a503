/*
 * C3 wheel-set data for the shared builder, with a two-entry wheel 25 list and one pedal offset
 * row used by both pedal contacts.
 */
#include <iterator>

#include "organs/tonewheel/cToneWheelType.h"

// The C3 set.
namespace
{
constexpr float kLevels[91] = {
    6.6f, 6.5f, 5.6f, 5.6f, 5.6f, 4.5f, 4.1f, 3.3f, 1.9f, 1.5f, 1.2f, 2.0f, 1.9f, 1.3f, 1.3f, 1.2f, 1.1f, 1.1f, 1.6f,
    1.5f, 1.3f, 1.6f, 1.1f, 1.3f, 1.4f, 0.7f, 1.2f, 1.2f, 0.7f, 1.2f, 0.7f, 0.7f, 0.7f, 0.8f, 0.7f, 1.0f, 1.0f, 0.7f,
    1.1f, 1.2f, 0.7f, 1.1f, 0.7f, 0.7f, 0.7f, 0.8f, 0.7f, 0.8f, 1.3f, 0.9f, 1.1f, 0.9f, 0.7f, 1.2f, 0.8f, 0.8f, 0.7f,
    0.7f, 0.9f, 1.0f, 1.0f, 0.8f, 1.0f, 0.9f, 0.9f, 1.0f, 0.8f, 0.8f, 0.9f, 0.8f, 0.9f, 0.8f, 1.5f, 1.0f, 1.0f, 1.2f,
    1.1f, 1.9f, 1.0f, 1.2f, 1.1f, 1.3f, 1.4f, 1.3f, 1.4f, 1.5f, 1.5f, 1.2f, 1.5f, 1.8f, 1.1f,
};
constexpr float kKey60Offsets[9] = { -10.5f, -15.6f, -15.7f, -16.9f, -18.5f, -17.4f, -20.4f, -19.8f, -18.2f };
// Counts are 1 + (wheel × 5) % 11, at most 11, so all of them fit; wheel 37 takes 1 + 185 % 11 =
// 10 steps.
constexpr int kLeakSteps[11] = { 48, 36, 24, 12, -12, 19, 31, 43, 7, 28, 40 };
constexpr cToneWheelType::Entry kWheel25[2] = { { 25, 0.0f }, { 73, -31.6f } };
constexpr float kPedalPartOffsets[8] = { 0.0f, 0.0f, 0.0f, -2.0f, 0.0f, -4.0f, -1.0f, -2.5f };
}

void cToneWheelC3::build(cPluginCommonToneWheel& model) const
{
    // Offsets are bounded to −41.6..−4.3 dB, leakage levels to −70..−28.6 dB, and pedal part 0
    // sits at −8 dB, so part 3 lands at −8 − 4.5 − 2 = −14.5 dB before its list's levels.
    const Tables tables = { kLevels,    kKey60Offsets, -41.6f, -4.3f,  kWheel25, static_cast<int>(std::size(kWheel25)),
                            kLeakSteps, 1,             11,     5,      -70.0f,   -28.6f,
                            -8.0f,      { kPedalPartOffsets, kPedalPartOffsets } };
    buildFromTables(model, tables);
}
