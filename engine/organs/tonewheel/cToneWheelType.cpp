/*
 * Builds the tone-wheel network from a kind's tables: 91 wheels, two 88-key manuals with nine
 * contacts per key on nine bus bars, and a 52-key pedal with two contacts on two bars. Each
 * contact gets one link per usable entry of its wheel's leakage list, at that entry's level plus a
 * contact offset. finish then points links back at their contacts and reserves each wheel's link
 * list. The mute kind builds wheels and bars but no keys.
 */
#include "organs/tonewheel/cToneWheelType.h"

#include <algorithm>
#include <cmath>

#include "organs/tonewheel/cPluginCommonToneWheel.h"

namespace
{
const cToneWheelC3 g_c3;
const cToneWheelA100 g_a100;
const cToneWheelMute g_mute;

constexpr int kIntervals[9] = { -12, 7, 0, 12, 19, 24, 28, 31, 36 };
constexpr int kManualKeys = 88;
constexpr int kPedalKeys = 52;
constexpr int kPedalParts = 8;
constexpr int kLowestKey = 21;

float dbToGain(float db)
{
    return std::pow(10.0f, db / 20.0f);
}

bool usable(const cToneWheelType::Entry& e)
{
    // Leak steps can land outside 1..91, and such entries are dropped here.
    return e.wheel >= 1 && e.wheel <= cToneGenerator::kWheelCount && e.db >= cToneWheelType::kMinLinkDb;
}

void addLinks(cPluginCommonToneWheel& model, cContact& contact, const std::vector<cToneWheelType::Entry>& list,
              float offset, bool pedal)
{
    for (const cToneWheelType::Entry& e : list)
    {
        if (!usable(e))
            continue;
        cToneWheelLeakage link;
        link.m_gain = dbToGain(e.db + offset);
        link.m_wheel = model.getGenerator().findWheel(e.wheel);
        // On a manual, only the contact's first kept link uses the main control and the rest use
        // the leakage control; pedal links all use the main one.
        link.m_control = (pedal || contact.m_links.empty()) ? &model.getMainControl() : &model.getLeakageControl();
        contact.m_links.push_back(link);
    }
}

// Points every link at its contact and reserves each wheel's active-link list for all links
// that can reach it, so pressing keys never allocates.
void finish(cPluginCommonToneWheel& model)
{
    // Indexed by wheel number 1..91, with slot 0 unused; usable() keeps every link's wheel in
    // range, so findWheel gave a wheel for each.
    std::vector<size_t> counts(cToneGenerator::kWheelCount + 1, 0);
    for (int m = 0; m < cPluginCommonToneWheel::kManualCount; ++m)
        for (cContactKey& key : model.getKeyboard(m).m_keys)
            for (cContact& contact : key.m_contacts)
                for (cToneWheelLeakage& link : contact.m_links)
                {
                    link.m_contact = &contact;
                    ++counts[static_cast<size_t>(link.m_wheel->m_index)];
                }
    for (cToneWheel& wheel : model.getGenerator().m_wheels)
        wheel.m_activeLinks.reserve(counts[static_cast<size_t>(wheel.m_index)]);
}
}

const cToneWheelType& cToneWheelType::get(int kind) noexcept
{
    if (kind == 0)
        return g_c3;
    if (kind == 1)
        return g_a100;
    return g_mute;
}

int cToneWheelType::manualWheel(int note, int contact) noexcept
{
    // Example: note 21, contact 0 gives 21 − 23 − 12 = −14, raised by octaves to 22; note 60,
    // contact 2 gives 37. Contacts outside 0..8 are clamped.
    int w = note - 23 + kIntervals[contact < 0 ? 0 : (contact > 8 ? 8 : contact)];
    while (w < 13)
        w += 12;
    while (w > 91)
        w -= 12;
    return w;
}

void cToneWheelType::leakage(const Tables& t, int wheel, std::vector<Entry>& out)
{
    // Wheel 25 uses its measured list, which starts with the wheel itself at 0 dB.
    if (wheel == 25)
    {
        out.assign(t.wheel25, t.wheel25 + t.wheel25Count);
        return;
    }
    out.push_back({ wheel, 0.0f });
    // Wheels below 13 keep only their own entry; manual wheels are folded into 13..91, so only
    // pedal wheels can stop here.
    if (wheel < 13)
        return;
    const int count = t.minLeaks + (wheel * t.leakFactor) % t.leakSpread;
    for (int j = 0; j < count; ++j)
    {
        // x runs 0..1 in steps of 1/96. For wheel 37, leak 0: 1369 % 97 = 11, so on the A100 the
        // level is −72.9 + 11/96 × 44.8 ≈ −67.8 dB, one of 8 + 259 % 19 = 20 leaks.
        const float x = static_cast<float>((wheel * 37 + j * 101) % 97) / 96.0f;
        out.push_back({ wheel + t.leakSteps[j], t.leakLow + x * (t.leakHigh - t.leakLow) });
    }
}

float cToneWheelType::contactOffset(const Tables& t, int note, int contact)
{
    // contact × 7 adds a multiple of 7, so the ripple of −1.5..+1.5 dB varies by note only; note
    // 61 gives 793 % 7 = 2, so −0.5 dB.
    const float ripple = note == 60 ? 0.0f : 0.5f * static_cast<float>((note * 13 + contact * 7) % 7 - 3);
    return std::clamp(t.key60Offsets[contact] + ripple, t.offsetLow, t.offsetHigh);
}

int cToneWheelType::pedalWheel(int note, int contact, int part)
{
    // Low pedal keys draw on harmonics above their fundamental, higher ones on a manual-like
    // registration around the 8' wheel.
    constexpr int kNone = -1000;
    constexpr int kLow[8] = { 0, kNone, 12, 24, 31, 36, 40, 43 };
    constexpr int kHigh[8] = { -12, 7, 0, 12, 19, 24, 28, 31 };
    const int base = note - 23 + (contact == 1 ? 12 : 0);
    // A base of 13 or more takes the manual-like row. Note 40, contact 0: base 17, and part 0
    // gives wheel 5. Note 30, contact 0: base 7 takes the low row, part 2 gives wheel 19 and part
    // 1 gives none.
    const int step = base - 12 >= 1 ? kHigh[part] : kLow[part];
    const int wheel = step == kNone ? 0 : base + step;
    return wheel < 1 ? 0 : wheel;
}

void cToneWheelType::makeBars(cManualKeyboard& keyboard, const char* name, int count)
{
    keyboard.m_name = name;
    // Contacts keep pointers into this bar vector, so it must be sized before contacts are wired
    // and left unchanged afterwards.
    keyboard.busBars().assign(static_cast<size_t>(count), cBusBar());
    for (int i = 0; i < count; ++i)
        keyboard.busBars()[static_cast<size_t>(i)].m_index = i;
}

void cToneWheelType::buildFromTables(cPluginCommonToneWheel& model, const Tables& tables)
{
    cToneGenerator& generator = model.getGenerator();
    generator.m_wheels.clear();
    generator.m_wheels.reserve(cToneGenerator::kWheelCount);
    for (int i = 1; i <= cToneGenerator::kWheelCount; ++i)
        generator.m_wheels.emplace_back(i, &model, tables.wheelLevels[i - 1]);

    std::vector<Entry> list;
    const char* names[2] = { "Upper", "Lower" };
    for (int m = 0; m < 2; ++m)
    {
        cManualKeyboard& keyboard = model.getKeyboard(m);
        makeBars(keyboard, names[m], 9);
        keyboard.m_lowestKey = kLowestKey;
        keyboard.m_keys.assign(kManualKeys, cContactKey());
        for (int k = 0; k < kManualKeys; ++k)
        {
            const int note = kLowestKey + k;
            cContactKey& key = keyboard.m_keys[static_cast<size_t>(k)];
            key.m_contacts.assign(9, cContact());
            for (int j = 0; j < 9; ++j)
            {
                cContact& contact = key.m_contacts[static_cast<size_t>(j)];
                contact.m_busBar = &keyboard.busBars()[static_cast<size_t>(j)];
                list.clear();
                leakage(tables, manualWheel(note, j), list);
                addLinks(model, contact, list, contactOffset(tables, note, j), false);
            }
        }
    }

    cManualKeyboard& pedal = model.getKeyboard(2);
    makeBars(pedal, "Pedal", 2);
    pedal.m_lowestKey = kLowestKey;
    pedal.m_keys.assign(kPedalKeys, cContactKey());
    for (int k = 0; k < kPedalKeys; ++k)
    {
        const int note = kLowestKey + k;
        cContactKey& key = pedal.m_keys[static_cast<size_t>(k)];
        key.m_contacts.assign(2, cContact());
        for (int c = 0; c < 2; ++c)
        {
            cContact& contact = key.m_contacts[static_cast<size_t>(c)];
            contact.m_busBar = &pedal.busBars()[static_cast<size_t>(c)];
            for (int p = 0; p < kPedalParts; ++p)
            {
                const int wheel = pedalWheel(note, c, p);
                if (wheel == 0)
                    continue;
                list.clear();
                leakage(tables, wheel, list);
                // Each later part sits 1.5 dB lower, and then the contact's own offset for that
                // part is added.
                const float offset = tables.pedalOffset - 1.5f * static_cast<float>(p);
                addLinks(model, contact, list, offset + tables.pedalPartOffsets[c][p], true);
            }
        }
    }
    finish(model);
}

void cToneWheelType::buildMute(cPluginCommonToneWheel& model)
{
    cToneGenerator& generator = model.getGenerator();
    generator.m_wheels.clear();
    generator.m_wheels.reserve(cToneGenerator::kWheelCount);
    for (int i = 1; i <= cToneGenerator::kWheelCount; ++i)
        generator.m_wheels.emplace_back(i, &model, -99.0f - 9.4f);
    makeBars(model.getKeyboard(0), "Upper", 9);
    makeBars(model.getKeyboard(1), "Lower", 9);
    makeBars(model.getKeyboard(2), "Pedal", 2);
    for (int m = 0; m < cPluginCommonToneWheel::kManualCount; ++m)
        model.getKeyboard(m).m_keys.clear();
}

void cToneWheelMute::build(cPluginCommonToneWheel& model) const
{
    buildMute(model);
}
