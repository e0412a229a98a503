#include <algorithm>

#include "organs/tonewheel/cToneWheelType.h"

// The A100 set: wheel levels as measured, and leakage, contact and pedal tables of the shape
// the set's network needs (the contact lists of key 60 and the leakage list of wheel 25 as
// measured, the rest filled smoothly within the measured bounds).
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
// Where the leaking wheels lie relative to the picked-up wheel.
constexpr int kLeakSteps[26] = { 48, 40, 42, 45, 47, 50, 52, 54, 61, 64, 12, 24, 36, -12, 19, 31, -24, 7, 28, 43,
                                 55, 57, 59, 60, 62, -5 };
constexpr cToneWheelType::Entry kWheel25[11] = { { 25, 0.0f },      { 73, -56.6f }, { 65, -64.1f }, { 67, -63.6f },
                                                 { 70, -69.1f },    { 72, -66.0f }, { 75, -68.0f }, { 77, -65.8f },
                                                 { 79, -68.3f },    { 86, -65.3f }, { 89, -66.4f } };
constexpr float kPedalPartOffsets0[8] = { 0.0f, 0.0f, -4.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f };
constexpr float kPedalPartOffsets1[8] = { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f };

void leakage(int wheel, std::vector<cToneWheelType::Entry>& out)
{
    if (wheel == 25)
    {
        out.assign(std::begin(kWheel25), std::end(kWheel25));
        return;
    }
    out.push_back({ wheel, 0.0f });
    if (wheel < 13)
        return;
    const int count = 8 + (wheel * 7) % 19;
    for (int j = 0; j < count; ++j)
    {
        const float t = static_cast<float>((wheel * 37 + j * 101) % 97) / 96.0f;
        out.push_back({ wheel + kLeakSteps[j], -72.9f + t * (72.9f - 28.1f) });
    }
}

float contactOffset(int note, int contact)
{
    const float ripple = note == 60 ? 0.0f : 0.5f * static_cast<float>((note * 13 + contact * 7) % 7 - 3);
    return std::clamp(kKey60Offsets[contact] + ripple, -29.1f, -5.6f);
}

void pedalPart(int note, int contact, int part, int& wheel, float& offset)
{
    // Low pedal keys draw on harmonics above the fundamental, higher ones on a manual-like
    // registration around the 8' wheel.
    constexpr int kLow[8] = { 0, -1000, 12, 24, 31, 36, 40, 43 };
    constexpr int kHigh[8] = { -12, 7, 0, 12, 19, 24, 28, 31 };
    const int base = note - 23 + (contact == 1 ? 12 : 0);
    const int step = base - 12 >= 1 ? kHigh[part] : kLow[part];
    wheel = step == -1000 ? 0 : base + step;
    if (wheel < 1)
        wheel = 0;
    offset = -6.0f - 1.5f * static_cast<float>(part);
}
}

void cToneWheelA100::build(cPluginCommonToneWheel& model) const
{
    const Tables tables = { kLevels, leakage, contactOffset, pedalPart, { kPedalPartOffsets0, kPedalPartOffsets1 } };
    buildFromTables(model, tables);
}
