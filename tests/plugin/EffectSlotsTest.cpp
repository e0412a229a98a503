#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "plugin/cEfxTable.h"
#include "support/EffectTypeList.h"
#include "support/ProcessorFixture.h"

// Choosing an effect type in an instrument's slot and moving its controls through the host
// parameters changes what a played chord sounds like; type changes crossfade without clicks.
namespace
{
using namespace processorTest;
using efxtypes::EffectType;
using Settings = std::vector<std::pair<int, int>>;

constexpr int kBlock = 512;
constexpr int kTotal = 57600;   // 1.2 s

// A loud chord released after 0.4 s, then a soft one held: tails, envelope releases and
// level-dependent controls are all heard. The bank pans the low key left and the others right,
// so the effects get a stereo signal.
std::vector<std::pair<int, juce::MidiMessage>> playedChords()
{
    std::vector<std::pair<int, juce::MidiMessage>> events;
    for (int key : { 60, 64, 67 })
    {
        events.emplace_back(0, juce::MidiMessage::noteOn(1, key, uint8_t(110)));
        events.emplace_back(19200, juce::MidiMessage::noteOff(1, key, uint8_t(64)));
        events.emplace_back(21600, juce::MidiMessage::noteOn(1, key, uint8_t(25)));
    }
    return events;
}

std::vector<uint8_t> makeStereoBank()
{
    sf2::Sf2Writer writer;
    writer.setName("Stereo Bank");
    const uint32_t loopEnd = 48000;
    const int sample = writer.addSample("Sine", sf2::Sf2Writer::sine(kToneHz, 48000.0, loopEnd + 8, 0.5f), 48000, 0,
                                        loopEnd, 60);
    const int instrument = writer.addInstrument("Sine");
    writer.instrumentZone(instrument).gen(sf2::KeyRange, 0 | (61 << 8)).gen(sf2::Pan, -400).gen(sf2::SampleModes, 1)
        .gen(sf2::ReleaseVolEnv, -3986).sample(sample);
    writer.instrumentZone(instrument).gen(sf2::KeyRange, 62 | (127 << 8)).gen(sf2::Pan, 250).gen(sf2::SampleModes, 1)
        .gen(sf2::ReleaseVolEnv, -3986).sample(sample);
    const int preset = writer.addPreset("Sine", 0, 0);
    writer.presetZone(preset).gen(sf2::PluginType, 0);
    writer.presetZone(preset).instrument(instrument);
    return writer.bytes();
}

// Controls that only act in some setting, with that setting: a musician turns up an equalizer
// band before moving its frequency, and so on. index -1: every control of the type.
struct Context
{
    int type;
    int index;
    Settings settings;
};

const Context kContexts[] = {
    // Equalizer: every band boosted, so its frequency and Q are heard.
    { 2, -1, { { 1, 12 }, { 3, 12 }, { 5, 12 }, { 8, 12 } } },
    // Rotary: the vibrato type acts only with the scanner on.
    { 11, 3, { { 2, 1 } } },
    // Overdrive: shelf frequencies with their shelves boosted.
    { 14, 3, { { 4, 12 } } },
    { 14, 5, { { 6, 12 } } },
    // Wah: the pedal acts in manual mode, the envelope controls in envelope mode.
    { 15, 1, { { 0, 1 } } },
    { 15, 10, { { 0, 2 } } },
    { 15, 11, { { 0, 2 } } },
    { 15, 12, { { 0, 2 } } },
    // Cut filter: the pedal low enough that the filter acts on the chord and its low settings
    // count (fully up, its defaults make the filter transparent).
    { 16, -1, { { 0, 64 } } },
    // Compressor: a threshold the chord exceeds.
    { 17, -1, { { 0, -40 } } },
};

const Context& contextFor(int type, int index)
{
    static const Context none{ 0, -1, {} };
    for (const Context& c : kContexts)
        if (c.type == type && c.index == index)
            return c;
    for (const Context& c : kContexts)
        if (c.type == type && c.index == -1)
            return c;
    return none;
}

class EffectSlotsTest : public ProcessorFixture
{
protected:
    static void set(AudioPluginAudioProcessor& processor, const juce::String& id, float value)
    {
        auto* parameter = processor.findParameter(id);
        ASSERT_NE(parameter, nullptr) << id;
        parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
    }

    void writeStereoSetup()
    {
        writeFile("tone.sf2", makeStereoBank());
        writeSoundList(soundList({ "tone.sf2" }));
    }

    static std::vector<std::pair<int, juce::MidiMessage>> heldChord()
    {
        std::vector<std::pair<int, juce::MidiMessage>> events;
        for (int key : { 60, 64, 67 })
            events.emplace_back(0, juce::MidiMessage::noteOn(1, key, uint8_t(100)));
        return events;
    }

    // The chords through slot 1 holding the type, with effect parameters (index, value) set
    // before the first block; both channels, one after the other.
    std::vector<float> renderChord(int type, const Settings& settings)
    {
        auto processor = create();
        processor->prepareToPlay(kRate, kBlock);
        set(*processor, Parameters::ID::efxType[0], static_cast<float>(type));
        set(*processor, Parameters::ID::efxOn[0], 1.0f);
        for (const auto& [index, value] : settings)
            set(*processor, Parameters::getEffectParameterId(0, type, index), static_cast<float>(value));
        std::vector<float> right;
        std::vector<float> audio = play(*processor, kBlock, kTotal, playedChords(), &right);
        audio.insert(audio.end(), right.begin(), right.end());
        return audio;
    }
};

class EveryControl : public EffectSlotsTest, public ::testing::WithParamInterface<EffectType>
{
};

double rmsDifference(const std::vector<float>& a, const std::vector<float>& b)
{
    double sum = 0.0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        sum += (static_cast<double>(a[i]) - b[i]) * (static_cast<double>(a[i]) - b[i]);
    return std::sqrt(sum / static_cast<double>(std::max<size_t>(a.size(), 1)));
}

// The largest sample-to-sample step in a range of frames.
double maxStep(const std::vector<float>& v, size_t from, size_t to)
{
    double step = 0.0;
    for (size_t i = std::max<size_t>(from, 1); i < to && i < v.size(); ++i)
        step = std::max(step, std::fabs(static_cast<double>(v[i]) - v[i - 1]));
    return step;
}
}

TEST_P(EveryControl, MovesTheSoundOfAChord)
{
    writeStereoSetup();
    const EffectType& t = GetParam();
    const cEfxTable::Entry& entry = cEfxTable::getEntry(t.type);
    const std::vector<float> dry = renderChord(0, {});
    std::map<const Context*, std::vector<float>> references;
    {
        // The type itself, in its general setting, is heard.
        const Context& general = contextFor(t.type, -1);
        const std::vector<float>& base =
            references.emplace(&general, renderChord(t.type, general.settings)).first->second;
        EXPECT_GT(rmsDifference(base, dry), 0.02 * audio::rms(dry)) << "the type at its defaults";
    }
    for (int k = 0; k < entry.paramCount; ++k)
    {
        const cEfxTable::Param& p = entry.params[k];
        const Context& context = contextFor(t.type, k);
        auto found = references.find(&context);
        if (found == references.end())
            found = references.emplace(&context, renderChord(t.type, context.settings)).first;
        const std::vector<float>& reference = found->second;

        // Move the control to the end of its range farthest from where it stands.
        int from = p.defaultValue;
        for (const auto& [index, value] : context.settings)
            if (index == k)
                from = value;
        const int to = (p.maximum - from) >= (from - p.minimum) ? p.maximum : p.minimum;
        Settings moved = context.settings;
        moved.emplace_back(k, to);
        const std::vector<float> changed = renderChord(t.type, moved);

        EXPECT_GT(rmsDifference(changed, reference), 0.02 * audio::rms(reference))
            << p.name << " from " << from << " to " << to;
    }
}

INSTANTIATE_TEST_SUITE_P(SelectableTypes, EveryControl, ::testing::ValuesIn(efxtypes::selectable()),
                         [](const testing::TestParamInfo<EffectType>& info) { return efxtypes::testNameOf(info.param); });

TEST_F(EffectSlotsTest, TypeChangesCrossfadeWithoutClicks)
{
    // A held chord; slot 1 goes from no effect to each type and back. While a change runs the
    // output is a crossfade of the old and the new sound, so its largest step stays within the
    // sum of their largest steps; a click would jump far beyond. The steady stretches on either
    // side are long enough to hold a cycle of the slow modulations.
    writeStereoSetup();
    auto processor = create();
    processor->prepareToPlay(kRate, kBlock);
    std::vector<float> audio = play(*processor, kBlock, 24576, heldChord());
    const size_t change = 4608;    // about 0.1 s
    const size_t steady = 72192;   // about 1.5 s
    for (const EffectType& t : efxtypes::selectable())
    {
        for (int type : { t.type, 0 })
        {
            SCOPED_TRACE(testing::Message() << t.testName << (type == 0 ? " to none" : " from none"));
            const size_t at = audio.size();
            set(*processor, Parameters::ID::efxType[0], static_cast<float>(type));
            const std::vector<float> more = play(*processor, kBlock, static_cast<int>(change + steady), {});
            audio.insert(audio.end(), more.begin(), more.end());
            const double before = maxStep(audio, at - std::min(at, steady), at);
            const double after = maxStep(audio, at + change, audio.size());
            const double during = maxStep(audio, at, at + change);
            EXPECT_LE(during, 1.05 * (before + after));
            EXPECT_LT(during, 0.2) << "no jump of the order of the signal";
        }
    }
}

TEST_F(EffectSlotsTest, ParametersSentWithATypeChangeReachTheNewEffect)
{
    // The overdrive's level, set in the same host block as the type, waits for the overdrive
    // and silences it; the old effect (a delay) plays on until it has faded out.
    writeStereoSetup();
    auto processor = create();
    processor->prepareToPlay(kRate, kBlock);
    set(*processor, Parameters::ID::efxType[0], 8.0f);
    std::vector<float> audio = play(*processor, kBlock, 48128, heldChord());
    EXPECT_GT(levelOf(audio, 38400, 48128), 0.05);
    set(*processor, Parameters::ID::efxType[0], 14.0f);
    set(*processor, Parameters::getEffectParameterId(0, 14, 2), 0.0f);
    const std::vector<float> after = play(*processor, kBlock, 9728, {});
    EXPECT_GT(levelOf(after, 0, 256), 0.05) << "the old effect fades, it is not cut";
    EXPECT_LT(levelOf(after, 4800, after.size()), 1e-4) << "level 0 reached the overdrive";

    set(*processor, Parameters::getEffectParameterId(0, 14, 2), 100.0f);
    const std::vector<float> back = play(*processor, kBlock, 9728, {});
    EXPECT_GT(levelOf(back, 4800, back.size()), 0.02);
}
