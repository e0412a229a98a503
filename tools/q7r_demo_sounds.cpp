// Makes the demo sound set from the installed General MIDI bank: the demo bank (a container
// bank whose presets select the instrument models), its sound list and the factory preset
// library over its tones. Writes OUT/Sound and OUT/Preset; installing them is the install
// script's work.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include "bank/files/cFileXWriter.h"
#include "bank/model/cXfont.h"
#include "core/runtime/cLog.h"
#include "demo/DemoBank.h"
#include "demo/DemoFiles.h"
#include "demo/DemoPassages.h"
#include "demo/DemoRecipe.h"
#include "plugin/Parameters.h"
#include "plugin/PluginProcessor.h"
#include "plugin/cPluginPath.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

void printUsage()
{
    std::fprintf(stderr,
                 "usage: q7r_demo_sounds [--gm-bank PATH] OUT-DIR\n"
                 "  --gm-bank  the General MIDI bank (default /usr/share/sounds/sf2/TimGM6mb.sf2)\n"
                 "writes OUT-DIR/Sound (demo bank, sound list) and OUT-DIR/Preset (preset library)\n"
                 "exit status: 0 done, 1 failed, 2 wrong usage\n");
}

int fail(const juce::String& message)
{
    std::fprintf(stderr, "q7r_demo_sounds: %s\n", message.toRawUTF8());
    return kExitFailed;
}

// The rate the levels are heard at, and the rates the peaks are heard at: a pile-up of voices
// sounding one pitch peaks higher where notes start on a finer grid (the engine starts them at
// its 64-frame blocks), so the set keeps its headroom at each of the usual rates.
constexpr double kLevelRate = 48000.0;
constexpr double kPeakRates[] = { 44100.0, 48000.0, 96000.0 };
// The render tool's host block; the set is heard as it renders, the master reverb and all.
constexpr int kBlock = 512;
constexpr double kTempoSeconds = demo::kTempoMicroseconds / 1.0e6; // a quarter note
// How far from the set's median the trims bring each channel of a tone.
constexpr double kMarginDb = 1.5;
// The chords are heard held 8 s at one transposition, yet the detuned layers of strings and pads
// and an organ's beating pipes line up now and then for as long as a chord is held (held a
// minute, a chord peaked up to 1.9 dB over its first 8 s on the banks the set is made from), and
// an organ's two-hand chord a few semitones away meets its pipes in other phases (moved up to an
// octave either way, up to 1.9 dB over it, at the full organ too): the chords are voiced this far
// under their marks, so no hold need be heard whole.
constexpr double kHeldMarginDb = 2.0;
// The dense passage piles up higher still where the engine starts its notes on a finer grid than
// the rates it is heard at (at 192 kHz up to 0.55 dB over the loudest of them): it is voiced this
// far under its mark.
constexpr double kFinerRateMarginDb = 0.6;
// The window every tone is held to: its channels within 3 dB of the median, the dense passage
// one dB under full scale less its margin and a six-note chord or a two-hand chord at velocity
// 127 under it in every register, less the held chords' margin; an organ at its fullest
// registration keeps a two-hand chord under full scale and a six-note chord a dB under it, less
// the margin too. The cuts aim a little under the marks, since the next making is heard anew.
// Where the level window and the headroom part, the headroom holds: a tone is made as soft as its
// peaks need, under the window if it must be, and named.
constexpr double kWindowDb = 3.0;
constexpr double kCeilingDb = -1.0 - kFinerRateMarginDb;
constexpr double kChordCeilingDb = 0.0 - kHeldMarginDb;
constexpr double kFullChordCeilingDb = -1.0 - kHeldMarginDb;
constexpr double kTwoHandCeilingDb = 0.0 - kHeldMarginDb;
constexpr double kAimDb = 0.3;

// The six-note chords a musician plays, at velocity 127: a chord of the ninth and eleventh on C,
// doubled fifth and all, in the low, middle and high registers of the keyboard.
constexpr int kChordRegisters = 3;
constexpr const char* kRegisterNames[kChordRegisters] = { "low", "middle", "high" };
constexpr int kChords[kChordRegisters][6] = { { 36, 40, 43, 47, 50, 53 },
                                              { 48, 52, 55, 60, 64, 67 },
                                              { 72, 76, 79, 83, 86, 89 } };
// Both hands: octaves and fifths doubled from the bass up.
constexpr int kTwoHandChord[10] = { 36, 43, 48, 52, 55, 60, 64, 67, 72, 76 };
// When the sound controls come fully right over a chord struck at the preset's registration.
constexpr double kDrawnAfterSeconds = 0.5;
// How long every chord is held, whatever the tone: a pad or strings swell in for seconds, and
// their detuned layers and an organ's rotary speaker beat on after the level stops rising, so
// the largest peak can come seconds after the loudest half second. A chord that has died away
// (a whole second 30 dB under its peak: a struck string's or bar's) can peak no more and ends.
constexpr double kChordSeconds = 8.0;
constexpr double kDiedAwayDb = 30.0;
constexpr double kDiedAwaySeconds = 1.0;

// The peaks a tone plays at one rate as the instrument plays it, in dBFS over both channels:
// the dense pedalled passage's, the six-note chords' at velocity 127 in each register and the
// two-hand chord's, each chord held as long as any tone takes to peak; an organ's at its fullest
// registration as well (every sound control fully right: the Church Organ's crescendo at the
// top), the two-hand chord's and the loudest six-note chord's.
struct Peaks
{
    double densePeak = -200.0;
    double chordPeaks[kChordRegisters] = { -200.0, -200.0, -200.0 };
    double twoHandPeak = -200.0;
    bool organ = false;
    double fullTwoHandPeak = -200.0, fullChordPeak = -200.0;

    double chordPeak() const { return *std::max_element(std::begin(chordPeaks), std::end(chordPeaks)); }
    // How far the loudest peak stands over its mark, less the aim (below 0: under them all).
    double over() const
    {
        double most = std::max({ densePeak - (kCeilingDb - kAimDb), chordPeak() - (kChordCeilingDb - kAimDb),
                                 twoHandPeak - (kTwoHandCeilingDb - kAimDb) });
        if (organ)
            most = std::max({ most, fullTwoHandPeak - (kTwoHandCeilingDb - kAimDb),
                              fullChordPeak - (kFullChordCeilingDb - kAimDb) });
        return most;
    }
    // Each peak the louder of these and `other`'s.
    void join(const Peaks& other)
    {
        densePeak = std::max(densePeak, other.densePeak);
        for (int r = 0; r < kChordRegisters; ++r)
            chordPeaks[r] = std::max(chordPeaks[r], other.chordPeaks[r]);
        twoHandPeak = std::max(twoHandPeak, other.twoHandPeak);
        organ = other.organ;
        fullTwoHandPeak = std::max(fullTwoHandPeak, other.fullTwoHandPeak);
        fullChordPeak = std::max(fullChordPeak, other.fullChordPeak);
    }
    // Every peak moved by `db`, as a cut of the tone's level moves it.
    void shift(double db)
    {
        densePeak += db;
        for (double& peak : chordPeaks)
            peak += db;
        twoHandPeak += db;
        fullTwoHandPeak += db;
        fullChordPeak += db;
    }
};

// What a tone plays as the instrument plays it: each channel's level in dB (keys 48, 60 and 72
// at velocity 80, the first half second of each, at 48 kHz), and its peaks at each rate.
struct Heard
{
    double left = 0.0, right = 0.0;
    Peaks atRate[std::size(kPeakRates)];

    // The loudest at any rate.
    Peaks peaks() const
    {
        Peaks loudest = atRate[0];
        for (const Peaks& other : atRate)
            loudest.join(other);
        return loudest;
    }
    double over() const { return peaks().over(); }
    // The rate whose peaks stand furthest over their marks.
    size_t worstRate() const
    {
        size_t worst = 0;
        for (size_t r = 1; r < std::size(atRate); ++r)
            if (atRate[r].over() > atRate[worst].over())
                worst = r;
        return worst;
    }
};

// Plays the events (time stamps in seconds) as the render tool does, on a processor at `rate`,
// for `seconds`; calls `block(buffer, frames)` after each block, and ends early where it answers
// false.
template <typename Block>
void playEvents(juce::AudioProcessor& processor, double rate, const std::vector<juce::MidiMessage>& events,
                double seconds, Block&& block)
{
    juce::AudioBuffer<float> buffer(2, kBlock);
    const int64_t total = static_cast<int64_t>(std::ceil(seconds * rate));
    size_t next = 0;
    for (int64_t start = 0; start < total; start += kBlock)
    {
        juce::MidiBuffer midi;
        for (; next < events.size(); ++next)
        {
            const int64_t at = std::llround(events[next].getTimeStamp() * rate);
            if (at >= start + kBlock)
                break;
            midi.addEvent(events[next], static_cast<int>(std::max<int64_t>(0, at - start)));
        }
        processor.processBlock(buffer, midi);
        if (!block(buffer, static_cast<int>(std::min<int64_t>(kBlock, total - start))))
            break;
    }
}

// A fresh processor on the tone, from the set in the factory folders, prepared at `rate` as the
// render tool prepares it (offline, its factory preset's master reverb on); null if it cannot be.
std::unique_ptr<juce::AudioProcessor> toneProcessor(const demo::Tone& tone, double rate)
{
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
    std::unique_ptr<juce::AudioProcessor> base(createPluginFilter());
    auto* processor = dynamic_cast<AudioPluginAudioProcessor*>(base.get());
    juce::RangedAudioParameter* soundId = processor != nullptr ? processor->findParameter(Parameters::ID::soundId) : nullptr;
    if (soundId == nullptr)
        return nullptr;
    soundId->setValueNotifyingHost(soundId->convertTo0to1(static_cast<float>(tone.id)));
    processor->setPlayConfigDetails(0, 2, rate, kBlock);
    processor->setNonRealtime(true);
    processor->prepareToPlay(rate, kBlock);
    return base;
}

// The peaks of a tone heard at one rate, each piece on a fresh processor.
Peaks hearPeaks(const demo::Tone& tone, double rate, const std::vector<juce::MidiMessage>& passage)
{
    Peaks h;
    // The peak over the events in dBFS, the events played for `seconds`; a held chord ends
    // early once it has died away.
    auto peakOf = [&](const std::vector<juce::MidiMessage>& events, double seconds, bool held) {
        const std::unique_ptr<juce::AudioProcessor> processor = toneProcessor(tone, rate);
        if (processor == nullptr)
            return -200.0;
        float peak = 0.0f;
        const float diedAway = static_cast<float>(std::pow(10.0, -kDiedAwayDb / 20.0));
        int64_t quiet = 0;
        playEvents(*processor, rate, events, seconds, [&](const juce::AudioBuffer<float>& buffer, int count) {
            const float here = std::max(buffer.getMagnitude(0, 0, count), buffer.getMagnitude(1, 0, count));
            peak = std::max(peak, here);
            quiet = here < peak * diedAway ? quiet + count : 0;
            return !held || static_cast<double>(quiet) < kDiedAwaySeconds * rate;
        });
        processor->releaseResources();
        return peak > 0.0f ? 20.0 * std::log10(peak) : -200.0;
    };
    auto struck = [](const int* keys, size_t count) {
        std::vector<juce::MidiMessage> chord;
        for (size_t k = 0; k < count; ++k)
            chord.push_back(juce::MidiMessage::noteOn(1, keys[k], static_cast<juce::uint8>(127)).withTimeStamp(0.0));
        return chord;
    };
    h.densePeak = peakOf(passage, passage.empty() ? 0.0 : passage.back().getTimeStamp() + 1.0, false);
    for (int r = 0; r < kChordRegisters; ++r)
        h.chordPeaks[r] = peakOf(struck(kChords[r], std::size(kChords[r])), kChordSeconds, true);
    h.twoHandPeak = peakOf(struck(kTwoHandChord, std::size(kTwoHandChord)), kChordSeconds, true);
    // An organ at its fullest registration, which the sound controls fully right draw.
    h.organ = tone.group == "Organ";
    if (h.organ)
    {
        std::vector<juce::MidiMessage> full;
        for (size_t slot = 0; slot < tone.controls.size() && slot < 6; ++slot)
            full.push_back(juce::MidiMessage::controllerEvent(1, 106 + static_cast<int>(slot), 127).withTimeStamp(0.0));
        // Struck at the full organ, and struck at the preset's registration with the controls
        // brought fully right while it is held (as a crescendo is used): the registers that join
        // a held chord meet its pipes in other phases.
        auto atFull = [&](const std::vector<juce::MidiMessage>& chord) {
            std::vector<juce::MidiMessage> struckFull = chord;
            struckFull.insert(struckFull.begin(), full.begin(), full.end());
            // The controls back where the preset sets them first: an earlier chord may have
            // left them fully right.
            std::vector<juce::MidiMessage> drawnFull;
            for (size_t slot = 0; slot < full.size(); ++slot)
            {
                const int value = slot < tone.controlValues.size() ? tone.controlValues[slot] : 0;
                drawnFull.push_back(juce::MidiMessage::controllerEvent(1, 106 + static_cast<int>(slot),
                                                                       std::clamp(value + 64, 0, 127))
                                        .withTimeStamp(0.0));
            }
            drawnFull.insert(drawnFull.end(), chord.begin(), chord.end());
            for (const juce::MidiMessage& control : full)
                drawnFull.push_back(juce::MidiMessage(control).withTimeStamp(kDrawnAfterSeconds));
            return std::max(peakOf(struckFull, kChordSeconds, true),
                            peakOf(drawnFull, kDrawnAfterSeconds + kChordSeconds, true));
        };
        h.fullTwoHandPeak = atFull(struck(kTwoHandChord, std::size(kTwoHandChord)));
        for (const auto& keys : kChords)
            h.fullChordPeak = std::max(h.fullChordPeak, atFull(struck(keys, std::size(keys))));
    }
    return h;
}

// Plays each tone but the metronome as the instrument plays it from the set in the sound and
// preset folders, and hears what it plays: its levels, at 48 kHz, and with `peaks` the dense
// pedalled passage (the render tool's) and the chords, an organ's at its fullest registration
// too, every piece on a fresh processor. `only` names the tones to hear, each with the index of
// the one rate to hear its peaks at, or kEveryRate.
constexpr int kEveryRate = -1;
std::map<std::string, Heard> hearTones(const std::vector<demo::Tone>& tones, const juce::File& soundFolder,
                                       const juce::File& presetFolder, bool peaks,
                                       const std::map<std::string, int>* only = nullptr)
{
    std::vector<juce::MidiMessage> passage;
    const double secondsPerTick = kTempoSeconds / demo::kTicksPerQuarter;
    for (const juce::MidiMessageSequence::MidiEventHolder* held : demo::densePedalledPiano())
        if (!held->message.isMetaEvent())
        {
            passage.push_back(held->message);
            passage.back().setTimeStamp(held->message.getTimeStamp() * secondsPerTick);
        }

    std::map<std::string, Heard> heard;
    const juce::File scratch = juce::File::getSpecialLocation(juce::File::tempDirectory)
                                   .getChildFile("q7r-demo-levels-" + juce::Uuid().toString());
    const juce::File userFolder = scratch.getChildFile("user");
    cPluginPath::setBaseFolderOverride(scratch.getChildFile("common"), userFolder);
    userFolder.createDirectory();
    if (soundFolder.copyDirectoryTo(cPluginPath().getFactorySoundFolder())
        && presetFolder.copyDirectoryTo(cPluginPath().getFactoryPresetFolder()))
        for (const demo::Tone& tone : tones)
        {
            // The metronome's click is too short to weigh.
            if (tone.name == "Metronome")
                continue;
            int rateAsked = kEveryRate;
            if (only != nullptr)
            {
                const auto found = only->find(tone.name);
                if (found == only->end())
                    continue;
                rateAsked = found->second;
            }
            Heard& h = heard[tone.name];
            double power[2] = {};
            for (const int key : { 48, 60, 72 })
            {
                const std::unique_ptr<juce::AudioProcessor> processor = toneProcessor(tone, kLevelRate);
                if (processor == nullptr)
                    continue;
                const int frames = static_cast<int>(0.5 * kLevelRate);
                const std::vector<juce::MidiMessage> note = {
                    juce::MidiMessage::noteOn(1, key, static_cast<juce::uint8>(80)).withTimeStamp(0.0),
                    juce::MidiMessage::noteOff(1, key).withTimeStamp(0.5)
                };
                int done = 0;
                playEvents(*processor, kLevelRate, note, 0.5, [&](const juce::AudioBuffer<float>& buffer, int count) {
                    for (int channel = 0; channel < 2; ++channel)
                        for (int i = 0; i < count && done + i < frames; ++i)
                            power[channel] += std::pow(buffer.getSample(channel, i), 2.0) / frames / 3.0;
                    done += count;
                    return true;
                });
                processor->releaseResources();
            }
            h.left = 10.0 * std::log10(std::max(power[0], 1e-30));
            h.right = 10.0 * std::log10(std::max(power[1], 1e-30));
            if (peaks)
                for (size_t r = 0; r < std::size(kPeakRates); ++r)
                    if (rateAsked == kEveryRate || rateAsked == static_cast<int>(r))
                        h.atRate[r] = hearPeaks(tone, kPeakRates[r], passage);
        }
    cPluginPath::clearBaseFolderOverride();
    scratch.deleteRecursively();
    return heard;
}

double medianOf(const std::map<std::string, Heard>& heard)
{
    std::vector<double> sorted;
    for (const auto& [name, h] : heard)
        sorted.push_back(10.0 * std::log10((std::pow(10.0, h.left / 10.0) + std::pow(10.0, h.right / 10.0)) / 2.0));
    if (sorted.empty())
        return 0.0;
    std::sort(sorted.begin(), sorted.end());
    return sorted.size() % 2 == 1 ? sorted[sorted.size() / 2]
                                  : (sorted[sorted.size() / 2 - 1] + sorted[sorted.size() / 2]) / 2.0;
}

// How much louder each sample tone or stop organ (all its registers alike) is made so both its
// channels sit within a margin of the set's
// median (the median of both channels' levels together, organs with the rest); a tone already
// there is left as voiced. A tone whose channels part by more than twice the margin (a stereo
// pair whose layers meet in phase on one side and against it on the other) is brought back to
// channels a margin apart first, by `balances`: how many dB its right channel's zones gain
// against its left channel's.
std::map<std::string, double> levelTrims(const std::vector<demo::Tone>& tones, const std::map<std::string, Heard>& heard,
                                         std::map<std::string, double>& balances)
{
    std::map<std::string, double> trims;
    if (heard.empty())
        return trims;
    const double median = medianOf(heard);
    for (const demo::Tone& tone : tones)
    {
        const auto found = heard.find(tone.name);
        if ((tone.sampleLevel == 0.0 && tone.stops.empty()) || found == heard.end())
            continue;
        double left = found->second.left, right = found->second.right;
        if (const double apart = right - left; std::abs(apart) > 2.0 * kMarginDb)
        {
            const double balance = std::copysign(kMarginDb, apart) - apart;
            balances[tone.name] = balance;
            left -= balance / 2.0;
            right += balance / 2.0;
        }
        const double high = std::max(left, right) - median;
        const double low = std::min(left, right) - median;
        double trim = 0.0;
        if (high > kMarginDb)
            trim = kMarginDb - high;
        else if (low < -kMarginDb)
            trim = -kMarginDb - low;
        if (std::abs(trim) >= 0.1)
            trims[tone.name] = trim;
    }
    return trims;
}

// How much softer each tone whose dense passage or chords peak over their marks is made,
// from the set as heard, with its channels brought together first (each then takes the mean of
// the two) so the softer one leaves the most room: as far as its peaks need, the level window
// notwithstanding.
std::map<std::string, double> headroomCuts(const std::vector<demo::Tone>& tones,
                                           const std::map<std::string, Heard>& heard,
                                           std::map<std::string, double>& balances)
{
    std::map<std::string, double> cuts;
    for (const demo::Tone& tone : tones)
    {
        const auto found = heard.find(tone.name);
        if (found == heard.end())
            continue;
        const Heard& h = found->second;
        const double over = h.over();
        if (over <= 0.0)
            continue;
        if (tone.sampleLevel != 0.0)
            balances[tone.name] += h.left - h.right;
        cuts[tone.name] = -over;
    }
    return cuts;
}

int makeDemoSet(const juce::String& gmPath, const juce::File& out)
{
    const juce::File soundFolder = out.getChildFile("Sound");
    const juce::File presetFolder = out.getChildFile("Preset");
    if (!soundFolder.createDirectory() || !presetFolder.createDirectory())
        return fail("cannot create the folders in " + out.getFullPathName());

    cXfont generalMidi;
    if (generalMidi.load(gmPath.toStdString()) != 0)
        return fail("cannot read the General MIDI bank " + gmPath);

    const std::vector<demo::Tone>& tones = demo::getTones();
    std::string error;
    auto maker = std::make_unique<DemoBank>(generalMidi);
    std::vector<uint8_t> bank = maker->build(tones, error);
    if (bank.empty())
        return fail(error.empty() ? juce::String("the demo bank came out empty") : juce::String(error));
    const juce::File bankFile = soundFolder.getChildFile(demo::kBankFileName);
    if (cFileXWriter::writeFile(bankFile.getFullPathName().toStdString(), bank.data(), bank.size()) != 0)
        return fail("cannot write " + bankFile.getFullPathName());

    juce::String message;
    if (!demo::writeSoundList(tones, soundFolder, message) || !demo::writePresets(tones, presetFolder, message))
        return fail(message);

    // The set as heard, and made again with the tones that stray from its median trimmed.
    auto remake = [&](const std::map<std::string, double>& trims, const std::map<std::string, double>& balances) {
        maker = std::make_unique<DemoBank>(generalMidi);
        maker->setTrims(trims, balances);
        bank = maker->build(tones, error);
        return !bank.empty()
               && cFileXWriter::writeFile(bankFile.getFullPathName().toStdString(), bank.data(), bank.size()) == 0;
    };
    std::map<std::string, double> balances;
    std::map<std::string, double> trims =
        levelTrims(tones, hearTones(tones, soundFolder, presetFolder, false), balances);
    if ((!trims.empty() || !balances.empty()) && !remake(trims, balances))
        return fail(error.empty() ? "cannot write " + bankFile.getFullPathName() : juce::String(error));
    // Then the dense passage and the chords, heard as trimmed: a tone that peaks over a mark is
    // made softer, and heard again, since the reverb and the master do not follow a cut in step:
    // first at the rate where it stood furthest over, its peaks at the others moved by the cut,
    // then, once under its marks there, at every rate.
    std::map<std::string, double> cuts;
    std::map<std::string, Heard> made = hearTones(tones, soundFolder, presetFolder, true);
    // Each tone's last cut and how far over its marks it stood before it.
    std::map<std::string, std::pair<double, double>> lastCuts;
    // The tones cut since they were last heard at every rate.
    std::map<std::string, int> estimated;
    auto hearAgain = [&](const std::map<std::string, int>& again) {
        for (auto& [name, h] : hearTones(tones, soundFolder, presetFolder, true, &again))
        {
            Heard& known = made[name];
            const int rate = again.at(name);
            for (size_t r = 0; r < std::size(kPeakRates); ++r)
                if (rate == kEveryRate || rate == static_cast<int>(r))
                    known.atRate[r] = h.atRate[r];
            known.left = h.left;
            known.right = h.right;
        }
    };
    for (int round = 0; round < 10; ++round)
    {
        std::map<std::string, double> more = headroomCuts(tones, made, balances);
        if (more.empty())
        {
            if (estimated.empty())
                break;
            hearAgain(estimated);
            estimated.clear();
            continue;
        }
        std::map<std::string, int> again;
        for (auto& [name, cut] : more)
        {
            // A peak the output stage holds at its ceiling falls by less than the cut: where the
            // last cut took less than half its depth off a tone's peaks, the next goes twice as deep.
            const double over = made[name].over();
            if (const auto last = lastCuts.find(name);
                last != lastCuts.end() && last->second.second - over < -0.5 * last->second.first)
                cut = std::min(cut, 2.0 * last->second.first);
            lastCuts[name] = { cut, over };
            trims[name] += cut;
            cuts[name] += cut;
            again[name] = static_cast<int>(made[name].worstRate());
            for (Peaks& peaks : made[name].atRate)
                peaks.shift(cut);
            estimated[name] = kEveryRate;
        }
        if (!remake(trims, balances))
            return fail(error.empty() ? "cannot write " + bankFile.getFullPathName() : juce::String(error));
        // A cut changes only its own tone's layers: the others play as they did.
        hearAgain(again);
    }
    if (!estimated.empty())
        hearAgain(estimated);
    for (const std::string& line : maker->levels())
        std::printf("Level of %s\n", line.c_str());
    for (const auto& [name, trim] : trims)
        std::printf("Level of %s as heard: %+.1f dB more\n", name.c_str(), trim);
    for (const auto& [name, balance] : balances)
        std::printf("Level of %s as heard: its right channel %+.1f dB against its left\n", name.c_str(), balance);
    for (const auto& [name, cut] : cuts)
        std::printf("Level of %s for its headroom: %+.1f dB more\n", name.c_str(), cut);
    // Last the set as made, heard as the instrument plays it: every tone's figures, and each
    // that falls outside the window named.
    const double median = medianOf(made);
    std::vector<std::string> outside;
    for (const demo::Tone& tone : tones)
    {
        const auto found = made.find(tone.name);
        if (found == made.end())
            continue;
        const Heard& heard = found->second;
        const Peaks h = heard.peaks();
        std::printf("Heard %s: left %+.2f dB, right %+.2f dB from the median; dense passage peak %.2f dBFS; "
                    "six-note chords at velocity 127 peak %.2f dBFS (low %.2f, middle %.2f, high %.2f); "
                    "two-hand chord at velocity 127 peak %.2f dBFS",
                    tone.name.c_str(), heard.left - median, heard.right - median, h.densePeak, h.chordPeak(),
                    h.chordPeaks[0], h.chordPeaks[1], h.chordPeaks[2], h.twoHandPeak);
        if (h.organ)
            std::printf("; at its fullest registration two-hand chord peak %.2f dBFS, six-note chords peak %.2f dBFS",
                        h.fullTwoHandPeak, h.fullChordPeak);
        std::printf("; peaks the loudest at 44.1, 48 and 96 kHz\n");
        char line[320];
        if (std::abs(heard.left - median) > kWindowDb || std::abs(heard.right - median) > kWindowDb)
        {
            std::snprintf(line, sizeof line, "%s: plays %+.1f / %+.1f dB from the set's median (left / right)%s",
                          tone.name.c_str(), heard.left - median, heard.right - median,
                          cuts.count(tone.name) != 0 ? ", made softer for its headroom" : "");
            outside.push_back(line);
        }
        if (h.densePeak >= kCeilingDb)
        {
            std::snprintf(line, sizeof line, "%s: its dense pedalled passage peaks at %+.1f dBFS", tone.name.c_str(),
                          h.densePeak);
            outside.push_back(line);
        }
        for (int r = 0; r < kChordRegisters; ++r)
            if (h.chordPeaks[r] >= kChordCeilingDb)
            {
                std::snprintf(line, sizeof line, "%s: a six-note chord at velocity 127 in the %s register peaks at %+.1f dBFS",
                              tone.name.c_str(), kRegisterNames[r], h.chordPeaks[r]);
                outside.push_back(line);
            }
        if (h.twoHandPeak >= kTwoHandCeilingDb)
        {
            std::snprintf(line, sizeof line, "%s: a two-hand chord at velocity 127 peaks at %+.1f dBFS", tone.name.c_str(),
                          h.twoHandPeak);
            outside.push_back(line);
        }
        if (h.organ && h.fullTwoHandPeak >= kTwoHandCeilingDb)
        {
            std::snprintf(line, sizeof line, "%s: at its fullest registration a two-hand chord peaks at %+.1f dBFS",
                          tone.name.c_str(), h.fullTwoHandPeak);
            outside.push_back(line);
        }
        if (h.organ && h.fullChordPeak >= kFullChordCeilingDb)
        {
            std::snprintf(line, sizeof line, "%s: at its fullest registration a six-note chord peaks at %+.1f dBFS",
                          tone.name.c_str(), h.fullChordPeak);
            outside.push_back(line);
        }
    }
    for (const std::string& line : outside)
        std::printf("Voiced as the bank has it: %s\n", line.c_str());
    // What the voicing could not bring to its marks with this bank's samples, and why.
    for (const std::string& line : maker->exceptions())
        std::printf("Voiced as the bank has it: %s\n", line.c_str());
    std::printf("Wrote the demo set (%d tones, bank of %lld bytes) to %s\n", static_cast<int>(tones.size()),
                static_cast<long long>(bank.size()), out.getFullPathName().toRawUTF8());
    return kExitOk;
}
}

int main(int argc, char** argv)
{
    cLog::getInstance().setLevel(3, true);
    juce::String gmPath = "/usr/share/sounds/sf2/TimGM6mb.sf2";
    juce::String outPath;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0)
        {
            printUsage();
            return kExitOk;
        }
        if (std::strcmp(argv[i], "--gm-bank") == 0 && i + 1 < argc)
            gmPath = juce::String::fromUTF8(argv[++i]);
        else if (outPath.isEmpty() && argv[i][0] != '-')
            outPath = juce::String::fromUTF8(argv[i]);
        else
        {
            printUsage();
            return kExitUsage;
        }
    }
    if (outPath.isEmpty())
    {
        printUsage();
        return kExitUsage;
    }
    // The parameter tree that the preset files are written from needs the message system.
    const juce::ScopedJuceInitialiser_GUI juceRuntime;
    return makeDemoSet(gmPath, juce::File::getCurrentWorkingDirectory().getChildFile(outPath));
}
