#include <algorithm>

#include "organs/tonewheel/cToneWheelType.h"

// The C3 set: wheel levels as measured, and leakage, contact and pedal tables of the shape the
// set's network needs (the contact lists of key 60 and the leakage list of wheel 25 as
// measured, the rest filled smoothly within the measured bounds).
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
constexpr int kLeakSteps[11] = { 48, 36, 24, 12, -12, 19, 31, 43, 7, 28, 40 };
constexpr float kPedalPartOffsets[8] = { 0.0f, 0.0f, 0.0f, -2.0f, 0.0f, -4.0f, -1.0f, -2.5f };

void leakage(int wheel, std::vector<cToneWheelType::Entry>& out)
{
    out.push_back({ wheel, 0.0f });
    if (wheel == 25)
    {
        out.push_back({ 73, -31.6f });
        return;
    }
    if (wheel < 13)
        return;
    const int count = 1 + (wheel * 5) % 11;
    for (int j = 0; j < count; ++j)
    {
        const float t = static_cast<float>((wheel * 37 + j * 101) % 97) / 96.0f;
        out.push_back({ wheel + kLeakSteps[j], -70.0f + t * (70.0f - 28.6f) });
    }
}

float contactOffset(int note, int contact)
{
    const float ripple = note == 60 ? 0.0f : 0.5f * static_cast<float>((note * 13 + contact * 7) % 7 - 3);
    return std::clamp(kKey60Offsets[contact] + ripple, -41.6f, -4.3f);
}

void pedalPart(int note, int contact, int part, int& wheel, float& offset)
{
    constexpr int kLow[8] = { 0, -1000, 12, 24, 31, 36, 40, 43 };
    constexpr int kHigh[8] = { -12, 7, 0, 12, 19, 24, 28, 31 };
    const int base = note - 23 + (contact == 1 ? 12 : 0);
    const int step = base - 12 >= 1 ? kHigh[part] : kLow[part];
    wheel = step == -1000 ? 0 : base + step;
    if (wheel < 1)
        wheel = 0;
    offset = -8.0f - 1.5f * static_cast<float>(part);
}
}

void cToneWheelC3::build(cPluginCommonToneWheel& model) const
{
    const Tables tables = { kLevels, leakage, contactOffset, pedalPart, { kPedalPartOffsets, kPedalPartOffsets } };
    buildFromTables(model, tables);
}
