/*
 * Checks the plugin's parameter layout on a test host: the count, host order, ids, names, labels,
 * ranges, defaults and meta flags. It then checks the text each value shows and which typed texts
 * a parameter takes back. textOf and valueOf go through the normalised form, as a host does, so
 * each check covers the conversion and the text function together. A typed text a parameter does
 * not take returns its present value, so those cases compare against the value the parameter held.
 */
#include <gtest/gtest.h>

#include <set>

#include <juce_audio_processors/juce_audio_processors.h>

#include "plugin/Parameters.h"
#include "plugin/cEfxTable.h"
#include "support/ParameterTreeHost.h"

namespace
{
class ParametersTest : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI juce;
    plugintest::ParameterTreeHost processor;
    // Reference to the host's tree, so lookups by id go through one object.
    juce::AudioProcessorValueTreeState& tree = processor.tree;

    // Parameter at a zero-based host position, seen as a ranged parameter.
    juce::RangedAudioParameter& at(int index)
    {
        return *dynamic_cast<juce::RangedAudioParameter*>(processor.getParameters()[index]);
    }
    // Throws on an unknown id, so a misspelt case fails with the id named instead of dereferencing
    // null.
    juce::RangedAudioParameter& get(const juce::String& id)
    {
        auto* p = tree.getParameter(id);
        if (p == nullptr)
            throw std::runtime_error(("no parameter " + id).toStdString());
        return *p;
    }
    // Text shown for a plain value, and the plain value a typed text gives after clamping.
    juce::String textOf(const juce::String& id, float value)
    {
        auto& p = get(id);
        // The plain value is normalised first, since getText takes the host's 0 to 1 form.
        return p.getText(p.convertTo0to1(value), 100);
    }
    float valueOf(const juce::String& id, const juce::String& text)
    {
        auto& p = get(id);
        return p.convertFrom0to1(p.getValueForText(text));
    }
};

TEST_F(ParametersTest, LayoutHoldsAllParametersInHostOrder)
{
    const auto& params = processor.getParameters();
    // The host list and Parameters::numTotal must agree on 460.
    ASSERT_EQ(params.size(), 460);
    EXPECT_EQ(Parameters::numTotal, 460);
    EXPECT_EQ(tree.state.getType().toString(), "TAVU_Parameters");

    std::set<juce::String> ids;
    for (int i = 0; i < params.size(); ++i)
    {
        auto& p = at(i);
        EXPECT_EQ(p.getVersionHint(), 1) << p.paramID;
        // Dummy does nothing: no host is offered it.
        EXPECT_EQ(p.isAutomatable(), p.paramID != "dummy") << p.paramID;
        EXPECT_EQ(Parameters::isHiddenFromHosts(p), p.paramID == "dummy") << p.paramID;
        EXPECT_EQ(p.getCategory(), juce::AudioProcessorParameter::genericParameter) << p.paramID;
        EXPECT_TRUE(ids.insert(p.paramID).second) << "duplicate " << p.paramID;
        // Type 0 has no parameters in any slot.
        EXPECT_FALSE(p.paramID.contains("type0param")) << p.paramID;
        // Indices 39 to 329 are the effect parameters, three blocks of 97; index 136 gives (136 -
        // 39) / 97 = 1, so its id starts EFX1 and its name EFX2.
        if (i >= 39 && i < 330)
        {
            // Each slot's block of 97 belongs to that slot.
            const int slot = (i - 39) / 97;
            EXPECT_TRUE(p.paramID.startsWith("EFX" + juce::String(slot) + "type")) << i << " " << p.paramID;
            EXPECT_TRUE(p.getName(100).startsWith("EFX" + juce::String(slot + 1) + " ")) << p.paramID;
        }
        // A label is a unit that the value's own text ends in, never the parameter's name.
        EXPECT_NE(p.getLabel(), p.getName(100)) << p.paramID;
        if (p.getLabel().isNotEmpty())
        {
            // Texts at both ends and the middle of the normalised range must end in the label.
            for (float v : { 0.0f, 0.5f, 1.0f })
                EXPECT_TRUE(p.getText(v, 100).endsWith(p.getLabel()))
                    << p.paramID << " " << p.getText(v, 100) << " / " << p.getLabel();
        }
    }

    // position (from 1), id, name, label, minimum, maximum, default, meta
    struct Case
    {
        int position;
        const char* id;
        const char* name;
        const char* label;
        float minimum, maximum, def;
        bool meta;
    };
    // Positions 40, 137 and 234 open the three effect blocks, 97 apart; positions 333 to 460 are
    // the 128 key tunings, named so that key 60 is C3, key 0 C-2 and key 127 G8.
    const Case cases[] = {
        { 1, "soundId", "Sound Id", "", 0, 70, 0, false },
        { 2, "masterTune", "Master Tune", "Hz", 413.9f, 466.1f, 440.0f, false },
        { 3, "masterCoarse", "Coarse", "semi", -12, 12, 0, false },
        { 5, "masterVolume", "Volume", "dB", -24, 6, 0, false },
        { 6, "masterPan", "Master Pan", "", -64, 63, 0, false },
        { 13, "q7rcontrol6", "Q7R Control 6", "", -64, 63, 0, false },
        { 14, "revEnable", "Reverb On", "", 0, 1, 1, false },
        { 16, "revType", "Reverb Type", "", 0, 23, 0, true },
        { 17, "revDamp", "Reverb Dampening", "", 0, 127, 110, false },
        { 20, "revPredelay", "Reverb Predelay", "", 0, 127, 10, false },
        { 21, "revLevel", "Reverb Level", "", 0, 127, 30, false },
        { 24, "efx3Type", "EFX3 Type", "", 0, 17, 0, true },
        { 27, "efx3On", "EFX3 On", "", 0, 1, 1, false },
        { 28, "velcompPreset", "Velocity Preset", "", 0, 23, 0, true },
        { 29, "velcompPpp", "Velocity Compand - ppp", "", 0, 127, 0, false },
        { 36, "velcompFff", "Velocity Compand - fff", "", 0, 127, 112, false },
        { 37, "velcompMax", "Velocity Compand - max", "", 0, 127, 127, false },
        { 38, "exprAssign", "Expression Assign", "", 0, 1, 0, false },
        { 39, "dummy", "Dummy", "", 0, 1, 0, false },
        { 40, "EFX0type1param0", "EFX1 EPTremolo:Speed", "Hz", 2, 250, 41, false },
        { 136, "EFX0type17param6", "EFX1 Compressor:Stereo Link", "", 0, 1, 1, false },
        { 137, "EFX1type1param0", "EFX2 EPTremolo:Speed", "Hz", 2, 250, 41, false },
        { 234, "EFX2type1param0", "EFX3 EPTremolo:Speed", "Hz", 2, 250, 41, false },
        { 330, "EFX2type17param6", "EFX3 Compressor:Stereo Link", "", 0, 1, 1, false },
        { 331, "temperamentPreset", "Temperament Preset", "", 0, 25, 0, true },
        { 332, "temperamentRoot", "Temperament Root Note", "", 0, 11, 0, true },
        { 333, "temperament_N0", "Temperament C-2", "", -9999, 9999, 0, false },
        { 344, "temperament_N11", "Temperament B-2", "", -9999, 9999, 0, false },
        { 345, "temperament_N12", "Temperament C-1", "", -9999, 9999, 0, false },
        { 357, "temperament_N24", "Temperament C0", "", -9999, 9999, 0, false },
        { 393, "temperament_N60", "Temperament C3", "", -9999, 9999, 0, false },
        { 394, "temperament_N61", "Temperament C#3", "", -9999, 9999, 0, false },
        { 460, "temperament_N127", "Temperament G8", "", -9999, 9999, 0, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.id);
        auto& p = at(c.position - 1);
        EXPECT_EQ(p.paramID, juce::String(c.id));
        EXPECT_EQ(p.getName(100), juce::String(c.name));
        EXPECT_EQ(p.getLabel(), juce::String(c.label));
        EXPECT_FLOAT_EQ(p.getNormalisableRange().start, c.minimum);
        EXPECT_FLOAT_EQ(p.getNormalisableRange().end, c.maximum);
        // The default is stored normalised, so it is compared as a plain value within 1e-3.
        EXPECT_NEAR(p.convertFrom0to1(p.getDefaultValue()), c.def, 1.0e-3);
        EXPECT_EQ(p.isMetaParameter(), c.meta);
    }
}

TEST_F(ParametersTest, ValueTexts)
{
    struct Shown
    {
        const char* id;
        float value;
        const char* text;
    };
    const Shown shown[] = {
        { "masterTune", 440.0f, "440.0 Hz" },    { "masterTune", 413.9f, "413.9 Hz" },
        { "masterVolume", 0.0f, "+0.0 dB" },     { "masterVolume", -0.1f, "-0.1 dB" },
        { "masterVolume", -12.5f, "-12.5 dB" },  { "masterVolume", 6.0f, "+6.0 dB" },
        { "masterCoarse", 0, "+0 semi" },        { "masterCoarse", -12, "-12 semi" },
        { "masterFine", 25, "+25 cent" },        { "masterFine", -100, "-100 cent" },
        { "exprAssign", 0, "Expression" },       { "exprAssign", 1, "FX Manual" },
        { "EFX0type1param0", 41, "2.05 Hz" },    { "EFX1type2param0", -2, "40 Hz" },
        { "EFX2type15param10", 0, " 0 dB" },     { "EFX0type17param1", 16, "INF:1" },
        { "EFX0type11param0", 1, "Fast" },       { "EFX0type4param5", 9, "90 deg" },
        { "temperament_N60", -120, "-120" },
    };
    // Zero volume shows a plus sign, as does zero coarse tuning.
    for (const auto& s : shown)
        EXPECT_EQ(textOf(s.id, s.value), juce::String(s.text)) << s.id << " " << s.value;

    // A value a hair below zero, as a host's normalised round trip gives, still reads +0.0.
    auto& volume = get("masterVolume");
    // 1e-7 under the normalised point of 0 dB.
    EXPECT_EQ(volume.getText(volume.convertTo0to1(0.0f) - 1.0e-7f, 100), "+0.0 dB");

    struct Typed
    {
        const char* id;
        const char* text;
        float value;
    };
    // Each parameter starts at its default; a text it does not take leaves it there.
    const Typed typed[] = {
        { "masterTune", "442.07 Hz", 442.1f },   { "masterTune", "abc", 440.0f },
        { "masterTune", "inf", 440.0f },         { "masterVolume", "-12.5 dB", -12.5f },
        { "masterVolume", "nan", 0.0f },         { "masterCoarse", "-7 semi", -7 },
        { "masterCoarse", "3.9", 3 },            { "masterCoarse", "99", 12 },
        { "masterFine", "-1e30", 0 },            { "exprAssign", "fx manual", 1 },
        { "exprAssign", "Expression", 0 },       { "exprAssign", "Manual", 0 },
        { "EFX0type1param0", "2.05 Hz", 41 },    { "EFX0type2param0", "1k", 3 },
        { "EFX0type2param0", "1000 Hz", 7 },     { "EFX0type8param2", "-96%", -48 },
        { "EFX0type17param1", "INF", 6 },        { "EFX0type17param1", "inf:1", 16 },
        { "EFX0type14param1", "2.5 kHz", 25 },
    };
    // Typed values keep to whole steps and to the range: "3.9" gives 3 and "99" gives 12. Texts
    // not taken keep the default: "-1e30", "nan", "inf" and "Manual". Names match without case, so
    // "fx manual" gives 1.
    for (const auto& t : typed)
        EXPECT_NEAR(valueOf(t.id, t.text), t.value, 1.0e-3) << t.id << " " << t.text;
}

// A typed text sets a value only when it is a number written whole (sign, digits, one point, a
// unit the parameter shows) or one of the parameter's own texts; anything else keeps the value.
TEST_F(ParametersTest, TypedTextsThatAreNotWholeNumbersKeepTheValue)
{
    auto& tune = get("masterTune");
    // The tune is set to 450 so a rejected text visibly keeps 450 rather than the default.
    tune.setValueNotifyingHost(tune.convertTo0to1(450.0f));
    struct Case
    {
        const char* text;
        float value;
    };
    const Case cases[] = {
        { "44O", 450.0f },     { "--440", 450.0f },   { "4 40", 450.0f },     { "0x1B8", 450.0f },
        { "4.4.0", 450.0f },   { "440 Hzz", 450.0f }, { "440 cent", 450.0f }, { "", 450.0f },
        { "Hz", 450.0f },      { "+-440", 450.0f },   { "440", 440.0f },      { "+430.5", 430.5f },
        { " 430 hz ", 430.0f }, { "441.", 441.0f },   { ".5", 413.9f },       { "-440 Hz", 413.9f },
    };
    // " 430 hz " is trimmed and its unit matched without case, while "440 cent" is refused because
    // the unit is not this parameter's. ".5" and "-440 Hz" are taken and clamp to the minimum of
    // 413.9.
    for (const auto& c : cases)
        EXPECT_NEAR(tune.convertFrom0to1(tune.getValueForText(c.text)), c.value, 1.0e-3) << "\"" << c.text << "\"";

    // Every parameter keeps its value for these, and reads back each text it shows.
    const char* const typos[] = { "0x10", "3O", "1..5", "--1", "1 1", "1,5", "one", "1e3", "12ab" };
    for (auto* base : processor.getParameters())
    {
        auto& p = *dynamic_cast<juce::RangedAudioParameter*>(base);
        const float present = p.getValue();
        for (const char* typo : typos)
            EXPECT_EQ(p.getValueForText(typo), present) << p.paramID << " \"" << typo << "\"";
        EXPECT_FALSE(Parameters::takesTypedText(p, "0x10")) << p.paramID;
        for (float v : { 0.0f, p.getDefaultValue(), 1.0f })
        {
            // 1024 characters, so no text is cut before it is read back.
            const auto text = p.getText(v, 1024);
            EXPECT_TRUE(Parameters::takesTypedText(p, text)) << p.paramID << " " << text;
            // The text of the minimum, default and maximum must read back to its plain value
            // within 1e-3.
            EXPECT_NEAR(p.convertFrom0to1(p.getValueForText(text)), p.convertFrom0to1(v), 1.0e-3) << p.paramID << " " << text;
        }
    }

    // A switch takes its names and whole numbers.
    auto& reverbOn = get("revEnable");
    EXPECT_EQ(reverbOn.getValueForText("off"), 0.0f);
    EXPECT_EQ(reverbOn.getValueForText("0"), 0.0f);
    EXPECT_EQ(reverbOn.getValueForText(" On "), 1.0f);
    // Set to 0 first, so a rejected "1x" reads 0 and differs from an accepted "1".
    reverbOn.setValueNotifyingHost(0.0f);
    EXPECT_EQ(reverbOn.getValueForText("1x"), 0.0f);
    EXPECT_EQ(reverbOn.getValueForText("1"), 1.0f);
}

TEST_F(ParametersTest, IdHelpers)
{
    EXPECT_EQ(Parameters::getEffectParameterId(0, 5, 1), "EFX0type5param1");
    EXPECT_EQ(Parameters::getKeyTuningId(60), "temperament_N60");
    EXPECT_EQ(Parameters::getKeyTuningName(127), "Temperament G8");
    // Each layout is a fresh set of parameter objects.
    plugintest::ParameterTreeHost other;
    EXPECT_EQ(other.getParameters().size(), 460);
    // The first parameter of the second host is a different object from that of the first.
    EXPECT_NE(other.getParameters()[0], processor.getParameters()[0]);
}
}
