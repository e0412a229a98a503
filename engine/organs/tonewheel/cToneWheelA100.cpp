/*
 * A100 wheel-set data: per-wheel levels, key 60 contact offsets, leak steps, wheel 25's measured
 * leakage list and per-part pedal offsets, handed as one Tables block to the shared builder.
 */
#include <iterator>

#include "organs/tonewheel/cToneWheelType.h"

// The A100 set.
namespace
{
constexpr float kLevels[91] = {
    6.1f, 5.4f, 4.4f, 5.1f, 4.0f, 3.2f, 1.6f, 2.0f, 2.6f, 1.8f, 2.8f, 3.4f, 1.6f, 1.6f, 1.0f, 1.4f, 1.2f, 1.6f, 1.6f,
    1.6f, 1.6f, 1.6f, 1.7f, 1.2f, 1.0f, 1.1f, 1.0f, 0.9f, 1.0f, 1.2f, 0.9f, 1.3f, 1.1f, 1.0f, 1.1f, 0.8f, 0.8f, 0.7f,
    0.7f, 0.7f, 0.7f, 0.7f, 0.7f, 1.1f, 1.1f, 0.8f, 0.8f, 0.8f, 0.8f, 0.7f, 0.9f, 0.9f, 0.8f, 0.8f, 0.7f, 0.8f, 0.8f,
    0.8f, 1.0f, 0.8f, 0.9f, 0.9f, 0.9f, 0.9f, 1.1f, 0.8f, 0.8f, 1.1f, 1.1f, 0.8f, 1.1f, 1.0f, 1.4f, 1.6f, 1.1f, 1.0f,
    1.5f, 1.2f, 1.6f, 1.4f, 1.5f, 1.1f, 1.4f, 1.3f, 1.5f, 1.8f, 1.6f, 1.6f, 1.4f, 1.6f, 1.5f,
};
constexpr float kKey60Offsets[9] = { -7.2f, -7.0f, -11.0f, -11.6f, -13.6f, -14.4f, -12.6f, -13.3f, -17.1f };
// A wheel's list takes minLeaks + (wheel × 7) % 19 of these steps, at most 8 + 18 = 26, so every
// index that leakage reads is in range.
constexpr int kLeakSteps[26] = { 48, 40, 42, 45, 47, 50, 52, 54, 61, 64, 12, 24, 36, -12, 19, 31, -24, 7, 28, 43,
                                 55, 57, 59, 60, 62, -5 };
constexpr cToneWheelType::Entry kWheel25[11] = { { 25, 0.0f },      { 73, -56.6f }, { 65, -64.1f }, { 67, -63.6f },
                                                 { 70, -69.1f },    { 72, -66.0f }, { 75, -68.0f }, { 77, -65.8f },
                                                 { 79, -68.3f },    { 86, -65.3f }, { 89, -66.4f } };
// Pedal contact 0 lowers part 2 by 4 dB; contact 1 adds nothing.
constexpr float kPedalPartOffsets0[8] = { 0.0f, 0.0f, -4.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f };
constexpr float kPedalPartOffsets1[8] = { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f };
}

void cToneWheelA100::build(cPluginCommonToneWheel& model) const
{
    // In Tables order: offsets bounded to −29.1..−5.6 dB, at least 8 leaks, spread 19, factor 7,
    // leakage levels −72.9..−28.1 dB, and pedal part 0 at −6 dB.
    const Tables tables = { kLevels,     kKey60Offsets, -29.1f, -5.6f,  kWheel25, static_cast<int>(std::size(kWheel25)),
                            kLeakSteps,  8,             19,     7,      -72.9f,   -28.1f,
                            -6.0f,       { kPedalPartOffsets0, kPedalPartOffsets1 } };
    buildFromTables(model, tables);
}
