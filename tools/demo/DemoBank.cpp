#include "demo/DemoBank.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "bank/files/cSfontFile.h"
#include "bank/model/cXGeneratorList.h"
#include "bank/model/cXInstrument.h"
#include "bank/model/cXInstrumentZone.h"
#include "bank/model/cXPreset.h"
#include "bank/model/cXPresetZone.h"
#include "bank/model/cXProgram.h"
#include "bank/model/cXSample.h"
#include "bank/model/cXSampleData.h"
#include "bank/model/cXfont.h"
#include "demo/DemoNoises.h"
#include "demo/DemoPitch.h"

namespace
{
// Generator ids of the bank model that the recipe writes over.
enum GeneratorId
{
    kStartOffset = 1, kEndOffset = 2, kLoopStartOffset = 3, kLoopEndOffset = 4, kSampleMode = 5,
    kRootKey = 8, kAttenuation = 10, kCoarseTune = 11, kFineTune = 12, kFilterCutoff = 14, kAttack = 17, kDecay = 19, kSustain = 20,
    kRelease = 22, kPan = 23, kComponentType = 28, kPluginType = 29, kModLfoToFilter = 43, kModLfoToPitch = 48,
    kVibLfoToPitch = 49, kModLfoToVolume = 51, kExtendedFineTune = 53, kPortamento = 59, kPluginSub = 61,
};

// Modulator source words: curve, polarity and direction above the source's index.
constexpr uint16_t kConcaveNegative = (1u << 10) | (1u << 8);
constexpr uint16_t kControllerSource = 0x80;
constexpr uint16_t kShorteningSource = 19;
// The default modulator's source, velocity (2) on the concave falling curve: the same source,
// destination and amount source replace it.
constexpr uint16_t kVelocityLevelSource = kConcaveNegative | 2;
// A low-pass at this cutoff (absolute cents) or above leaves the sound as it is.
constexpr int kOpenFilter = 13500;
// A sound control's controller in full reach: at 0 the layer is silent, and at the control's
// centre (64) the concave curve leaves it this much below its voiced level, which the voicing
// gives back.
constexpr int kControlReach = 960;
constexpr int kControlCentre = 119;
constexpr int kFirstControlController = 106;

constexpr int kMaxExtendedFine = 9999; // hundredths of a cent

constexpr int kMaxAttenuation = 1440;
constexpr int kOrganStopComponent = 20;
constexpr int kNoiseReleaseTimecents = -2400;
constexpr int kWheelReleaseTimecents = -6000; // about 30 ms
constexpr uint32_t kTailLoopWords = 8;
// Words: the longest stretch a word's offset is read over, several periods of the lowest notes.
constexpr long kLongestOffsetWindow = 4096;

// Writes one generator of the bank model back as the file's operator, the inverse of the
// reader's conversion. Ids with no operator of their own (ranges, LFO shapes, the preset-level
// types) are left out.
void writeGenerator(sf2::Zone& zone, int id, int amount)
{
    static const int kOperator[62] = {
        -1, -1, -1, -1, -1, -1, 46, 47, 58, 57, -1, 51, 52, 67, 8,  9,  33, 34, 35, 36, 37,
        63, 38, 17, 39, 40, 15, 16, -1, -1, 25, 26, 27, 28, 29, 30, 11, 31, 32, -1, -1, 21,
        22, 10, -1, -1, 23, 24, 5,  6,  7,  13, 64, 65, 66, 68, 69, 70, 71, 72, 73, -1,
    };
    if (id < 0 || id > 61)
        return;
    switch (id)
    {
        case kStartOffset:
        case kEndOffset:
        case kLoopStartOffset:
        case kLoopEndOffset:
        {
            static const uint16_t kFine[4] = { sf2::StartAddrsOffset, sf2::EndAddrsOffset, sf2::StartloopAddrsOffset,
                                               sf2::EndloopAddrsOffset };
            static const uint16_t kCoarse[4] = { sf2::StartAddrsCoarseOffset, sf2::EndAddrsCoarseOffset,
                                                 sf2::StartloopAddrsCoarseOffset, sf2::EndloopAddrsCoarseOffset };
            const int index = id - kStartOffset;
            zone.gen(kFine[index], amount % 32768);
            if (amount / 32768 != 0)
                zone.gen(kCoarse[index], amount / 32768);
            return;
        }
        case kSampleMode:
            zone.gen(sf2::SampleModes, amount == 2 ? 3 : amount);
            return;
        case kAttenuation:
        {
            // The reader keeps four tenths of the file's amount; round so it reads back equal.
            const int clamped = std::clamp(amount, 0, kMaxAttenuation);
            zone.gen(sf2::InitialAttenuation, (clamped * 10 + 3) / 4);
            return;
        }
        case 6:
        case 7:
        case 8:
            // Key, velocity and root-key overrides: -1 means none, which the file cannot say.
            if (amount >= 0)
                zone.gen(static_cast<uint16_t>(kOperator[id]), amount);
            return;
        default:
            if (kOperator[id] >= 0)
                zone.gen(static_cast<uint16_t>(kOperator[id]), amount);
            return;
    }
}

// Shifts a zone's tuning by `cents`: the hundredths go to the extended fine tune, whole
// semitones beyond its reach to the coarse tune.
void retune(cXGeneratorList& generators, double cents)
{
    int coarse = generators.getGenerator(kCoarseTune).m_amount;
    long fine = generators.getGenerator(kExtendedFineTune).m_amount + std::lround(cents * 100.0);
    while (fine > kMaxExtendedFine)
    {
        fine -= 10000;
        ++coarse;
    }
    while (fine < -kMaxExtendedFine)
    {
        fine += 10000;
        --coarse;
    }
    generators.setGenerator(cXGenerator(kCoarseTune, coarse));
    generators.setGenerator(cXGenerator(kExtendedFineTune, static_cast<int32_t>(fine)));
}

// A held note plays the loop over and over, so the loop's mean is a constant offset under it
// (a few General MIDI waves carry one of -17 dBFS), and a slow attack before the loop may carry
// one of its own for a second or more, often growing with the note. Each word loses what a
// straight line fitted to the words a held note plays around it gives there: `window` words,
// two of the sample's own periods, so the sample's partials stay and what lies under its
// fundamental goes. Played keys below its root, the sample's slow parts slow down further and
// sound as an offset, so a window of a fixed length would leave a high-rooted sample's rumble
// several octaves down for the note to carry. In the loop the words around wrap round the
// loop, so what each loses repeats with it and the loop stays seamless; before it, the words
// after run on into the loop as they play, and where the words before are cut short at the
// sample's start the line follows a growing offset (a mean would lag it). What is taken is
// faded in over the first milliseconds, so the sample still starts where it did. A sample
// without a loop plays its last words as one.
void removeLoopOffset(sf2::Sample& sample, long window)
{
    if (sample.loopEnd < sample.loopStart + 2 || sample.loopEnd > sample.data.size())
        return;
    constexpr double kFadeIn = 256.0;
    const long loopStart = static_cast<long>(sample.loopStart), loopEnd = static_cast<long>(sample.loopEnd);
    const long loopLength = loopEnd - loopStart, half = std::max(1L, window / 2);
    // The words as a held note plays them, from the sample's start until half a window past a
    // second time round the loop, and running sums of them and of each times its index.
    const long played = loopEnd + loopLength + half;
    auto playedWord = [&](long i) {
        return static_cast<double>(sample.data[static_cast<size_t>(i < loopEnd ? i : loopStart + (i - loopStart) % loopLength)]);
    };
    std::vector<double> sums(static_cast<size_t>(played) + 1, 0.0), moments(sums.size(), 0.0);
    for (long i = 0; i < played; ++i)
    {
        const double word = playedWord(i);
        sums[static_cast<size_t>(i) + 1] = sums[static_cast<size_t>(i)] + word;
        moments[static_cast<size_t>(i) + 1] = moments[static_cast<size_t>(i)] + static_cast<double>(i) * word;
    }
    // The offset at word `i` of the line fitted to words [low, high).
    auto fitted = [&](long i, long low, long high) {
        const double count = static_cast<double>(high - low);
        const double mean = (sums[static_cast<size_t>(high)] - sums[static_cast<size_t>(low)]) / count;
        const double centre = (static_cast<double>(low) + static_cast<double>(high) - 1.0) / 2.0;
        // Sum of (t - centre)^2 over the window, and of (t - centre) * word.
        const double spread = count * (count * count - 1.0) / 12.0;
        const double moment = moments[static_cast<size_t>(high)] - moments[static_cast<size_t>(low)]
                              - centre * (sums[static_cast<size_t>(high)] - sums[static_cast<size_t>(low)]);
        const double slope = spread > 0.0 ? moment / spread : 0.0;
        return mean + slope * (static_cast<double>(i) - centre);
    };
    // Round the loop: its second time round holds every word with whole windows either side; a
    // loop no longer than the window loses its mean.
    std::vector<double> loopOffsets(static_cast<size_t>(loopLength));
    for (long i = 0; i < loopLength; ++i)
        loopOffsets[static_cast<size_t>(i)] =
            loopLength <= 2 * half ? (sums[static_cast<size_t>(loopEnd)] - sums[static_cast<size_t>(loopStart)]) / loopLength
                                   : fitted(loopEnd + i, loopEnd + i - half, loopEnd + i + half);
    std::vector<double> offsets(sample.data.size());
    double largest = 0.0;
    for (long i = 0; i < static_cast<long>(sample.data.size()); ++i)
    {
        offsets[static_cast<size_t>(i)] =
            i < loopStart ? std::min(1.0, static_cast<double>(i) / std::min(kFadeIn, static_cast<double>(loopStart)))
                                * fitted(i, std::max(0L, i - half), i + half)
                          : loopOffsets[static_cast<size_t>((i - loopStart) % loopLength)];
        largest = std::max(largest, std::abs(offsets[static_cast<size_t>(i)]));
    }
    if (largest < 1.0)
        return;
    for (size_t i = 0; i < sample.data.size(); ++i)
    {
        const long word = std::lround(sample.data[i] - offsets[i]);
        sample.data[i] = static_cast<int16_t>(std::clamp(word, -32768L, 32767L));
    }
}

// The pitch a zone takes its sample to have at its root, and the words of the sample's loop.
double claimedPitch(const cXSample& sample, int rootKey, double tuneCents)
{
    return 440.0 * std::pow(2.0, (rootKey - 69) / 12.0) * std::pow(2.0, -(tuneCents + sample.getFineCorrection()) / 1200.0);
}

double loopLengthOf(const cXSample& sample)
{
    const int length = sample.getEnd();
    return std::clamp(sample.getLoopEnd(), 0, length) - std::clamp(sample.getLoopStart(), 0, length);
}

// A held organ note plays its loop over and over, so it sounds exactly the whole number of
// periods the loop holds in the loop's length: tuned by that, two registers that meet on a
// partial meet at one frequency and hold their phase instead of beating against each other as
// a reading a fraction of a cent off would. The reading (the correction `cents`) picks the
// number; 0 for a loop that holds no whole number of periods.
int wholeLoopPeriods(const cXSample& sample, int rootKey, double tuneCents, double cents)
{
    const double loop = loopLengthOf(sample);
    const int rate = sample.getSampleRate();
    if (loop < 2.0 || rate <= 0)
        return 0;
    const double periods = claimedPitch(sample, rootKey, tuneCents) / std::pow(2.0, cents / 1200.0) / rate * loop;
    const double whole = std::round(periods);
    return whole < 1.0 || std::abs(periods - whole) > 0.25 ? 0 : static_cast<int>(whole);
}

// The correction that tunes the loop by its whole periods, or `cents` when it holds none.
double loopExactCorrection(const cXSample& sample, int rootKey, double tuneCents, double cents)
{
    const int whole = wholeLoopPeriods(sample, rootKey, tuneCents, cents);
    if (whole == 0)
        return cents;
    return 1200.0 * std::log2(claimedPitch(sample, rootKey, tuneCents) / (whole * sample.getSampleRate() / loopLengthOf(sample)));
}

// A mixture's or a quint's pipes stand pure to the unison's partial they sound (the third
// partial is 2 cents sharp of an equal fifth): tempered, they would beat against it. The cents a
// register of that transpose adds to its tempered tuning.
double pureQuintCents(int transpose)
{
    return ((transpose % 12) + 12) % 12 == 7 ? 1200.0 * std::log2(3.0) - 1900.0 : 0.0;
}

// A zone holds its tuning to a hundredth of a cent, and a register tuned a few thousandths of a
// cent off another turns the partials they share out of phase over a held note: it fades or
// swells for minutes. So a pipe's copy plays at the sample rate, near its own, where the cents
// that tune it fall on that grid, and the note sounds its exact pitch. The rate, and `cents`
// made the tuning that goes with it.
int exactRate(int rate, double& cents)
{
    constexpr int kReach = 1000;           // Hz either way, some 40 cents at 44.1 kHz
    constexpr double kExact = 0.00001;     // cents
    auto tuningAt = [&](int candidate) { return cents - 1200.0 * std::log2(static_cast<double>(candidate) / rate); };
    auto offGrid = [](double tuning) { return std::abs(tuning * 100.0 - std::round(tuning * 100.0)) / 100.0; };
    int best = rate;
    for (int step = 0; step <= kReach && offGrid(tuningAt(best)) > kExact; ++step)
        for (const int candidate : { rate + step, rate - step })
            if (candidate >= static_cast<int>(cSfontFile::kMinSampleRate)
                && candidate <= static_cast<int>(cSfontFile::kMaxSampleRate)
                && offGrid(tuningAt(candidate)) < offGrid(tuningAt(best)))
                best = candidate;
    cents = tuningAt(best);
    return best;
}

// The phase an organ pipe's partial sounds in at the key's first word, by the partial's place
// over the unison's fundamental with its octaves taken out (`oddPart`): every partial at one
// pitch, from any register at any key of a chord struck together, sounds in one phase, so
// drawing a register adds to each partial the others sound and none is hollowed out, and the
// partials of one note are spread in phase, so its waveform peaks no higher than a recording's.
double pipePhase(long oddPart)
{
    while (oddPart > 0 && oddPart % 2 == 0)
        oddPart /= 2;
    uint64_t x = static_cast<uint64_t>(oddPart) * 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    x ^= x >> 31;
    return 2.0 * M_PI * static_cast<double>(x >> 11) / 9007199254740992.0;
}

std::string cents1(double cents)
{
    char text[32];
    std::snprintf(text, sizeof text, "%+.1f", cents);
    return text;
}

// The key a zone's tuning is measured for: the middle of its keys within the range a tone is
// mostly played in, since a sample whose pitch drifts sounds another part of itself at each key.
int playedKey(int lowKey, int highKey)
{
    constexpr int kLowest = 36, kHighest = 96;
    const int low = std::clamp(lowKey, kLowest, kHighest), high = std::clamp(highKey, kLowest, kHighest);
    return low <= high ? (low + high) / 2 : (lowKey + highKey) / 2;
}

// The zone's own tuning in cents: coarse, fine and extended fine tune.
double zoneTuning(const cXGeneratorList& generators)
{
    return generators.getGenerator(kCoarseTune).m_amount * 100.0 + generators.getGenerator(kFineTune).m_amount +
           generators.getGenerator(kExtendedFineTune).m_amount / 100.0;
}

// Generators that every zone of the instrument sets go to its global zone, at the value most of
// them hold; a zone keeps its own only where it differs, so each plays as before. The ranges and
// the sample stay in the zones, and so do the sample offsets, whose fine and coarse halves the
// reader joins within one zone.
void shareGenerators(sf2::Instrument& instrument)
{
    if (instrument.zones.size() < 2)
        return;
    auto staysInZone = [](uint16_t op) {
        switch (op)
        {
            case sf2::KeyRange:
            case sf2::VelRange:
            case sf2::SampleId:
            case sf2::StartAddrsOffset:
            case sf2::EndAddrsOffset:
            case sf2::StartloopAddrsOffset:
            case sf2::EndloopAddrsOffset:
            case sf2::StartAddrsCoarseOffset:
            case sf2::EndAddrsCoarseOffset:
            case sf2::StartloopAddrsCoarseOffset:
            case sf2::EndloopAddrsCoarseOffset: return true;
            default: return false;
        }
    };
    // A zone's one value of the operator; false when it sets none or sets it twice.
    auto valueIn = [](const sf2::Zone& zone, uint16_t op, uint16_t& amount) {
        int found = 0;
        for (const sf2::Generator& generator : zone.generators)
            if (generator.op == op)
            {
                amount = generator.amount;
                ++found;
            }
        return found == 1;
    };
    sf2::Zone global;
    for (const sf2::Generator& candidate : instrument.zones.front().generators)
    {
        if (staysInZone(candidate.op))
            continue;
        std::map<uint16_t, size_t> tally;
        bool everywhere = true;
        for (const sf2::Zone& zone : instrument.zones)
        {
            uint16_t amount = 0;
            everywhere = everywhere && valueIn(zone, candidate.op, amount);
            if (!everywhere)
                break;
            ++tally[amount];
        }
        if (!everywhere)
            continue;
        const auto common = std::max_element(tally.begin(), tally.end(),
                                             [](const auto& a, const auto& b) { return a.second < b.second; });
        if (common->second >= 2)
            global.generators.push_back({ candidate.op, common->first });
    }
    if (global.generators.empty())
        return;
    for (sf2::Zone& zone : instrument.zones)
        zone.generators.erase(std::remove_if(zone.generators.begin(), zone.generators.end(),
                                             [&](const sf2::Generator& generator) {
                                                 return std::any_of(global.generators.begin(), global.generators.end(),
                                                                    [&](const sf2::Generator& shared) {
                                                                        return shared.op == generator.op
                                                                               && shared.amount == generator.amount;
                                                                    });
                                             }),
                              zone.generators.end());
    instrument.zones.push_front(std::move(global));
}

// The instrument's zones as the file's records: two instruments alike here play alike.
std::vector<uint16_t> recordsOf(const sf2::Instrument& instrument)
{
    std::vector<uint16_t> records;
    for (const sf2::Zone& zone : instrument.zones)
    {
        records.push_back(static_cast<uint16_t>(zone.generators.size()));
        for (const sf2::Generator& generator : zone.generators)
            records.insert(records.end(), { generator.op, generator.amount });
        records.push_back(static_cast<uint16_t>(zone.modulators.size()));
        for (const sf2::Modulator& modulator : zone.modulators)
            records.insert(records.end(), { modulator.source, modulator.destination,
                                            static_cast<uint16_t>(modulator.amount), modulator.amountSource,
                                            modulator.transform });
    }
    return records;
}

// The layer's voicing over the zone's own generators, the whole tone's move (`toneMove`
// centibels softer) on top. A file holds no attenuation under 0: a layer voiced louder than its
// sample plays (a sound control's centre given back to a loud noise) sounds at the sample's level,
// and the tone's move starts from there, so a tone made softer takes such a layer with it.
void applyLayer(cXGeneratorList& generators, const demo::Layer& layer, int toneMove)
{
    if (layer.attenuation != 0 || toneMove != 0)
        generators.setGenerator(cXGenerator(
            kAttenuation, std::max(0, generators.getGenerator(kAttenuation).m_amount + layer.attenuation) + toneMove));
    if (layer.attack != 0)
        generators.setGenerator(cXGenerator(kAttack, layer.attack));
    if (layer.decay != 0)
        generators.setGenerator(cXGenerator(kDecay, layer.decay));
    if (layer.sustain >= 0)
        generators.setGenerator(cXGenerator(kSustain, layer.sustain));
    if (layer.release != 0)
        generators.setGenerator(cXGenerator(kRelease, layer.release));
    if (layer.filterCutoff != 0)
        generators.setGenerator(cXGenerator(kFilterCutoff, layer.filterCutoff));
    if (layer.portamento != 0)
        generators.setGenerator(cXGenerator(kPortamento, layer.portamento));
    if (layer.transpose != 0)
    {
        const int coarse = generators.getGenerator(kCoarseTune).m_amount + layer.transpose;
        generators.setGenerator(cXGenerator(kCoarseTune, coarse));
    }
}
}

// A large bank's recorded organ holds a second or more of sustain before a loop of a second or
// more, both swelling as the recorded pipes beat against each other. The copy keeps the pipe's
// speech and goes on into a short loop of a few whole periods chosen inside the recorded one,
// where the waveform repeats best at the loop's length (its seam is cross-faded into what ran
// into its start) and where it sounds as loud as the recorded loop does on average, so neither
// a crest nor a trough of the swell is frozen into the note. The note is tuned by the periods
// the loop holds. A loop short already, or one of no known period, is kept whole, after the
// speech.
DemoBank::PipeCut DemoBank::pipeCut(const cXSample& sample, double periodWords, int part, int parts, double claimedHz,
                                    double extraCents)
{
    constexpr int kLongest = 4096, kShortest = 128, kSeam = 256, kStep = 8, kLengths = 24, kFade = 512;
    const int length = sample.getEnd();
    const int loopStart = std::clamp(sample.getLoopStart(), 0, length);
    const int loopEnd = std::clamp(sample.getLoopEnd(), 0, length);
    const int keep = static_cast<int>(0.15 * std::max(1, sample.getSampleRate()));
    PipeCut cut { loopStart, loopStart, loopEnd - loopStart, 0 };
    if (loopEnd - loopStart <= kLongest)
        return {};
    if (loopStart - keep > kFade)
        cut.keep = keep;
    if (periodWords < 2.0 || periodWords > kLongest / 2.0)
        return cut;
    const int16_t* words = sample.getData()->getWords() + sample.getStart();
    std::vector<double> squares(static_cast<size_t>(length) + 1, 0.0);
    for (int i = 0; i < length; ++i)
        squares[static_cast<size_t>(i) + 1] =
            squares[static_cast<size_t>(i)] + static_cast<double>(words[i]) * words[i];
    auto power = [&](int from, int count) {
        return (squares[static_cast<size_t>(from + count)] - squares[static_cast<size_t>(from)]) / count;
    };
    const double loopPower = power(loopStart, loopEnd - loopStart);
    // The loop's length in words and its periods set the note's tuning, which a zone holds to a
    // hundredth of a cent: two registers whose tunings round apart by a few thousandths of a
    // cent turn their shared partials out of phase over a held note, and the note fades or
    // swells for half a minute. So the loops whose tuning (with `extraCents`, a quint's pure
    // offset) falls on that grid are taken, where the range holds any; among them the whole
    // numbers of periods whose length falls nearest a whole number of words, so the loop's seam
    // keeps the upper partials' phases, the fewest first, as a loop of few periods drifts least
    // from its start to its end.
    auto offGrid = [&](int periods) {
        const double cents = 1200.0 * std::log2(claimedHz * std::round(periods * periodWords)
                                                / (periods * std::max(1, sample.getSampleRate())))
                             + extraCents;
        return std::abs(cents * 100.0 - std::round(cents * 100.0)) / 100.0;
    };
    constexpr double kOnGrid = 0.0005; // cents
    std::vector<std::pair<double, int>> counts, nearest;
    for (int periods = std::max(1, static_cast<int>(std::ceil(kShortest / periodWords)));
         periods * periodWords <= kLongest; ++periods)
    {
        const double seam = std::abs(periods * periodWords - std::round(periods * periodWords)) + 0.001 * periods;
        if (offGrid(periods) <= kOnGrid)
            counts.emplace_back(seam, periods);
        nearest.emplace_back(offGrid(periods), periods);
    }
    if (counts.empty())
    {
        std::sort(nearest.begin(), nearest.end());
        counts.assign(nearest.begin(), nearest.begin() + static_cast<long>(std::min<size_t>(nearest.size(), 4)));
    }
    std::sort(counts.begin(), counts.end());
    counts.resize(std::min(counts.size(), static_cast<size_t>(kLengths)));
    double bestMatch = -1.0;
    for (const auto& [error, periods] : counts)
    {
        const int loopWords = static_cast<int>(std::lround(periods * periodWords));
        const int from = loopStart + static_cast<int>(static_cast<long>(loopEnd - loopStart) * part / parts);
        const int to = loopStart + static_cast<int>(static_cast<long>(loopEnd - loopStart) * (part + 1) / parts);
        for (int start = std::max(from, loopStart + kSeam); start < to && start + loopWords + kSeam <= loopEnd;
             start += kStep)
        {
            // As loud as the recorded loop sounds on average, within half a dB.
            const double level = power(start, loopWords) / loopPower;
            if (level < 0.89 || level > 1.12)
                continue;
            double both = 0.0, first = 0.0, second = 0.0;
            for (int i = -kSeam / 2; i < kSeam / 2; ++i)
            {
                const double a = words[start + i], b = words[start + loopWords + i];
                both += a * b;
                first += a * a;
                second += b * b;
            }
            const double match = first > 0.0 && second > 0.0 ? both / std::sqrt(first * second) : 0.0;
            if (match > bestMatch)
            {
                bestMatch = match;
                cut.loopStart = start;
                cut.loopLength = loopWords;
                cut.periods = periods;
            }
        }
    }
    if (cut.periods == 0)
        cut.loopStart = loopStart, cut.loopLength = loopEnd - loopStart;
    if (cut.keep < kFade || cut.loopStart - cut.keep <= kFade)
        cut.keep = cut.loopStart;
    return cut;
}

// A held organ note sounds its loop's partials (their strengths as the loop holds them, on
// average over its periods) in the phases `pipePhase` gives them, from the word a voice starts at:
// registers drawn together then add on every partial they share, as ranks of pipes do, where
// their recordings' own phases would meet one against the other on some and hollow them out.
// The words that run into the loop are cross-faded into it; what follows it, out of it.
bool DemoBank::setPartialPhases(sf2::Sample& copy, const InPhase& inPhase)
{
    constexpr long kFade = 512, kAfter = 64;
    std::vector<int16_t>& data = copy.data;
    const long loopStart = copy.loopStart, length = static_cast<long>(copy.loopEnd) - loopStart;
    if (length <= 2L * inPhase.periods || copy.loopEnd > data.size())
        return false;
    const double period = static_cast<double>(length) / inPhase.periods;
    struct Partial
    {
        double amplitude, phase, step;
    };
    std::vector<Partial> partials;
    for (long n = 1; 2 * n * inPhase.periods < length; ++n)
    {
        const double step = 2.0 * M_PI * static_cast<double>(n) / period;
        double re = 0.0, im = 0.0;
        for (long q = 0; q < length; ++q)
        {
            re += data[static_cast<size_t>(loopStart + q)] * std::cos(step * static_cast<double>(q));
            im += data[static_cast<size_t>(loopStart + q)] * std::sin(step * static_cast<double>(q));
        }
        // A two-pole low-pass (Butterworth), as the voice's filter at rest shapes the partials.
        const double lowPass = inPhase.lowPass > 0.0 ? 1.0 / std::sqrt(1.0 + std::pow(n / inPhase.lowPass, 4.0)) : 1.0;
        partials.push_back({ 2.0 * std::hypot(re, im) / static_cast<double>(length) * lowPass,
                             pipePhase(n * inPhase.harmonic), step });
    }
    auto voiced = [&](long word) {
        double value = 0.0;
        for (const Partial& partial : partials)
            value += partial.amplitude * std::sin(partial.step * static_cast<double>(word - inPhase.startWord) + partial.phase);
        return value;
    };
    // A loop whose partials would peak over full scale in these phases keeps the recording's.
    double peak = 0.0;
    for (long word = loopStart; word < loopStart + length; ++word)
        peak = std::max(peak, std::abs(voiced(word)));
    if (peak > 32767.0)
        return false;
    auto put = [&](long word, double value) {
        data[static_cast<size_t>(word)] = static_cast<int16_t>(std::clamp(std::lround(value), -32768L, 32767L));
    };
    const long into = std::min(kFade, loopStart), size = static_cast<long>(data.size());
    for (long word = loopStart - into; word < loopStart; ++word)
    {
        const double share = (word - (loopStart - into) + 1.0) / (into + 1.0);
        put(word, (1.0 - share) * data[static_cast<size_t>(word)] + share * voiced(word));
    }
    const long held = std::min(size, loopStart + length + kAfter);
    for (long word = loopStart; word < held; ++word)
        put(word, voiced(word));
    for (long word = held, out = std::min(kAfter, size - held); word < held + out; ++word)
    {
        const double share = (word - held + 1.0) / (out + 1.0);
        put(word, (1.0 - share) * voiced(word) + share * data[static_cast<size_t>(word)]);
    }
    return true;
}

DemoBank::DemoBank(const cXfont& generalMidi) : m_gm(generalMidi)
{
    m_writer.setName("Q7R Demo Sounds");
    m_writer.addInfo("ICMT", "Made at install time from the installed General MIDI bank and synthesised noises.");
}

std::vector<uint8_t> DemoBank::build(const std::vector<demo::Tone>& tones, std::string& error)
{
    for (const demo::Tone& tone : tones)
    {
        m_tone = tone.name;
        const std::vector<demo::Layer>& layers = tone.layers;
        int trim = 0;
        if (const auto found = m_trims.find(tone.name); found != m_trims.end())
            trim = -static_cast<int>(std::lround(found->second * 10.0));
        m_toneMove = trim;
        // Another bank's samples sound louder or softer than those the tone was voiced on.
        if (const double level = tone.group != "Organ" ? sampleLevel(layers) : 0.0; level != 0.0)
        {
            constexpr double kReachDb = 15.0;
            const double correction =
                tone.sampleLevel != 0.0 ? std::clamp(level - tone.sampleLevel, -kReachDb, kReachDb) : 0.0;
            // The whole tone, its noises with it, so they keep their place under its notes.
            m_toneMove += static_cast<int>(std::lround(correction * 10.0));
            char line[160];
            std::snprintf(line, sizeof line, "%s: %.1f dB from its samples, voiced for %.1f: %+.1f dB", tone.name.c_str(),
                          level, tone.sampleLevel, -correction);
            m_levels.push_back(line);
        }
        if (addPreset(tone.name, tone.name.substr(0, 20), layers, demo::programOf(tone), 0, tone, true, error) < 0)
            return {};
        // A stop preset is found by its bank number and never selected, so it needs no kind. A
        // stop organ's trim takes every register alike, so the registration keeps its balance.
        m_toneMove = trim;
        for (const demo::Stop& stop : tone.stops)
        {
            if (addPreset(tone.name, stop.name.substr(0, 20), stop.layers, demo::programOf(tone), stop.bank, tone, false,
                          error)
                < 0)
                return {};
        }
    }
    error = m_writer.checkLimits();
    if (!error.empty())
        return {};
    return m_writer.bytes();
}

int DemoBank::addPreset(const std::string& toneName, const std::string& presetName,
                        const std::vector<demo::Layer>& layers, int program, int bank, const demo::Tone& tone,
                        bool withKind, std::string& error)
{
    std::vector<int> instruments;
    for (const demo::Layer& recipe : layers)
    {
        demo::Layer layer = recipe;
        m_modulators.clear();
        for (size_t slot = 0; slot < tone.controls.size() && slot < 6; ++slot)
        {
            const std::vector<int> named = demo::controlledComponents(tone.controls[slot]);
            if (std::find(named.begin(), named.end(), layer.component) == named.end())
                continue;
            const uint16_t controller = static_cast<uint16_t>(kFirstControlController + static_cast<int>(slot));
            m_modulators.push_back({ static_cast<uint16_t>(kConcaveNegative | kControllerSource | controller),
                                     sf2::InitialAttenuation, kControlReach, 0, 0 });
            layer.attenuation -= kControlCentre;
        }
        if (layer.velocityFree)
            m_modulators.push_back({ kVelocityLevelSource, sf2::InitialAttenuation, 0, 0, 0 });
        if (layer.repeatSoftening != 0)
            m_modulators.push_back({ kShorteningSource, sf2::InitialAttenuation,
                                     static_cast<int16_t>(layer.repeatSoftening), 0, 0 });
        sf2::Instrument made;
        made.name = presetName.substr(0, 16) + " " + std::to_string(layer.component);
        if (!addLayer(toneName, layer, made, error))
            return -1;
        instruments.push_back(placeInstrument(std::move(made)));
    }
    const int preset = m_writer.addPreset(presetName, program, bank);
    if (withKind)
    {
        sf2::Zone& global = m_writer.presetZone(preset);
        global.gen(sf2::PluginType, tone.pluginType);
        if (tone.pluginSub != 0)
            global.gen(sf2::PluginSub, tone.pluginSub);
        for (size_t slot = 0; slot < tone.controls.size() && slot < 6; ++slot)
            global.gen(static_cast<uint16_t>(sf2::Control + slot), tone.controls[slot]);
        for (const auto& [index, value] : tone.organControls)
            global.gen(static_cast<uint16_t>(sf2::InstrumentParam + index), value);
    }
    for (int instrument : instruments)
        m_writer.presetZone(preset).instrument(instrument);
    return preset;
}

bool DemoBank::addLayer(const std::string& toneName, const demo::Layer& layer, sf2::Instrument& instrument,
                        std::string& error)
{
    if (layer.noise == demo::Noise::ToneWheel)
    {
        addWheel(layer, instrument);
        return true;
    }
    if (layer.noise == demo::Noise::TransistorWave)
    {
        addTransistorWave(layer, instrument);
        return true;
    }
    if (layer.noise != demo::Noise::None)
    {
        addNoise(layer, instrument);
        return true;
    }
    if (!copyProgram(layer, instrument, error))
    {
        error = toneName + ": " + error;
        return false;
    }
    return true;
}

template <typename Visit>
void DemoBank::forEachPlayedZone(const cXPreset& source, Visit&& visit)
{
    cXGeneratorList presetGlobal;
    if (const cXPresetZone* global = source.getGlobalZone())
        presetGlobal = global->generators();
    const cXPresetZoneList& presetZones = source.getZones();
    for (int p = 0; p < presetZones.size(); ++p)
    {
        const cXPresetZone& presetZone = *presetZones.at(p);
        const cXInstrument* sourceInstrument = presetZone.getInstrument();
        if (sourceInstrument == nullptr)
            continue;
        cXGeneratorList presetGenerators;
        presetGenerators.overrideWith(presetGlobal);
        presetGenerators.overrideWith(presetZone.generators());
        const cXInstrumentZoneList& zones = sourceInstrument->getZones();
        for (int z = 0; z < zones.size(); ++z)
        {
            const cXInstrumentZone& zone = *zones.at(z);
            if (zone.getSample() == nullptr || !zone.getSample()->isPlayable())
                continue;
            const int lowKey = std::max(presetZone.getLowKey(), zone.getLowKey());
            const int highKey = std::min(presetZone.getHighKey(), zone.getHighKey());
            const int lowVelocity = std::max(presetZone.getLowVelocity(), zone.getLowVelocity());
            const int highVelocity = std::min(presetZone.getHighVelocity(), zone.getHighVelocity());
            if (lowKey > highKey || lowVelocity > highVelocity)
                continue;
            // The zone as a voice would play it: instrument values with the preset's offsets.
            cXGeneratorList generators;
            if (const cXInstrumentZone* global = sourceInstrument->getGlobalZone())
                generators.overrideWith(global->generators());
            generators.overrideWith(zone.generators());
            generators.addFrom(presetGenerators);
            visit(zone, generators, lowKey, highKey, lowVelocity, highVelocity);
        }
    }
}

bool DemoBank::copyProgram(const demo::Layer& layer, sf2::Instrument& instrument, std::string& error)
{
    const cXPreset* source = m_gm.findPreset(cXProgram(layer.gmProgram, 0, m_gm.getFontIndex()));
    if (source == nullptr)
    {
        error = "the General MIDI bank has no program " + std::to_string(layer.gmProgram);
        return false;
    }
    int copied = 0;
    if (layer.component != kOrganStopComponent && demo::isStruckStringOrBar(layer.gmProgram))
        note(m_tone + ": struck strings or bars: each zone is tuned by its fundamental's partial, which the period "
                      "its stretched partials share reads up to 26 cents flat");
    else if (layer.component != kOrganStopComponent && demo::isEnsemble(layer.gmProgram))
        note(m_tone + ": several players a note: each zone is tuned at the key it is mostly played at, between "
                      "its two readings; other keys play other parts of the sample, whose players drift up to "
                      "10 cents either way");
    forEachPlayedZone(*source, [&](const cXInstrumentZone& zone, cXGeneratorList& generators, int lowKey, int highKey,
                                   int lowVelocity, int highVelocity) {
        applyLayer(generators, layer, m_toneMove);
        if (const auto balance = m_balances.find(m_tone); balance != m_balances.end())
        {
            const double side = std::clamp(generators.getGenerator(kPan).m_amount, -500, 500) / 500.0;
            const int attenuation = generators.getGenerator(kAttenuation).m_amount
                                    - static_cast<int>(std::lround(balance->second / 2.0 * side * 10.0));
            generators.setGenerator(cXGenerator(kAttenuation, attenuation));
        }
        const int rootOverride = generators.getGenerator(kRootKey).m_amount;
        double cents = tuningCorrection(*zone.getSample(),
                                        rootOverride >= 0 ? rootOverride : zone.getSample()->getRootKey(),
                                        zoneTuning(generators), playedKey(lowKey, highKey),
                                        demo::isStruckStringOrBar(layer.gmProgram));
        PipeCut cut;
        InPhase inPhase;
        if (layer.component == kOrganStopComponent)
        {
            const cXSample& sample = *zone.getSample();
            const int root = rootOverride >= 0 ? rootOverride : sample.getRootKey();
            // The pitch the zone takes its sample to have, the register's footage aside.
            const double ownTuning = zoneTuning(generators) - 100.0 * layer.transpose;
            const double claimed = claimedPitch(sample, root, ownTuning);
            // Each footage loops its own stretch of the recording: where its partials' phases
            // cannot be set (a loop of no known period), two registers from one pipe's loop would
            // meet with the same phases on every partial they share, one against the other
            // wherever the recording has them so; from stretches apart they meet as two ranks of
            // pipes do.
            static const std::vector<int> kFootages = { 0, 12, -12, 24, 19 };
            const double reading = std::abs(cents) < 100.0 ? cents : 0.0; // a reading an octave off aside
            const auto footage = std::find(kFootages.begin(), kFootages.end(), layer.transpose);
            const int part = footage != kFootages.end() ? static_cast<int>(footage - kFootages.begin()) : 0;
            auto found = m_pipeCuts.find({ &sample, part });
            if (found == m_pipeCuts.end())
            {
                const double periodWords =
                    std::max(1, sample.getSampleRate()) / (claimed / std::pow(2.0, reading / 1200.0));
                found = m_pipeCuts
                            .emplace(std::make_pair(&sample, part),
                                     pipeCut(sample, periodWords, part, static_cast<int>(kFootages.size()), claimed,
                                             pureQuintCents(layer.transpose)))
                            .first;
            }
            cut = found->second;
            // The periods the loop holds at the sample's own pitch: a footage's transpose aside,
            // its loop holds no whole number of the periods it sounds at.
            const int periods = cut.periods > 0 ? cut.periods : wholeLoopPeriods(sample, root, ownTuning, reading);
            cents = cut.periods > 0 ? 1200.0 * std::log2(claimed * cut.loopLength
                                                         / (cut.periods * std::max(1, sample.getSampleRate())))
                                    : loopExactCorrection(sample, root, ownTuning, reading);
            // The partial a footage's fundamental sounds over the unison's: its octaves aside, 3
            // for a quint, 5 for a tierce; another interval's partials meet none of the unison's.
            const int interval = ((layer.transpose % 12) + 12) % 12;
            const int harmonic = interval == 0 ? 1 : interval == 7 ? 3 : interval == 4 ? 5 : 0;
            if (periods > 0 && harmonic > 0)
            {
                inPhase = { periods, harmonic, generators.getGenerator(kStartOffset).m_amount, 0.0 };
                // A register voiced round by its own low-pass (the flute from the principal's
                // pipes) has it voiced into its copy's partials, as they sound at the zone's
                // middle key: the filter would lag them against the same partials of the
                // registers drawn with it, and hollow out those above its cutoff.
                if (const int cutoff = generators.getGenerator(kFilterCutoff).m_amount; cutoff < kOpenFilter)
                {
                    const double cutoffHz = 8.176 * std::pow(2.0, cutoff / 1200.0);
                    inPhase.lowPass = cutoffHz / (440.0 * std::pow(2.0, (playedKey(lowKey, highKey) + layer.transpose - 69) / 12.0));
                    generators.setGenerator(cXGenerator(kFilterCutoff, kOpenFilter));
                }
            }
            // The copy holds the loop the note is tuned by, word for word: a zone's own loop
            // offsets would lengthen or shorten it by their words (a bank that moves every loop
            // one word back plays each such zone a few cents off, and its octaves beat).
            if (cut.loopLength > 0 || inPhase.periods > 0)
                for (const int id : { kLoopStartOffset, kLoopEndOffset })
                    if (generators.getGenerator(id).m_amount != 0) // a zone without one writes none
                        generators.setGenerator(cXGenerator(id, 0));
        }
        int rate = zone.getSample()->getSampleRate();
        if (layer.component == kOrganStopComponent)
        {
            cents += pureQuintCents(layer.transpose);
            rate = exactRate(std::max(1, rate), cents);
        }
        if (cents != 0.0)
            retune(generators, cents);

        // A pipe speaks at one pitch and one strength: a General MIDI organ's slow pitch and
        // level wobble would drift each register against the others drawn with it (one sample
        // at two tunings), and the held chord would swell and fade as they beat.
        if (layer.component == kOrganStopComponent)
            for (const int id : { kModLfoToFilter, kModLfoToPitch, kVibLfoToPitch, kModLfoToVolume })
                generators.setGenerator(cXGenerator(id, 0));

        sf2::Zone& out = instrument.zones.emplace_back();
        out.keyRange(lowKey, highKey).velRange(lowVelocity, highVelocity);
        for (const cXGenerator& generator : generators)
            if (generator.m_id != kComponentType && generator.m_id != kPluginType && generator.m_id != kPluginSub)
                writeGenerator(out, generator.m_id, generator.m_amount);
        out.gen(sf2::ComponentType, layer.component);
        // Two periods of the sample's own fundamental, as the zone's root and tuning (less the
        // layer's transpose, which leaves the sample's pitch as it was) tell it; an unpitched
        // sample's offset is read over the longest window.
        const int sampleRoot = rootOverride >= 0 ? rootOverride : zone.getSample()->getRootKey();
        const double fundamental =
            claimedPitch(*zone.getSample(), sampleRoot, zoneTuning(generators) - layer.transpose * 100.0);
        const double periods = 2.0 * std::max(1, zone.getSample()->getSampleRate()) / fundamental;
        const int offsetWindow = static_cast<int>(
            sampleRoot > 127 ? kLongestOffsetWindow : std::clamp(periods, 16.0, static_cast<double>(kLongestOffsetWindow)));
        out.sample(copySample(*zone.getSample(), offsetWindow, cut, inPhase, rate));
        addModulators(out);
        ++copied;
    });
    if (copied == 0)
    {
        error = "program " + std::to_string(layer.gmProgram) + " of the General MIDI bank has no playable zone";
        return false;
    }
    return true;
}

void DemoBank::addNoise(const demo::Layer& layer, sf2::Instrument& instrument)
{
    auto found = m_noiseSamples.find(layer.noise);
    if (found == m_noiseSamples.end())
    {
        const std::vector<float> data = demo::makeNoise(layer.noise);
        // One-shots never loop, but the file wants a loop inside the sample: the silent tail.
        const uint32_t end = static_cast<uint32_t>(data.size());
        const int index = m_writer.addSample("Noise " + std::to_string(static_cast<int>(layer.noise)), data,
                                             demo::kNoiseRate, end - kTailLoopWords, end, 60);
        found = m_noiseSamples.emplace(layer.noise, index).first;
    }
    // One zone per octave, each rooted in its middle, so a noise never moves more than half an
    // octave from its own pitch; a noise of one key plays unshifted there.
    auto addZone = [&](int lowKey, int highKey, int rootKey, double cents) {
        cXGeneratorList generators;
        generators.setGenerator(cXGenerator(kRelease, kNoiseReleaseTimecents));
        applyLayer(generators, layer, m_toneMove);
        if (cents != 0.0)
            retune(generators, cents);
        sf2::Zone& out = instrument.zones.emplace_back();
        out.keyRange(lowKey, highKey);
        for (const cXGenerator& generator : generators)
            writeGenerator(out, generator.m_id, generator.m_amount);
        out.gen(sf2::OverridingRootKey, rootKey).gen(sf2::ComponentType, layer.component).sample(found->second);
        addModulators(out);
    };
    if (layer.fixedKey >= 0)
    {
        addZone(layer.fixedKey, layer.fixedKey, layer.fixedKey, 0.0);
        return;
    }
    if (layer.centsPerKey != 0)
    {
        // A zone per key, each unshifted at its key and then tuned by its distance from key 60.
        for (int key = 0; key < 128; ++key)
            addZone(key, key, key, static_cast<double>((key - 60) * layer.centsPerKey));
        return;
    }
    for (int low = 0; low < 128; low += 12)
        addZone(low, std::min(127, low + 11), low + 6, 0.0);
}

void DemoBank::addWheel(const demo::Layer& layer, sf2::Instrument& instrument)
{
    if (m_wheelSample < 0)
    {
        const std::vector<float> data = demo::makeWheel();
        m_wheelSample = m_writer.addSample("Tone Wheel", data, demo::kWheelRate, 0, static_cast<uint32_t>(data.size()),
                                           demo::kWheelRootKey);
    }
    // One looped zone over the keyboard: the organ asks it for every wheel's note. The wheels
    // start and stop with the contacts, so the envelope only softens the edges.
    cXGeneratorList generators;
    generators.setGenerator(cXGenerator(kRelease, kWheelReleaseTimecents));
    applyLayer(generators, layer, m_toneMove);
    sf2::Zone& out = instrument.zones.emplace_back();
    out.keyRange(0, 127);
    for (const cXGenerator& generator : generators)
        writeGenerator(out, generator.m_id, generator.m_amount);
    out.gen(sf2::SampleModes, 1).gen(sf2::ComponentType, layer.component).sample(m_wheelSample);
    addModulators(out);
}

int DemoBank::placeInstrument(sf2::Instrument instrument)
{
    shareGenerators(instrument);
    const auto [placed, isNew] = m_placedInstruments.emplace(recordsOf(instrument), -1);
    if (!isNew)
        return placed->second;
    placed->second = m_writer.addInstrument(instrument.name);
    for (sf2::Zone& zone : instrument.zones)
        m_writer.instrumentZone(placed->second) = std::move(zone);
    return placed->second;
}

double DemoBank::sampleLevel(const std::vector<demo::Layer>& layers) const
{
    constexpr int kKeys[] = { 48, 60, 72 };
    constexpr int kVelocity = 80;
    constexpr double kSeconds = 0.5;
    double power = 0.0;
    for (const demo::Layer& layer : layers)
    {
        if (layer.gmProgram < 0 || layer.component == kOrganStopComponent || layer.noise != demo::Noise::None)
            continue;
        const cXPreset* source = m_gm.findPreset(cXProgram(layer.gmProgram, 0, m_gm.getFontIndex()));
        if (source == nullptr)
            continue;
        forEachPlayedZone(*source, [&](const cXInstrumentZone& zone, cXGeneratorList& generators, int lowKey,
                                       int highKey, int lowVelocity, int highVelocity) {
            const cXSample* sample = zone.getSample();
            if (kVelocity < lowVelocity || kVelocity > highVelocity)
                return;
            const double gain = std::pow(10.0, -generators.getGenerator(kAttenuation).m_amount / 200.0);
            const int rootOverride = generators.getGenerator(kRootKey).m_amount;
            const int rootKey = rootOverride >= 0 ? rootOverride : sample->getRootKey();
            const int16_t* words = sample->getData()->getWords() + sample->getStart();
            const int length = sample->getEnd();
            const int loopStart = std::clamp(sample->getLoopStart(), 0, length);
            const int loopEnd = std::clamp(sample->getLoopEnd(), 0, length);
            for (const int key : kKeys)
            {
                if (key < lowKey || key > highKey)
                    continue;
                const double speed = std::pow(2.0, (key - rootKey + zoneTuning(generators) / 100.0) / 12.0);
                const size_t heard = static_cast<size_t>(kSeconds * speed * std::max(1, sample->getSampleRate()));
                double sum = 0.0;
                size_t counted = 0;
                for (int i = 0; counted < heard;)
                {
                    if (loopEnd - loopStart >= 2 && i >= loopEnd)
                        i = loopStart;
                    const double word = i < length ? words[i] / 32768.0 : 0.0;
                    sum += word * word;
                    ++counted;
                    ++i;
                }
                if (counted > 0)
                    power += gain * gain * sum / static_cast<double>(counted) / std::size(kKeys);
            }
        });
    }
    return power > 0.0 ? 10.0 * std::log10(power) : 0.0;
}

void DemoBank::note(const std::string& line)
{
    if (std::find(m_exceptions.begin(), m_exceptions.end(), line) == m_exceptions.end())
        m_exceptions.push_back(line);
}

void DemoBank::addModulators(sf2::Zone& zone) const
{
    for (const sf2::Modulator& modulator : m_modulators)
        zone.mod(modulator);
}

double DemoBank::tuningCorrection(const cXSample& sample, int rootKey, double tuneCents, int playedKey,
                                  bool stretched)
{
    const auto key = std::make_tuple(&sample, rootKey, std::lround(tuneCents * 100.0), playedKey, stretched);
    auto found = m_corrections.find(key);
    if (found != m_corrections.end())
        return found->second;

    // The part a held note sounds: the loop over and over, or for a sample without one what
    // follows its attack. A held note is tuned by it; the attack (its first half second, up to
    // the loop's end and on into the loop) is read too and checked against it.
    const int16_t* words = sample.getData()->getWords() + sample.getStart();
    const int length = sample.getEnd();
    const int loopStart = std::clamp(sample.getLoopStart(), 0, length);
    const int loopEnd = std::clamp(sample.getLoopEnd(), 0, length);
    const int rate = std::max(1, sample.getSampleRate());
    const double speed = std::pow(2.0, (playedKey - rootKey + tuneCents / 100.0) / 12.0);
    // At least a few thousand samples, so zones played far below their root still show a pitch.
    constexpr size_t kShortest = 4096;
    const bool looped = loopEnd - loopStart >= 2;
    auto heardFrom = [&](size_t from, size_t heard) {
        std::vector<float> sound;
        sound.reserve(heard);
        for (int i = static_cast<int>(from); i < (looped ? loopEnd : length) && sound.size() < heard; ++i)
            sound.push_back(words[i] / 32768.0f);
        while (looped && sound.size() < heard)
            for (int i = loopStart; i < loopEnd && sound.size() < heard; ++i)
                sound.push_back(words[i] / 32768.0f);
        return sound;
    };
    const size_t attackFrom = static_cast<size_t>(0.1 * speed * rate);
    const std::vector<float> attack =
        heardFrom(attackFrom, std::max(static_cast<size_t>(0.5 * speed * rate), kShortest));
    const size_t afterAttack = static_cast<size_t>(0.4 * speed * rate);
    const bool heldPartLong = looped || static_cast<size_t>(length) >= afterAttack + kShortest;
    std::vector<float> sound = looped ? heardFrom(static_cast<size_t>(loopStart),
                                                  std::max(static_cast<size_t>(0.5 * speed * rate), kShortest))
                               : heldPartLong ? heardFrom(afterAttack, static_cast<size_t>(length) - afterAttack)
                                              : attack;
    const size_t start = 0;

    // The pitch the zone takes the sample to have: the root key's, less the sample's own
    // correction and the zone's tuning.
    const double claimed = claimedPitch(sample, rootKey, tuneCents);
    const double measured = demo::measurePitch(sound.data(), sound.size(), rate, claimed);
    // A period of fewer samples than this is too short to read right (see below).
    constexpr double kShortestPeriod = 16.0;
    double cents = measured > 0.0 ? 1200.0 * std::log2(claimed / measured) : 0.0;
    // The held note as a listener hears it, from its first second on for a second and a half
    // (the loop over and over where it comes sooner), is read by both measures: the period the
    // partials share (the autocorrelation) and the centre of the fundamental's own partial.
    // Where the partials stretch (a struck string's or bar's upper partials lie sharp of whole
    // multiples of the fundamental) the period follows the strong upper ones, up to 25 cents
    // sharp of the fundamental, and the note is tuned by its fundamental. Elsewhere the two
    // agree but where the pitch moves within the loop or the players of an ensemble part, and
    // the note is tuned between them.
    if (rate / claimed >= kShortestPeriod)
    {
        size_t from = static_cast<size_t>(1.0 * speed * rate);
        if (looped && from >= static_cast<size_t>(loopEnd))
            from = static_cast<size_t>(loopStart) + (from - static_cast<size_t>(loopStart)) % static_cast<size_t>(loopEnd - loopStart);
        // (No more than 400 periods: enough for the partial to stand alone, at any key.)
        const size_t heldCount = static_cast<size_t>(std::min(1.5 * speed * rate, 400.0 * rate / claimed));
        const bool heard = looped || static_cast<size_t>(length) >= from + std::max(heldCount / 2, kShortest);
        const std::vector<float> held = heard ? heardFrom(from, heldCount) : sound;
        const double periodHz = demo::measurePitch(held.data(), held.size(), rate, claimed);
        double centre = periodHz > 0.0 ? periodHz : measured > 0.0 ? measured : claimed;
        double power = 0.0;
        for (int pass = 0; pass < 2 && centre > 0.0; ++pass)
        {
            const double before = centre;
            centre = demo::partialCentre(held.data(), held.size(), rate, centre, &power);
            if (centre > 0.0 && std::abs(1200.0 * std::log2(centre / before)) < 1.0)
                break;
        }
        // A fundamental well under the partial above it (a harpsichord's bass strings, plucked
        // near their end, hardly sound theirs) reads the noise around it: the period holds.
        constexpr double kWeakest = 0.1; // 10 dB
        double secondPower = 0.0;
        if (centre > 0.0)
            demo::partialCentre(held.data(), held.size(), rate, 2.0 * centre, &secondPower);
        constexpr double kFarthestCents = 40.0;
        const bool centreRead = centre > 0.0 && power >= kWeakest * secondPower
                                && std::abs(1200.0 * std::log2(claimed / centre)) < kFarthestCents;
        const bool periodRead = periodHz > 0.0 && std::abs(1200.0 * std::log2(claimed / periodHz)) < kFarthestCents;
        if (centreRead && (stretched || !periodRead))
            cents = 1200.0 * std::log2(claimed / centre);
        else if (centreRead)
            cents = 1200.0 * std::log2(claimed / std::sqrt(centre * periodHz));
        else if (periodRead)
            cents = 1200.0 * std::log2(claimed / periodHz);
    }

    // A sample rooted far above its keys claims a period of a few samples, too short to read
    // right (the warm pad's top one, at 22050 Hz, claims key 112 for keys 93 to 99: it read 113
    // cents sharp and sounded a semitone flat once mended by that). It is read again as the
    // played key takes it at 48 kHz, as far as three semitones off; where the two readings part
    // by half a semitone or more, the played one holds.
    constexpr double kGrossCents = 50.0;
    if (rate / claimed < kShortestPeriod)
    {
        constexpr double kPlayRate = 48000.0;
        constexpr double kReachCents = 300.0;
        const double step = speed * rate / kPlayRate;
        std::vector<float> played;
        for (double position = static_cast<double>(start); position + 1.0 < static_cast<double>(sound.size());
             position += step)
        {
            const size_t at = static_cast<size_t>(position);
            played.push_back(sound[at] + (sound[at + 1] - sound[at]) * static_cast<float>(position - at));
        }
        const double playedHz =
            demo::measurePitch(played.data(), played.size(), kPlayRate, claimed * speed, kReachCents);
        const double playedCents = playedHz > 0.0 ? 1200.0 * std::log2(claimed * speed / playedHz) : 0.0;
        if (playedHz > 0.0 && std::abs(playedCents - cents) >= kGrossCents)
            cents = playedCents;
    }
    // An attack that parts from the held pitch by more than a listener lets pass is kept as the
    // sample has it (bending it would take the pitch away from the held note), and listed.
    constexpr double kAttackCents = 5.0;
    const double attackHz = demo::measurePitch(attack.data(), attack.size(), rate, claimed);
    if (measured > 0.0 && attackHz > 0.0 && std::abs(1200.0 * std::log2(attackHz / measured)) > kAttackCents)
        note(m_tone + ": sample \"" + sample.getName() + "\" at key " + std::to_string(playedKey) + ": its attack reads "
             + cents1(1200.0 * std::log2(attackHz / measured)) + " cents from its held part, which it is tuned by");
    m_corrections.emplace(key, cents);
    return cents;
}

int DemoBank::copySample(const cXSample& sample, int offsetWindow, const PipeCut& cut, const InPhase& inPhase,
                         int rate)
{
    const auto key = std::make_tuple(&sample, cut.loopStart, cut.loopLength, offsetWindow, inPhase.periods,
                                     inPhase.harmonic, inPhase.startWord, inPhase.lowPass, rate);
    auto found = m_copiedSamples.find(key);
    if (found != m_copiedSamples.end())
        return found->second;
    sf2::Sample copy;
    copy.name = sample.getName().substr(0, 20);
    const int16_t* words = sample.getData()->getWords() + sample.getStart();
    copy.data.assign(words, words + sample.getEnd());
    copy.loopStart = static_cast<uint32_t>(std::clamp(sample.getLoopStart(), 0, sample.getEnd()));
    copy.loopEnd = static_cast<uint32_t>(std::clamp(sample.getLoopEnd(), 0, sample.getEnd()));
    if (cut.loopLength > 0)
    {
        std::vector<int16_t>& data = copy.data;
        auto fadeInto = [&](int into, int from, int count) {
            for (int i = 0; i < count; ++i)
            {
                const double share = (i + 1.0) / (count + 1.0);
                int16_t& word = data[static_cast<size_t>(into + i)];
                word = static_cast<int16_t>(
                    std::lround((1.0 - share) * word + share * data[static_cast<size_t>(from + i)]));
            }
        };
        // The words before the loop's end turn into those that ran into its start, so the loop
        // runs on round its seam as the sound ran on into its start.
        const int seam = std::min({ cut.loopStart, cut.loopLength / 2, 256 });
        if (cut.loopStart + cut.loopLength < static_cast<int>(copy.loopEnd)
            || cut.loopStart != static_cast<int>(copy.loopStart))
            fadeInto(cut.loopStart + cut.loopLength - seam, cut.loopStart - seam, seam);
        // The speech runs into the words before the loop, cross-faded, and what lies between goes.
        constexpr int kFade = 512;
        if (cut.keep < cut.loopStart)
            fadeInto(cut.keep - kFade, cut.loopStart - kFade, kFade);
        // After the loop, as much of its start as a voice reads past its end.
        constexpr int kAfter = 64;
        std::vector<int16_t> kept(data.begin(), data.begin() + cut.keep);
        kept.insert(kept.end(), data.begin() + cut.loopStart, data.begin() + cut.loopStart + cut.loopLength);
        for (int i = 0; i < kAfter; ++i)
            kept.push_back(kept[static_cast<size_t>(cut.keep + i % cut.loopLength)]);
        data = std::move(kept);
        copy.loopStart = static_cast<uint32_t>(cut.keep);
        copy.loopEnd = static_cast<uint32_t>(cut.keep + cut.loopLength);
    }
    if (copy.loopStart >= copy.loopEnd && copy.data.size() > kTailLoopWords)
    {
        copy.loopEnd = static_cast<uint32_t>(copy.data.size());
        copy.loopStart = copy.loopEnd - kTailLoopWords;
    }
    if (inPhase.periods > 0 && copy.loopEnd > copy.loopStart && !setPartialPhases(copy, inPhase))
        note(m_tone + ": sample \"" + sample.getName() + "\": its loop keeps the recording's phases (in the organ's it "
             + "would peak over full scale, or it is too short), so a register drawn with it may take from a partial");
    removeLoopOffset(copy, offsetWindow);
    copy.sampleRate = static_cast<uint32_t>(rate);
    copy.rootKey = sample.getRootKey();
    copy.correction = sample.getFineCorrection();
    // Every zone carries its own pan, so the copies play as mono samples.
    copy.type = 1;
    copy.link = 0;
    const int index = m_writer.addSample(copy);
    m_copiedSamples.emplace(key, index);
    return index;
}

void DemoBank::addTransistorWave(const demo::Layer& layer, sf2::Instrument& instrument)
{
    if (m_transistorSamples.empty())
        for (demo::LoopedWave& wave : demo::makeTransistorWaves())
        {
            const int index = m_writer.addSample("Transistor " + std::to_string(wave.rootKey), wave.data,
                                                 demo::kWheelRate, 0, static_cast<uint32_t>(wave.data.size()),
                                                 wave.rootKey);
            m_transistorSamples.push_back({ index, wave.lowKey, wave.highKey });
        }
    // Looped like the wheels: the oscillators start and stop with their contacts.
    for (const TransistorZone& zone : m_transistorSamples)
    {
        cXGeneratorList generators;
        generators.setGenerator(cXGenerator(kRelease, kWheelReleaseTimecents));
        applyLayer(generators, layer, m_toneMove);
        sf2::Zone& out = instrument.zones.emplace_back();
        out.keyRange(zone.lowKey, zone.highKey);
        for (const cXGenerator& generator : generators)
            writeGenerator(out, generator.m_id, generator.m_amount);
        out.gen(sf2::SampleModes, 1).gen(sf2::ComponentType, layer.component).sample(zone.sample);
    }
}
