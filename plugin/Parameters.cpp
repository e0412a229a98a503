#include "plugin/Parameters.h"

#include <climits>
#include <cmath>

#include "plugin/cEfxTable.h"
#include "plugin/cReverbMacro.h"

namespace Parameters
{
namespace
{
using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;
using IntAttributes = juce::AudioParameterIntAttributes;
using FloatAttributes = juce::AudioParameterFloatAttributes;

juce::ParameterID makeId(const juce::String& id)
{
    return juce::ParameterID(id, versionHint);
}

void addInt(Layout& layout, const juce::String& id, const juce::String& name, int minimum, int maximum, int defaultValue,
            IntAttributes attributes = {})
{
    layout.add(std::make_unique<juce::AudioParameterInt>(makeId(id), name, minimum, maximum, defaultValue,
                                                         attributes));
}

void addBool(Layout& layout, const juce::String& id, const juce::String& name, bool defaultValue)
{
    layout.add(std::make_unique<juce::AudioParameterBool>(makeId(id), name, defaultValue));
}

// Typed numbers: NaN gives 0, anything beyond the 32-bit range saturates; the parameter then
// clamps to its own range.
int truncateToInt(double x)
{
    if (std::isnan(x))
        return 0;
    if (x <= static_cast<double>(INT_MIN))
        return INT_MIN;
    if (x >= static_cast<double>(INT_MAX))
        return INT_MAX;
    return static_cast<int>(x);
}

float toFloat(double x)
{
    if (std::isnan(x))
        return 0.0f;
    return static_cast<float>(juce::jlimit(-1.0e30, 1.0e30, x));
}

// One decimal, with the sign decided on the rounded value so that a value a hair below zero
// reads "+0.0" rather than "-0.0".
juce::String oneDecimal(float value)
{
    double rounded = std::round(static_cast<double>(value) * 10.0) / 10.0;
    if (rounded == 0.0)
        rounded = 0.0;
    return juce::String(rounded, 1);
}

juce::String signedDecimal(float value, const char* unit)
{
    const auto text = oneDecimal(value);
    return (text.startsWithChar('-') ? "" : "+") + text + unit;
}

juce::String signedInt(int value, const char* unit)
{
    return (value >= 0 ? "+" : "") + juce::String(value) + unit;
}

// The label is the unit alone: hosts show it after the value's text.
IntAttributes signedIntTexts(const char* unit)
{
    return IntAttributes()
        .withLabel(juce::String(unit).trimStart())
        .withStringFromValueFunction([unit](int value, int) { return signedInt(value, unit); })
        .withValueFromStringFunction([](const juce::String& text) { return truncateToInt(text.getDoubleValue()); });
}

void addNamed(Layout& layout)
{
    addInt(layout, ID::soundId, "Sound Id", 0, 70, 0);

    layout.add(std::make_unique<juce::AudioParameterFloat>(
        makeId(ID::masterTune), "Master Tune", juce::NormalisableRange<float>(413.9f, 466.1f, 0.1f), 440.0f,
        FloatAttributes()
            .withLabel("Hz")
            .withStringFromValueFunction([](float value, int) { return oneDecimal(value) + " Hz"; })
            .withValueFromStringFunction([](const juce::String& text) { return toFloat(text.getDoubleValue()); })));

    addInt(layout, ID::masterCoarse, "Coarse", -12, 12, 0, signedIntTexts(" semi"));
    addInt(layout, ID::masterFine, "Fine", -100, 100, 0, signedIntTexts(" cent"));

    layout.add(std::make_unique<juce::AudioParameterFloat>(
        makeId(ID::masterVolume), "Volume", juce::NormalisableRange<float>(-24.0f, 6.0f, 0.1f), 0.0f,
        FloatAttributes()
            .withLabel("dB")
            .withStringFromValueFunction([](float value, int) { return signedDecimal(value, " dB"); })
            .withValueFromStringFunction([](const juce::String& text) { return toFloat(text.getDoubleValue()); })));

    addInt(layout, ID::masterPan, "Master Pan", -64, 63, 0);
    addInt(layout, ID::modulation, "Modulation", 0, 127, 0);
    for (int i = 0; i < 6; ++i)
        addInt(layout, ID::q7rcontrol[i], ("Q7R Control " + juce::String(i + 1)), -64, 63, 0);

    const auto& hall = cReverbMacro::getName(0);
    addBool(layout, ID::revEnable, "Reverb On", true);
    addInt(layout, ID::revSend, "Reverb Send", 0, 127, 0);
    addInt(layout, ID::revType, "Reverb Type", 0, cReverbMacro::kCount - 1, 0, IntAttributes().withMeta(true));
    addInt(layout, ID::revDamp, "Reverb Dampening", 0, 127, hall.damping);
    addInt(layout, ID::revSize, "Reverb Room Size", 0, 127, hall.size);
    addInt(layout, ID::revWidth, "Reverb Width", 0, 127, hall.width);
    addInt(layout, ID::revPredelay, "Reverb Predelay", 0, 127, hall.predelay);
    addInt(layout, ID::revLevel, "Reverb Level", 0, 127, hall.level);

    for (int s = 0; s < numEffectSlots; ++s)
        addInt(layout, ID::efxType[s], ("EFX" + juce::String(s + 1) + " Type"), 0,
               cEfxTable::kTypeCount - 1, 0, IntAttributes().withMeta(true));
    for (int s = 0; s < numEffectSlots; ++s)
        addBool(layout, ID::efxOn[s], ("EFX" + juce::String(s + 1) + " On"), true);

    addInt(layout, ID::velcompPreset, "Velocity Preset", 0, 23, 0, IntAttributes().withMeta(true));
    const char* const pointNames[9] = { "ppp", "pp", "p", "mp", "mf", "f", "ff", "fff", "max" };
    for (int i = 0; i < 9; ++i)
        addInt(layout, ID::velcompPoint[i], ("Velocity Compand - " + juce::String(pointNames[i])), 0,
               127, i < 8 ? i * 16 : 127);

    addInt(layout, ID::exprAssign, "Expression Assign", 0, 1, 0,
           IntAttributes()
               .withStringFromValueFunction([](int value, int) -> juce::String {
                   if (value == 0)
                       return "Expression";
                   if (value == 1)
                       return "FX Manual";
                   return "-";
               })
               .withValueFromStringFunction(
                   [](const juce::String& text) { return text.equalsIgnoreCase("FX Manual") ? 1 : 0; }));

    addInt(layout, ID::dummy, "Dummy", 0, 1, 0);
}

void addEffects(Layout& layout)
{
    for (int s = 0; s < numEffectSlots; ++s)
        for (int t = 0; t < cEfxTable::kTypeCount; ++t)
        {
            const auto& entry = cEfxTable::getEntry(t);
            for (int k = 0; k < entry.paramCount; ++k)
            {
                const auto& param = entry.params[k];
                const auto name =
                    "EFX" + juce::String(s + 1) + " " + juce::String(entry.name) + ":" + juce::String(param.name);
                IntAttributes attributes;
                if (param.format >= 0 && param.format <= 23)
                {
                    const int format = param.format;
                    attributes = attributes.withLabel(cReverbMacro::formatUnit(format))
                                     .withStringFromValueFunction(
                                         [format](int value, int) { return cReverbMacro::formatValue(value, format); })
                                     .withValueFromStringFunction([format](const juce::String& text) {
                                         return cReverbMacro::parseValue(text, format);
                                     });
                }
                layout.add(std::make_unique<juce::AudioParameterInt>(makeId(getEffectParameterId(s, t, k)), name,
                                                                     param.minimum, param.maximum,
                                                                     param.defaultValue, attributes));
            }
        }
}
}

juce::String getEffectParameterId(int slot, int type, int index)
{
    return "EFX" + juce::String(slot) + "type" + juce::String(type) + "param" + juce::String(index);
}

juce::String getKeyTuningId(int key)
{
    return "temperament_N" + juce::String(key);
}

juce::String getKeyTuningName(int key)
{
    const int octave = (key >= 0 ? key / 12 : (key - 11) / 12) - 2;
    return "Temperament " + juce::String(noteNames[((key % 12) + 12) % 12]) + juce::String(octave);
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    Layout layout;
    addNamed(layout);
    addEffects(layout);
    addInt(layout, ID::temperamentPreset, "Temperament Preset", 0, 25, 0, IntAttributes().withMeta(true));
    addInt(layout, ID::temperamentRoot, "Temperament Root Note", 0, 11, 0, IntAttributes().withMeta(true));
    for (int key = 0; key < numKeys; ++key)
        addInt(layout, getKeyTuningId(key), getKeyTuningName(key), -9999, 9999, 0);
    return layout;
}
}
