#include "plugin/Parameters.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <functional>
#include <optional>
#include <utility>

#include "plugin/TypedNumber.h"
#include "plugin/cEfxTable.h"
#include "plugin/cReverbMacro.h"
#include "plugin/userdata/cTemperament.h"
#include "plugin/userdata/cVelocityCompander.h"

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

// A value that is not a number leaves a parameter as it is, whichever way it comes: a host's
// automation or patch:Set, the editor, a macro, a controller. JUCE's own classes would store it
// (a float as NaN, an integer as its minimum, a switch as NaN that reads as off) and play and
// save it, and a listener handed NaN passes it on: an editor slider set to NaN never settles.
// Every path ends in the range's conversions (the float and integer parameters' setValue runs
// through them too), so the range turns it away: NaN converts to the value the parameter holds,
// which a wrapper comparing with the present value (JUCE's LV2 client) takes for no change.
// Infinities still clamp to the range's ends.
juce::NormalisableRange<float> keepingValueOnNaN(const juce::NormalisableRange<float>& range,
                                                 std::function<float()> present)
{
    juce::NormalisableRange<float> result(
        range.start, range.end, [range](float, float, float v) { return range.convertFrom0to1(v); },
        [range](float, float, float v) { return range.convertTo0to1(v); },
        [range, present](float, float, float v) { return std::isnan(v) ? present() : range.snapToLegalValue(v); });
    result.interval = range.interval;
    result.skew = range.skew;
    result.symmetricSkew = range.symmetricSkew;
    return result;
}

// A parameter's plain value from a text, as its own value-from-string function reads it.
using Reading = std::function<float(const juce::String&)>;

template <typename Base>
class KeepsValueOnNaN final : public Base, public TypedTextCheck
{
public:
    template <typename... Args>
    explicit KeepsValueOnNaN(Reading textReading, bool choice, Args&&... args)
        : Base(std::forward<Args>(args)...),
          guarded(keepingValueOnNaN(Base::getNormalisableRange(), [this] { return static_cast<float>(this->get()); })),
          reading(std::move(textReading)), names(choice)
    {
    }

    const juce::NormalisableRange<float>& getNormalisableRange() const override { return guarded; }

    // JUCE's own reading (a leading number, whatever follows it) once the text is a value this
    // parameter takes; anything else leaves it where it is.
    float getValueForText(const juce::String& text) const override
    {
        if (const auto number = choiceNumber(text))
            return this->convertTo0to1(*number);
        const juce::AudioProcessorParameter& self = *this;
        return takesText(text) ? this->convertTo0to1(reading(text)) : self.getValue();
    }
    bool takesText(const juce::String& text) const override
    {
        return choiceNumber(text).has_value() || takesTypedText(*this, text);
    }
    bool namesEachValue() const override { return names; }

private:
    // A choice of names also takes the number of one of its values, written whole and bare, as
    // hosts and older sessions type it. A choice that shows numbers (frequencies, ratios) reads a
    // number as the quantity it shows instead.
    std::optional<float> choiceNumber(const juce::String& text) const
    {
        if (!names)
            return std::nullopt;
        const auto number = typedNumber::read(text.trim());
        if (!number || number->unit.isNotEmpty() || number->value != std::floor(number->value)
            || number->value < guarded.start || number->value > guarded.end)
            return std::nullopt;
        const juce::AudioProcessorParameter& self = *this;
        for (int value = static_cast<int>(guarded.start); value <= static_cast<int>(guarded.end); ++value)
            if (typedNumber::read(self.getText(this->convertTo0to1(static_cast<float>(value)), 1024).trim()))
                return std::nullopt;
        return static_cast<float>(number->value);
    }

    const juce::NormalisableRange<float> guarded;
    const Reading reading;
    const bool names;
};

// JUCE's switch, which stores the value it is given as it is (a NaN too), but for that NaN.
class Switch final : public juce::RangedAudioParameter, public TypedTextCheck
{
public:
    Switch(const juce::ParameterID& id, const juce::String& name, bool defaultValue)
        : juce::RangedAudioParameter(id, name), value(defaultValue ? 1.0f : 0.0f),
          valueDefault(defaultValue ? 1.0f : 0.0f)
    {
    }

    float getValue() const override { return value.load(std::memory_order_relaxed); }
    void setValue(float newValue) override
    {
        if (!std::isnan(newValue))
            value.store(newValue, std::memory_order_relaxed);
    }
    float getDefaultValue() const override { return valueDefault; }
    int getNumSteps() const override { return 2; }
    bool isDiscrete() const override { return true; }
    bool isBoolean() const override { return true; }
    juce::String getText(float v, int) const override { return v >= 0.5f ? TRANS("On") : TRANS("Off"); }
    float getValueForText(const juce::String& text) const override
    {
        const auto lower = text.trim().toLowerCase();
        if (lower == TRANS("on") || lower == TRANS("yes") || lower == TRANS("true"))
            return 1.0f;
        if (lower == TRANS("off") || lower == TRANS("no") || lower == TRANS("false"))
            return 0.0f;
        if (!takesText(text))
            return getValue();
        return text.getIntValue() != 0 ? 1.0f : 0.0f;
    }
    const juce::NormalisableRange<float>& getNormalisableRange() const override { return range; }
    bool takesText(const juce::String& text) const override { return takesTypedText(*this, text); }

private:
    std::atomic<float> value;
    const float valueDefault;
    const juce::NormalisableRange<float> range =
        keepingValueOnNaN({ 0.0f, 1.0f, 1.0f }, [this] { return value.load(std::memory_order_relaxed); });
};

// Whether an integer parameter's values are numbers or a choice of names (its texts name them).
enum class Values
{
    numbers,
    names
};

void addInt(Layout& layout, const juce::String& id, const juce::String& name, int minimum, int maximum, int defaultValue,
            IntAttributes attributes = {}, Values values = Values::numbers)
{
    Reading reading = [](const juce::String& text) { return static_cast<float>(text.getIntValue()); };
    if (const auto& own = attributes.getValueFromStringFunction())
        reading = [own](const juce::String& text) { return static_cast<float>(own(text)); };
    layout.add(std::make_unique<KeepsValueOnNaN<juce::AudioParameterInt>>(
        std::move(reading), values == Values::names, makeId(id), name, minimum, maximum, defaultValue, attributes));
}

// A choice: value i shows names[i] and any letter case of a name reads back as its value (a text
// that names none is refused before it is read). A value outside the names shows "-".
void addChoice(Layout& layout, const juce::String& id, const juce::String& name, const juce::StringArray& names,
               int defaultValue, IntAttributes attributes = {})
{
    attributes = attributes
                     .withStringFromValueFunction([names](int value, int) {
                         return juce::isPositiveAndBelow(value, names.size()) ? names[value] : juce::String("-");
                     })
                     .withValueFromStringFunction(
                         [names](const juce::String& text) { return std::max(0, names.indexOf(text.trim(), true)); });
    addInt(layout, id, name, 0, names.size() - 1, defaultValue, attributes, Values::names);
}

void addBool(Layout& layout, const juce::String& id, const juce::String& name, bool defaultValue)
{
    layout.add(std::make_unique<Switch>(makeId(id), name, defaultValue));
}

void addFloat(Layout& layout, const juce::String& id, const juce::String& name,
              juce::NormalisableRange<float> range, float defaultValue, FloatAttributes attributes)
{
    Reading reading = [](const juce::String& text) { return text.getFloatValue(); };
    if (const auto& own = attributes.getValueFromStringFunction())
        reading = own;
    layout.add(std::make_unique<KeepsValueOnNaN<juce::AudioParameterFloat>>(std::move(reading), false, makeId(id), name,
                                                                            range, defaultValue, attributes));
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

    addFloat(layout, ID::masterTune, "Master Tune", juce::NormalisableRange<float>(413.9f, 466.1f, 0.1f), 440.0f,
             FloatAttributes()
                 .withLabel("Hz")
                 .withStringFromValueFunction([](float value, int) { return oneDecimal(value) + " Hz"; })
                 .withValueFromStringFunction([](const juce::String& text) { return toFloat(text.getDoubleValue()); }));

    addInt(layout, ID::masterCoarse, "Coarse", -12, 12, 0, signedIntTexts(" semi"));
    addInt(layout, ID::masterFine, "Fine", -100, 100, 0, signedIntTexts(" cent"));

    addFloat(layout, ID::masterVolume, "Volume", juce::NormalisableRange<float>(-24.0f, 6.0f, 0.1f), 0.0f,
             FloatAttributes()
                 .withLabel("dB")
                 .withStringFromValueFunction([](float value, int) { return signedDecimal(value, " dB"); })
                 .withValueFromStringFunction([](const juce::String& text) { return toFloat(text.getDoubleValue()); }));

    addInt(layout, ID::masterPan, "Master Pan", -64, 63, 0);
    addInt(layout, ID::modulation, "Modulation", 0, 127, 0);
    for (int i = 0; i < 6; ++i)
        addInt(layout, ID::q7rcontrol[i], ("Q7R Control " + juce::String(i + 1)), -64, 63, 0);

    const auto& hall = cReverbMacro::getName(0);
    addBool(layout, ID::revEnable, "Reverb On", true);
    addInt(layout, ID::revSend, "Reverb Send", 0, 127, 0);
    juce::StringArray reverbTypes;
    for (int i = 0; i < cReverbMacro::kCount; ++i)
        reverbTypes.add(cReverbMacro::getName(i).name);
    addChoice(layout, ID::revType, "Reverb Type", reverbTypes, 0, IntAttributes().withMeta(true));
    addInt(layout, ID::revDamp, "Reverb Dampening", 0, 127, hall.damping);
    addInt(layout, ID::revSize, "Reverb Room Size", 0, 127, hall.size);
    addInt(layout, ID::revWidth, "Reverb Width", 0, 127, hall.width);
    addInt(layout, ID::revPredelay, "Reverb Predelay", 0, 127, hall.predelay);
    addInt(layout, ID::revLevel, "Reverb Level", 0, 127, hall.level);

    juce::StringArray effectTypes;
    for (int t = 0; t < cEfxTable::kTypeCount; ++t)
        effectTypes.add(cEfxTable::getEntry(t).name);
    for (int s = 0; s < numEffectSlots; ++s)
        addChoice(layout, ID::efxType[s], ("EFX" + juce::String(s + 1) + " Type"), effectTypes, 0,
                  IntAttributes().withMeta(true));
    for (int s = 0; s < numEffectSlots; ++s)
        addBool(layout, ID::efxOn[s], ("EFX" + juce::String(s + 1) + " On"), true);

    const cVelocityCompander curves;
    juce::StringArray curveNames;
    for (int i = 0; i < cVelocityCompander::kCurveCount; ++i)
        curveNames.add(curves.getName(i));
    addChoice(layout, ID::velcompPreset, "Velocity Preset", curveNames, 0, IntAttributes().withMeta(true));
    const char* const pointNames[9] = { "ppp", "pp", "p", "mp", "mf", "f", "ff", "fff", "max" };
    for (int i = 0; i < 9; ++i)
        addInt(layout, ID::velcompPoint[i], ("Velocity Compand - " + juce::String(pointNames[i])), 0,
               127, i < 8 ? i * 16 : 127);

    addChoice(layout, ID::exprAssign, "Expression Assign", { "Expression", "FX Manual" }, 0);

    addInt(layout, ID::dummy, "Dummy", 0, 1, 0, IntAttributes().withAutomatable(false));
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
                addInt(layout, getEffectParameterId(s, t, k), name, param.minimum, param.maximum, param.defaultValue,
                       attributes, cReverbMacro::namesEachValue(param.format) ? Values::names : Values::numbers);
            }
        }
}
}

bool takesTypedText(const juce::AudioProcessorParameter& parameter, const juce::String& text)
{
    const auto typed = text.trim();
    if (parameter.isBoolean())
    {
        for (const char* name : { "on", "off", "yes", "no", "true", "false" })
            if (typed.equalsIgnoreCase(TRANS(name)))
                return true;
        const auto number = typedNumber::read(typed);
        return number && number->unit.isEmpty();
    }

    // The parameter's own texts: every one of a range short enough to list (named values among
    // them), else those of its ends and its present value.
    constexpr int kMostListedValues = 257;
    const int steps = parameter.getNumSteps();
    juce::Array<float> values;
    if (steps >= 2 && steps <= kMostListedValues)
        for (int i = 0; i < steps; ++i)
            values.add(static_cast<float>(i) / static_cast<float>(steps - 1));
    else
        values.addArray({ 0.0f, 1.0f, parameter.getValue() });
    juce::StringArray units { parameter.getLabel() };
    bool showsNumbers = false;
    for (float v : values)
    {
        const auto shown = parameter.getText(v, 1024).trim();
        if (shown.equalsIgnoreCase(typed))
            return true;
        if (const auto number = typedNumber::read(shown))
        {
            showsNumbers = true;
            units.addIfNotAlreadyThere(number->unit);
        }
    }
    // A parameter that shows only names takes no numbers.
    return showsNumbers && typedNumber::readWithUnit(typed, units).has_value();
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
    const cTemperament temperaments;
    juce::StringArray temperamentNames;
    for (int i = 0; i < cTemperament::kCount; ++i)
        temperamentNames.add(temperaments.getName(i));
    addChoice(layout, ID::temperamentPreset, "Temperament Preset", temperamentNames, 0, IntAttributes().withMeta(true));
    addChoice(layout, ID::temperamentRoot, "Temperament Root Note", juce::StringArray(noteNames, 12), 0,
              IntAttributes().withMeta(true));
    for (int key = 0; key < numKeys; ++key)
        addInt(layout, getKeyTuningId(key), getKeyTuningName(key), -9999, 9999, 0);
    return layout;
}
}
