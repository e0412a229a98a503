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
// The dense passage piles up higher still where the engine starts its notes on a finer grid than
// the rates it is heard at (at 192 kHz up to 0.55 dB over the loudest of them): it is voiced this
// far under its mark.
constexpr double kFinerRateMarginDb = 0.6;
// The window every tone is held to: its channels within 3 dB of the median, the dense passage
// one dB under full scale less its margin and a six-note chord or a two-hand chord at velocity
// 127 under it in every register; an organ at its fullest registration keeps a two-hand chord
// under full scale and a six-note chord a dB under it. A tone whose held chords beat keeps them
// under their marks by its beating margin as well. The cuts aim a little under the marks, since
// the next making is heard anew. Where the level window and the headroom part, the headroom
// holds: a tone is made as soft as its peaks need, under the window if it must be, and named.
constexpr double kWindowDb = 3.0;
constexpr double kCeilingDb = -1.0 - kFinerRateMarginDb;
constexpr double kChordCeilingDb = 0.0;
constexpr double kFullChordCeilingDb = -1.0;
constexpr double kTwoHandCeilingDb = 0.0;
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
// A held chord whose layers beat (detuned or chorused layers, a rotary speaker, pipes of other
// stops) lines up now and then for as long as it is held, higher the longer: no hold the tool can
// afford hears its loudest. Its peaks over successive half seconds, once it holds its level, are
// the maxima of one steady process, so they spread as the largest of many do (Gumbel's law):
// held n times as long the loudest of them rises by their scale (their spread times sqrt(6)/pi)
// times ln n. The chord is voiced for a hold of five minutes. A chord that fades keeps its
// loudest at its start and takes no margin.
constexpr double kBeatWindowSeconds = 0.5;
constexpr double kLongHoldSeconds = 300.0;
constexpr double kSteadyDb = 3.0; // a chord holds its level within this of its loudest half second
constexpr int kLeastSteadyWindows = 6;
// The two-hand chord is heard where it peaks loudest on the keyboard, not only at one position:
// an organ's pipes and a sample's zones meet other phases and levels a few semitones away. Its
// positions are heard for a short hold; the loudest is then held as every chord is.
constexpr int kLowestKey = 21, kHighestKey = 108;
constexpr int kCoarseStep = 5;
constexpr double kSweepSeconds = 2.0;
// A struck chord peaks at its strike: where it fades, each position is heard only until it has
// stood this far under its peak this long. A chord that holds or swells is heard every few
// semitones, then semitone by semitone around each position that came within a dB of the
// loudest. One that fades jumps by up to a few dB from one semitone to the next as its keys
// cross the sample's zones, so no step finds its loudest: every chord's strike alone is heard at
// every semitone, and the positions whose strikes came within a dB of the loudest are heard in
// full (a piano's low strings can hold a chord past the hold that tells it fades).
constexpr double kFadedDb = 6.0, kFadedSeconds = 0.25;
constexpr double kStrikeSeconds = 0.4;
constexpr double kRefineDb = 1.0;
// A tone's channels brought this much nearer or further apart since its positions were found
// (the bank's attenuation step) has them found again.
constexpr double kRefindBalanceDb = 0.1;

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
    int twoHandShift = 0; // semitones from kTwoHandChord to where it peaks loudest
    bool organ = false;
    double fullTwoHandPeak = -200.0, fullChordPeak = -200.0;
    int fullTwoHandShift = 0;
    // How far over its hold here a held chord is expected to peak, held minutes (the largest of
    // its chords'): its marks lie this far lower.
    double beatMargin = 0.0;

    double chordPeak() const { return *std::max_element(std::begin(chordPeaks), std::end(chordPeaks)); }
    // How far the loudest peak stands over its mark, less the aim (below 0: under them all).
    double over() const
    {
        const double held = beatMargin + kAimDb;
        double most = std::max({ densePeak - (kCeilingDb - kAimDb), chordPeak() - (kChordCeilingDb - held),
                                 twoHandPeak - (kTwoHandCeilingDb - held) });
        if (organ)
            most = std::max({ most, fullTwoHandPeak - (kTwoHandCeilingDb - held),
                              fullChordPeak - (kFullChordCeilingDb - held) });
        return most;
    }
    // Each peak the louder of these and `other`'s.
    void join(const Peaks& other)
    {
        densePeak = std::max(densePeak, other.densePeak);
        for (int r = 0; r < kChordRegisters; ++r)
            chordPeaks[r] = std::max(chordPeaks[r], other.chordPeaks[r]);
        twoHandPeak = std::max(twoHandPeak, other.twoHandPeak);
        twoHandShift = other.twoHandShift;
        organ = other.organ;
        fullTwoHandPeak = std::max(fullTwoHandPeak, other.fullTwoHandPeak);
        fullChordPeak = std::max(fullChordPeak, other.fullChordPeak);
        fullTwoHandShift = other.fullTwoHandShift;
        beatMargin = std::max(beatMargin, other.beatMargin);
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

// How far over what a held chord peaked in its hold it is expected to peak held minutes, from
// its peaks and levels over successive windows: 0 where it fades or holds its level too briefly
// to tell.
double beatMargin(const std::vector<std::pair<double, double>>& windows)
{
    double loudest = 0.0;
    for (const auto& [peak, power] : windows)
        loudest = std::max(loudest, power);
    const double steady = loudest * std::pow(10.0, -kSteadyDb / 10.0);
    if (windows.empty() || windows.back().second < steady)
        return 0.0;
    size_t first = 0;
    while (windows[first].second < steady)
        ++first;
    const size_t n = windows.size() - first;
    if (n < static_cast<size_t>(kLeastSteadyWindows))
        return 0.0;
    double sum = 0.0, squares = 0.0;
    for (size_t w = first; w < windows.size(); ++w)
    {
        const double db = 20.0 * std::log10(std::max(windows[w].first, 1e-10));
        sum += db;
        squares += db * db;
    }
    const double mean = sum / static_cast<double>(n);
    const double spread = std::sqrt(std::max(0.0, (squares - static_cast<double>(n) * mean * mean) / static_cast<double>(n - 1)));
    const double scale = spread * std::sqrt(6.0) / juce::MathConstants<double>::pi;
    return scale * std::log(kLongHoldSeconds / (static_cast<double>(n) * kBeatWindowSeconds));
}

// The peak of the tone over the events in dBFS, the events played for `seconds` on a fresh
// processor at `rate`; a held chord ends early once it has died away, and gives its beating
// margin in `margin` where asked.
double peakOf(const demo::Tone& tone, double rate, const std::vector<juce::MidiMessage>& events, double seconds,
              bool held, double* margin = nullptr, double endBelowDb = kDiedAwayDb, double endAfterSeconds = kDiedAwaySeconds,
              bool* ended = nullptr)
{
    if (margin != nullptr)
        *margin = 0.0;
    const std::unique_ptr<juce::AudioProcessor> processor = toneProcessor(tone, rate);
    if (processor == nullptr)
        return -200.0;
    float peak = 0.0f;
    const float diedAway = static_cast<float>(std::pow(10.0, -endBelowDb / 20.0));
    int64_t quiet = 0;
    // Each window's peak and mean power over both channels.
    std::vector<std::pair<double, double>> windows;
    const int64_t windowFrames = std::llround(kBeatWindowSeconds * rate);
    double windowPeak = 0.0, windowPower = 0.0;
    int64_t inWindow = 0;
    playEvents(*processor, rate, events, seconds, [&](const juce::AudioBuffer<float>& buffer, int count) {
        const float here = std::max(buffer.getMagnitude(0, 0, count), buffer.getMagnitude(1, 0, count));
        peak = std::max(peak, here);
        quiet = here < peak * diedAway ? quiet + count : 0;
        windowPeak = std::max(windowPeak, static_cast<double>(here));
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < count; ++i)
                windowPower += std::pow(static_cast<double>(buffer.getSample(channel, i)), 2.0);
        inWindow += count;
        if (inWindow >= windowFrames)
        {
            windows.emplace_back(windowPeak, windowPower / (2.0 * static_cast<double>(inWindow)));
            windowPeak = windowPower = 0.0;
            inWindow = 0;
        }
        const bool goOn = !held || static_cast<double>(quiet) < endAfterSeconds * rate;
        if (!goOn && ended != nullptr)
            *ended = true;
        return goOn;
    });
    processor->releaseResources();
    if (margin != nullptr)
        *margin = beatMargin(windows);
    return peak > 0.0f ? 20.0 * std::log10(peak) : -200.0;
}

// The keys struck at velocity 127 at once, `shift` semitones up, after the events `before`.
std::vector<juce::MidiMessage> struck(const int* keys, size_t count, int shift = 0,
                                      std::vector<juce::MidiMessage> before = {})
{
    for (size_t k = 0; k < count; ++k)
        before.push_back(
            juce::MidiMessage::noteOn(1, keys[k] + shift, static_cast<juce::uint8>(127)).withTimeStamp(0.0));
    return before;
}

// The controllers of the tone's sound controls all fully right: an organ's fullest registration.
std::vector<juce::MidiMessage> fullyRight(const demo::Tone& tone)
{
    std::vector<juce::MidiMessage> full;
    for (size_t slot = 0; slot < tone.controls.size() && slot < 6; ++slot)
        full.push_back(juce::MidiMessage::controllerEvent(1, 106 + static_cast<int>(slot), 127).withTimeStamp(0.0));
    return full;
}

// What a tone's bank was made with when a position was heard: its trim, which moves every
// position alike, and its balance, which moves each channel's peaks by up to about half its
// change either way (each zone's level moves with its pan, by at most half).
struct Making
{
    double trim = 0.0, balance = 0.0;
};

// A chord's positions as heard: each one's peak at its strike and, where heard in full, over a
// short hold, with the making it was heard at.
struct Sweep
{
    struct Heard
    {
        double peak = -200.0;
        Making at;
    };
    std::map<int, Heard> strikes, held;
};

// How many semitones from where it is written the chord, struck after `before`, peaks loudest on
// the keyboard, heard at `rate` as the tone is now made: its strike at every semitone, then the
// loudest strikes for a short hold; where it holds, every few semitones for a short hold as well,
// then semitone by semitone around the loudest of those. Heard before (`sweep` not empty) at
// another balance, only the positions that the balance's change could have made loudest are
// heard again.
int loudestShift(const demo::Tone& tone, double rate, const int* keys, size_t count,
                 const std::vector<juce::MidiMessage>& before, const Making& now, Sweep& sweep)
{
    const int lowest = kLowestKey - *std::min_element(keys, keys + count);
    const int highest = kHighestKey - *std::max_element(keys, keys + count);
    // A position's peak as it would stand at the making now, give or take the second.
    auto asNow = [&](const Sweep::Heard& heard) {
        return std::pair { heard.peak - heard.at.trim + now.trim, std::abs(now.balance - heard.at.balance) / 2.0 };
    };
    bool faded = false;
    auto hear = [&](int shift) {
        if (shift >= lowest && shift <= highest)
            sweep.held[shift] = { peakOf(tone, rate, struck(keys, count, shift, before), kSweepSeconds, true, nullptr,
                                         kFadedDb, kFadedSeconds, &faded),
                                  now };
    };
    auto loudestOf = [&](const std::map<int, Sweep::Heard>& peaks) {
        return std::max_element(peaks.begin(), peaks.end(),
                                [&](const auto& a, const auto& b) { return asNow(a.second).first < asNow(b.second).first; })
            ->first;
    };
    auto near = [&](const std::map<int, Sweep::Heard>& peaks, int loudest) {
        std::vector<int> shifts;
        for (const auto& [shift, peak] : peaks)
            if (asNow(peak).first >= asNow(peaks.at(loudest)).first - kRefineDb)
                shifts.push_back(shift);
        return shifts;
    };
    if (!sweep.held.empty())
    {
        // Those whose peak could now reach the loudest's least are heard again: the positions
        // heard in full against the loudest of them, those heard only at their strike against
        // the loudest strike less the dB the first sweep allowed them.
        auto least = [&](const std::map<int, Sweep::Heard>& peaks) {
            double most = -400.0;
            for (const auto& [shift, peak] : peaks)
                most = std::max(most, asNow(peak).first - asNow(peak).second);
            return most;
        };
        const double heldLeast = least(sweep.held), strikeLeast = least(sweep.strikes) - kRefineDb;
        std::vector<int> again;
        for (const auto& [shift, peak] : sweep.held)
            if (asNow(peak).first + asNow(peak).second >= heldLeast)
                again.push_back(shift);
        for (const auto& [shift, peak] : sweep.strikes)
            if (sweep.held.count(shift) == 0 && asNow(peak).first + asNow(peak).second >= strikeLeast)
                again.push_back(shift);
        for (const int shift : again)
            hear(shift);
        // Those not heard again stay as they were heard, out of reach of the loudest.
        return loudestOf(sweep.held);
    }
    for (int shift = lowest; shift <= highest; ++shift)
        sweep.strikes[shift] = { peakOf(tone, rate, struck(keys, count, shift, before), kStrikeSeconds, false), now };
    for (const int shift : near(sweep.strikes, loudestOf(sweep.strikes)))
        hear(shift);
    if (faded)
        return loudestOf(sweep.held);
    for (int shift = lowest + ((0 - lowest) % kCoarseStep); shift <= highest; shift += kCoarseStep)
        if (sweep.held.count(shift) == 0)
            hear(shift);
    for (const int coarse : near(sweep.held, loudestOf(sweep.held)))
        for (int step = 1; step <= kCoarseStep / 2; ++step)
            for (const int shift : { coarse - step, coarse + step })
                if (sweep.held.count(shift) == 0)
                    hear(shift);
    return loudestOf(sweep.held);
}

// Where a tone's two-hand chord peaks loudest, at its preset's registration and (an organ's) at
// its fullest, in semitones from kTwoHandChord, as heard at the making `found`; `making` is the
// tone's making now, which may differ by a balance since.
struct Positions
{
    int twoHand = 0, fullTwoHand = 0;
    Sweep twoHandSweep, fullTwoHandSweep;
    Making found, making;
};

// Finds the positions where `at` has none yet, or again where the tone's balance has moved since.
void findPositions(const demo::Tone& tone, Positions& at)
{
    if (!at.twoHandSweep.held.empty() && std::abs(at.making.balance - at.found.balance) < kRefindBalanceDb)
        return;
    at.twoHand = loudestShift(tone, kPeakRates[0], kTwoHandChord, std::size(kTwoHandChord), {}, at.making, at.twoHandSweep);
    if (tone.group == "Organ")
        at.fullTwoHand = loudestShift(tone, kPeakRates[0], kTwoHandChord, std::size(kTwoHandChord), fullyRight(tone),
                                      at.making, at.fullTwoHandSweep);
    at.found = at.making;
}

// The peaks of a tone heard at one rate, each piece on a fresh processor, the two-hand chord
// where it peaks loudest.
Peaks hearPeaks(const demo::Tone& tone, double rate, const std::vector<juce::MidiMessage>& passage,
                const Positions& at)
{
    Peaks h;
    auto heldPeak = [&](const std::vector<juce::MidiMessage>& events, double seconds) {
        double margin = 0.0;
        const double peak = peakOf(tone, rate, events, seconds, true, &margin);
        h.beatMargin = std::max(h.beatMargin, margin);
        return peak;
    };
    h.densePeak = peakOf(tone, rate, passage, passage.empty() ? 0.0 : passage.back().getTimeStamp() + 1.0, false);
    for (int r = 0; r < kChordRegisters; ++r)
        h.chordPeaks[r] = heldPeak(struck(kChords[r], std::size(kChords[r])), kChordSeconds);
    h.twoHandShift = at.twoHand;
    h.twoHandPeak = heldPeak(struck(kTwoHandChord, std::size(kTwoHandChord), at.twoHand), kChordSeconds);
    // An organ at its fullest registration, which the sound controls fully right draw.
    h.organ = tone.group == "Organ";
    if (h.organ)
    {
        const std::vector<juce::MidiMessage> full = fullyRight(tone);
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
            return std::max(heldPeak(struckFull, kChordSeconds), heldPeak(drawnFull, kDrawnAfterSeconds + kChordSeconds));
        };
        h.fullTwoHandShift = at.fullTwoHand;
        h.fullTwoHandPeak = atFull(struck(kTwoHandChord, std::size(kTwoHandChord), at.fullTwoHand));
        for (const auto& keys : kChords)
            h.fullChordPeak = std::max(h.fullChordPeak, atFull(struck(keys, std::size(keys))));
    }
    return h;
}

// Plays each tone but the metronome as the instrument plays it from the set in the sound and
// preset folders, and hears what it plays: its levels, at 48 kHz, and with `peaks` the dense
// pedalled passage (the render tool's) and the chords, an organ's at its fullest registration
// too, every piece on a fresh processor, the two-hand chord where `positions` has it (found
// there the first time a tone is heard). `only` names the tones to hear, each with the index of
// the one rate to hear its peaks at, or kEveryRate.
constexpr int kEveryRate = -1;
std::map<std::string, Heard> hearTones(const std::vector<demo::Tone>& tones, const juce::File& soundFolder,
                                       const juce::File& presetFolder, bool peaks,
                                       std::map<std::string, Positions>* positions = nullptr,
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
            if (peaks && positions != nullptr)
            {
                // A cut moves every position alike: where the chord peaks loudest is found once,
                // and again once the tone's balance has moved.
                findPositions(tone, (*positions)[tone.name]);
                for (size_t r = 0; r < std::size(kPeakRates); ++r)
                    if (rateAsked == kEveryRate || rateAsked == static_cast<int>(r))
                        h.atRate[r] = hearPeaks(tone, kPeakRates[r], passage, positions->at(tone.name));
            }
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
    const auto valueOf = [](const std::map<std::string, double>& of, const std::string& tone) {
        const auto found = of.find(tone);
        return found != of.end() ? found->second : 0.0;
    };
    std::map<std::string, Positions> positions;
    for (const demo::Tone& tone : tones)
        positions[tone.name].making = { valueOf(trims, tone.name), valueOf(balances, tone.name) };
    std::map<std::string, Heard> made = hearTones(tones, soundFolder, presetFolder, true, &positions);
    // Each tone's last cut and how far over its marks it stood before it.
    std::map<std::string, std::pair<double, double>> lastCuts;
    // The tones cut since they were last heard at every rate.
    std::map<std::string, int> estimated;
    auto hearAgain = [&](const std::map<std::string, int>& again) {
        for (auto& [name, h] : hearTones(tones, soundFolder, presetFolder, true, &positions, &again))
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
            // A balance moves the channels' peaks apart, where a cut moves them alike: a chord that
            // peaks on the left channel at one position and on the right at another may now peak
            // loudest elsewhere, so its positions are found again as the tone is remade.
            positions[name].making = { trims[name], valueOf(balances, name) };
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
    // The cuts take the set's median down: a tone that this leaves more than the margin over it is
    // made softer in turn (never louder, which would take its headroom). A modelled organ, voiced
    // at the median its registration was drawn for, too, where its wheels or oscillators are the
    // bank's (one that synthesises its own has no level in the bank), taken by both channels
    // together, since a rotor throws more to one side.
    {
        const double median = medianOf(made);
        std::map<std::string, int> again;
        for (const demo::Tone& tone : tones)
        {
            const auto found = made.find(tone.name);
            const bool modelled = tone.group == "Organ" && tone.stops.empty() && !tone.layers.empty();
            if ((tone.sampleLevel == 0.0 && tone.stops.empty() && !modelled) || found == made.end())
                continue;
            const Heard& heard = found->second;
            const double high =
                (modelled ? 10.0 * std::log10((std::pow(10.0, heard.left / 10.0) + std::pow(10.0, heard.right / 10.0)) / 2.0)
                          : std::max(heard.left, heard.right))
                - median;
            if (high > kMarginDb)
            {
                trims[tone.name] += kMarginDb - high;
                positions[tone.name].making.trim = trims[tone.name];
                again[tone.name] = kEveryRate;
            }
        }
        if (!again.empty())
        {
            if (!remake(trims, balances))
                return fail(error.empty() ? "cannot write " + bankFile.getFullPathName() : juce::String(error));
            hearAgain(again);
        }
    }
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
                    "two-hand chord at velocity 127 peak %.2f dBFS from key %d",
                    tone.name.c_str(), heard.left - median, heard.right - median, h.densePeak, h.chordPeak(),
                    h.chordPeaks[0], h.chordPeaks[1], h.chordPeaks[2], h.twoHandPeak, kTwoHandChord[0] + h.twoHandShift);
        if (h.organ)
            std::printf("; at its fullest registration two-hand chord peak %.2f dBFS from key %d, six-note chords peak "
                        "%.2f dBFS",
                        h.fullTwoHandPeak, kTwoHandChord[0] + h.fullTwoHandShift, h.fullChordPeak);
        std::printf("; held chords' beating margin %.2f dB; peaks the loudest at 44.1, 48 and 96 kHz\n", h.beatMargin);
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
            if (h.chordPeaks[r] >= kChordCeilingDb - h.beatMargin)
            {
                std::snprintf(line, sizeof line, "%s: a six-note chord at velocity 127 in the %s register peaks at %+.1f dBFS",
                              tone.name.c_str(), kRegisterNames[r], h.chordPeaks[r]);
                outside.push_back(line);
            }
        if (h.twoHandPeak >= kTwoHandCeilingDb - h.beatMargin)
        {
            std::snprintf(line, sizeof line, "%s: a two-hand chord at velocity 127 peaks at %+.1f dBFS", tone.name.c_str(),
                          h.twoHandPeak);
            outside.push_back(line);
        }
        if (h.organ && h.fullTwoHandPeak >= kTwoHandCeilingDb - h.beatMargin)
        {
            std::snprintf(line, sizeof line, "%s: at its fullest registration a two-hand chord peaks at %+.1f dBFS",
                          tone.name.c_str(), h.fullTwoHandPeak);
            outside.push_back(line);
        }
        if (h.organ && h.fullChordPeak >= kFullChordCeilingDb - h.beatMargin)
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
