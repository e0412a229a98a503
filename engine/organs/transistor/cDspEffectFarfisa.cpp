/*
 * Renders the transistor organ's tab filters. Each of eight filter chains takes its own input
 * line, and a pedal line passes through four first-order filters. Their sum goes through a shared
 * output stage for vibrato, cabinet, rotary, amp and expression. Tab and pedal parameters switch
 * chains and ramps, and a rest counter lets silent blocks be skipped. At construction each voice's
 * line weights come from a shared level measurement, so every chain sounds each key at middle C's
 * level.
 */
#include "organs/transistor/cDspEffectFarfisa.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <mutex>

#include "core/mixer/cBlockBuffer.h"
#include "core/mixer/cDspMixerBuffer.h"
#include "core/runtime/EngineConfig.h"
#include "core/runtime/cLog.h"

namespace
{
using Stage = cDspTabFilter::Stage;
constexpr unsigned kLp = 1;
constexpr unsigned kHp = 2;
constexpr unsigned kPeak = 6;
constexpr unsigned kShelf = 8;
// Gain of the filtered pedal in the mix, on top of its mode and switch ramps.
constexpr float kPedalMix = 1.74f;
constexpr float kSpeakerLevel = 0.708f;

// The footage groups a chain listens to.
constexpr unsigned kGroup16 = 1, kGroup8 = 2, kGroup4 = 4, kGroup223 = 8, kManuals = kGroup16 | kGroup8 | kGroup4;

struct ChainSpec
{
    Stage biquads[cDspTabFilter::kMaxStages];
    Stage firstOrders[cDspTabFilter::kMaxStages];
    float mix;
    // Footage groups whose voice output feeds this chain.
    unsigned groups;
};

// In chain order: 16' bass, 16' strings, 8' flute, 8' oboe, 8' trumpet, 8'/4' strings, 4'
// flute, 2 2/3'.
const ChainSpec kChains[] = {
    { { { kHp, 35, 0.707f, 0 } }, { { kLp, 146 }, { kLp, 166 } }, 1.0f, kGroup16 },
    { { { kPeak, 595, 6.0f, -29 }, { kPeak, 2950, 4.5f, -16 }, { kShelf, 630, 1.9f, 11 } },
      { { kLp, 2800 }, { kLp, 120 }, { kHp, 30 } },
      0.94f,
      kManuals },
    { { { kLp, 240, 0.707f, 0 } }, { { kHp, 25 } }, 0.62f, kGroup8 },
    { { { kHp, 850, 2.6f, 0 } }, { { kLp, 160 }, { kLp, 5500 } }, 1.0f, kManuals },
    { { { kPeak, 800, 0.57f, -14 }, { kLp, 2300, 1.87f, 0 }, { kLp, 1250, 0.5f, 0 } }, { { kHp, 80 } }, 1.0f, kManuals },
    { { { kPeak, 1000, 0.7f, -15 }, { kShelf, 2200, 1.0f, 4 } }, { { kLp, 2000 }, { kHp, 120 } }, 0.3f, kManuals },
    { {}, { { kLp, 240 }, { kLp, 800 }, { kHp, 10 } }, 0.5f, kGroup4 },
    { { { kHp, 170, 0.707f, 0 }, { kLp, 950, 0.707f, 0 }, { kShelf, 800, 0.4f, 0 } }, {}, 0.302f, kGroup223 },
};

// Each chain sounds every oscillator at the level it gives middle C's.
constexpr int kScalingReference = 60 - cDspFarfisaVoiceFactory::kFirstNote;
// Samples a probe oscillator runs before its chains are read, and at least as many read.
constexpr int kSettleSamples = 2048;
constexpr int kReadSamples = 2048;

// in[] holds the chains' inputs first, with the pedal in the last slot.
static_assert(cDspEffectFarfisa::kPedalLine == cDspEffectFarfisa::kLineCount - 1, "the pedal takes the last line");

// Pedal chain rows: soft, sharp.
const Stage kPedalRows[2][4] = {
    { { kLp, 90 }, { kLp, 110 }, { kLp, 240 }, { kHp, 40 } },
    { { kLp, 1300 }, { kHp, 45 }, { kLp, 170 }, { kHp, 45 } },
};

int clampTo(int value, int low, int high) noexcept
{
    return value < low ? low : (value > high ? high : value);
}
}

// The pedal starts switched off and in soft mode; the line weights are set last, from the shared
// measurement.
cDspEffectFarfisa::cDspEffectFarfisa() : m_output(kSpeakerLevel)
{
    setName("Farfisa");
    for (int c = 0; c < kChainCount; ++c)
        m_chains[c].setup(kChains[c].biquads, kChains[c].firstOrders, kChains[c].mix);
    m_pedalSwitch.setTime(0.025f);
    m_pedalSwitch.setTarget(0.0f);
    m_pedalMode.setTime(0.025f);
    setPedalMode(false);
    scaleChains();
}

// A fixed filter falls away across six octaves of fundamentals: the flute's low-pass alone
// takes 40 dB from the top of the keyboard. So each tab is scaled key by key, as a rank's
// pipes are voiced: every oscillator is played once through each chain, and the chain's line
// takes that oscillator at the weight that brings its output to middle C's. A tab then holds
// its level across the keyboard and keeps its colour.
void cDspEffectFarfisa::measureChainLevels(ChainLevels& levels) noexcept
{
    for (int position = 0; position < cDspFarfisaVoiceFactory::kVoiceCount; ++position)
    {
        // A fresh probe voice and fresh chains for each position, so measuring leaves the module's
        // own filters untouched.
        cDspFarfisaVoice probe;
        cDspFarfisaVoiceFactory::configure(probe, position);
        probe.m_groupLevels[0] = 1.0f;
        probe.update();
        probe.reset();
        cDspTabFilter chains[kChainCount];
        for (int c = 0; c < kChainCount; ++c)
        {
            chains[c].setup(kChains[c].biquads, kChains[c].firstOrders, kChains[c].mix);
            chains[c].reset();
        }
        // Whole periods of the oscillator, so its level reads the same whatever its pitch.
        const int period = probe.m_periodSteps;
        // Rounded up to whole periods: a 300-sample period gives (2048 + 299) / 300 = 7 periods,
        // or 2100 samples.
        const int read = (kReadSamples + period - 1) / period * period;
        double power[kChainCount] = {};
        float block[kEngineBlockSize];
        float* lines[cDspFarfisaVoice::kLineCount] = { block };
        // Blocks run until settle plus read samples are covered; samples past that window are
        // filtered but not counted.
        for (int done = 0; done < kSettleSamples + read; done += kEngineBlockSize)
        {
            // renderBlock gets a cleared buffer for each block.
            std::fill(std::begin(block), std::end(block), 0.0f);
            probe.renderBlock(lines);
            for (int i = 0; i < kEngineBlockSize; ++i)
                for (int c = 0; c < kChainCount; ++c)
                {
                    const float y = chains[c].filter(block[i]);
                    if (done + i >= kSettleSamples && done + i < kSettleSamples + read)
                        power[c] += static_cast<double>(y) * y;
                }
        }
        for (int c = 0; c < kChainCount; ++c)
            levels[position][c] = static_cast<float>(std::sqrt(power[c] / read));
    }
}

// Runs where the module is built. The levels depend on the engine's rate alone, and measuring
// them takes over 10 ms, so every module built at one rate shares one measurement.
void cDspEffectFarfisa::scaleChains() noexcept
{
    static std::mutex mutex;
    static float measuredRate = 0.0f;
    static ChainLevels measured = {};
    ChainLevels levels;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        // measuredRate starts at 0, so the first module measures; a rate change measures again and
        // overwrites the shared levels.
        if (measuredRate != g_engineSampleRate)
        {
            measureChainLevels(measured);
            measuredRate = g_engineSampleRate;
        }
        // Copied under the lock, so another thread's new measurement cannot change the values
        // while the weights are built.
        std::memcpy(levels, measured, sizeof(ChainLevels));
    }
    for (int position = 0; position < cDspFarfisaVoiceFactory::kVoiceCount; ++position)
    {
        cDspFarfisaVoice& voice = m_voices.get(position);
        for (int c = 0; c < kChainCount; ++c)
        {
            const float level = levels[position][c];
            // The weight is middle C's level over this position's level: if a key reads 0.02
            // through a chain where middle C reads 0.1, its line takes 5×. A zero level gives
            // weight 0.
            const float weight = level > 0.0f ? levels[kScalingReference][c] / level : 0.0f;
            float weights[cDspFarfisaVoice::kGroupCount] = {};
            for (int g = 0; g < 4; ++g)
                weights[g] = (kChains[c].groups & (1u << g)) != 0 ? weight : 0.0f;
            voice.setLineWeights(c, weights);
        }
        // The pedal line takes only the fifth group, at unit weight.
        voice.setLineWeights(kPedalLine, { 0.0f, 0.0f, 0.0f, 0.0f, 1.0f });
    }
}

cDspEffectFarfisa::~cDspEffectFarfisa()
{
    cDspEffectFarfisa::giveBackLines();
}

void cDspEffectFarfisa::giveBackLines() noexcept
{
    // Both line sets go back, and the voices stop pointing at the pedal line.
    m_ownLines.giveBack(m_mixerLine);
    m_pedalLine.giveBack(m_mixerLine);
    for (int position = 0; position < cDspFarfisaVoiceFactory::kVoiceCount; ++position)
        m_voices.get(position).m_lastLine = -1;
    cDspEffect::giveBackLines();
}

void cDspEffectFarfisa::connectLines() noexcept
{
    // If the own lines cannot be taken, the pedal line is not taken either.
    if (!m_ownLines.take(m_mixerLine))
        return;
    m_pedalLine.take(m_mixerLine);
    setVoiceLine(m_ownLines.getBusLine(), 0);
    setInputLine(m_ownLines.getBusLine());
    for (int position = 0; position < cDspFarfisaVoiceFactory::kVoiceCount; ++position)
        m_voices.get(position).m_lastLine = m_pedalLine.getBusLine()[0];
}

const float* cDspEffectFarfisa::takePedalLine() noexcept
{
    const int line = m_pedalLine.getBusLine()[0];
    // Null means no pedal signal this block: no mixer buffer, no connected line, or no block.
    if (m_mixerBuffer == nullptr || line == -1)
        return nullptr;
    m_mixerBuffer->mixLine(line);
    cBlockBuffer* block = m_mixerBuffer->getLine(line);
    return block != nullptr ? block->takeData() : nullptr;
}

void cDspEffectFarfisa::reset() noexcept
{
    m_rest.wake();
    m_ownLines.clear(m_mixerBuffer);
    m_pedalLine.clear(m_mixerBuffer);
    for (cDspTabFilter& chain : m_chains)
        chain.reset();
    for (cDspFirstOrderFilter& filter : m_pedal)
        filter.reset();
    m_output.reset();
}

void cDspEffectFarfisa::setPedalMode(bool sharp) noexcept
{
    // Coefficients change at once; only the pedal gain glides, to 0.27 for sharp and 1 for soft.
    const Stage* row = kPedalRows[sharp ? 1 : 0];
    for (int i = 0; i < 4; ++i)
        m_pedal[i].setCoefficients(row[i].type, row[i].frequency, 0.0f);
    m_pedalMode.setTarget(sharp ? 0.27f : 1.0f);
}

void cDspEffectFarfisa::setTabSwitch(int tab, int value) noexcept
{
    if (tab < 0 || tab >= kTabCount)
        return;
    // Any positive value is on; zero and negative values are off.
    const int on = value > 0 ? 1 : 0;
    m_tabs[tab] = on;
    cLog& log = cLog::getInstance();
    static const char* const kNames[kTabCount] = { "m_bass16Switch",   "m_strings16Switch", "m_flute8Switch",
                                                   "m_oboe8Switch",    "m_trumpet8Switch",  "m_strings8Switch",
                                                   "m_flute4Switch",   "m_strings4Switch",  "m_223Switch",
                                                   "" };
    constexpr Chain kChainOf[kTabCount] = { kBass16, kStrings16, kFlute8, kOboe8,  kTrumpet8,
                                            kStrings8, kFlute4, kStrings8, k223, k223 };
    // Tab 9 changes the third biquad of the 2 2/3' chain, a shelf at 800: 0 dB gain when on, −12
    // dB when off.
    if (tab == 9)
    {
        m_chains[k223].setBiquad(2, { kShelf, 800.0f, 0.4f, on != 0 ? 0.0f : -12.0f });
        log.log(1, "m_223Filter setBrilliance: %d", on);
        return;
    }
    // The two strings tabs share one chain: it sounds while either is on.
    const bool chainOn = (tab == 5 || tab == 7) ? (m_tabs[5] != 0 || m_tabs[7] != 0) : on != 0;
    // Example: turning tab 5 off while tab 7 is on keeps the strings 8' chain sounding.
    m_chains[kChainOf[tab]].setSwitch(chainOn);
    log.log(1, "%s: %f", kNames[tab], chainOn ? 1.0 : 0.0);
}

void cDspEffectFarfisa::setPedalBassSwitch(int index, int value) noexcept
{
    if (index < 0 || index > 1)
        return;
    const int on = value > 0 ? 1 : 0;
    m_pedalStates[index] = on;
    cLog& log = cLog::getInstance();
    // Index 0 fades the pedal in or out through the switch ramp; index 1 picks sharp or soft
    // filtering.
    if (index == 0)
    {
        m_pedalSwitch.setTarget(on != 0 ? 1.0f : 0.0f);
        log.log(1, "m_pedalBassSwitch: %f", on != 0 ? 1.0 : 0.0);
    }
    else
    {
        setPedalMode(on != 0);
        log.log(1, "m_pedalBassFilter setSharpSoftMode: %d", on);
    }
}

void cDspEffectFarfisa::setEffectPrm(int id, int value) noexcept
{
    // Every call wakes the rest counter first, whatever the id.
    m_rest.wake();
    // Ids 1007..1016 are tabs 0..9, 1017 and 1018 are the two pedal switches, 1021..1031 are
    // cabinet settings 0..10, and 1036..1043 are amp settings 0..7. Expression and its floor are
    // clamped to 0..127. The sound-off id fades the output, and the keys-up id starts the
    // ring-out.
    if (id >= 1007 && id <= 1016)
        setTabSwitch(id - 1007, value);
    else if (id == 1017 || id == 1018)
        setPedalBassSwitch(id - 1017, value);
    else if (id == 1019)
        m_output.setVibratoOn(value);
    else if (id == 1020)
        m_output.setVibratoType(value);
    else if (id >= 1021 && id <= 1031)
        m_output.setCabinet(id - 1021, value);
    else if (id == 1032)
        m_output.setRotaryType(value);
    else if (id == 1033)
        m_output.setExpression(clampTo(value, 0, 127));
    else if (id == 1034)
        m_output.setExpressionFloor(clampTo(value, 0, 127));
    else if (id == 1035)
        m_output.setSendLevel(value);
    else if (id >= 1036 && id <= 1043)
        m_output.setAmp(id - 1036, value);
    else if (id == cDspTransistorOutput::kSoundOffId)
        m_output.fadeOut();
    else if (id == cDspTransistorOutput::kKeysUpId)
        m_rest.startRingOut();
}

void cDspEffectFarfisa::setFinished() noexcept
{
    // The fade-out is rendered: a resting module runs again to play it.
    m_rest.wake();
    cDspEffect::setFinished();
    // isFinished then also waits for the output's expression to fall below 0.005.
    m_finishedFlag = true;
    m_output.mute();
}

bool cDspEffectFarfisa::isFinished() const noexcept
{
    if (!m_finishedFlag || !(m_output.getExpressionValue() < 0.005f))
        return false;
    cLog::getInstance().log(1, "cDspEffectFarfisa Finished!!!");
    return true;
}

void cDspEffectFarfisa::render(cBlockBuffer** inputs, cBlockBuffer** outputs) noexcept
{
    // Used as the pedal input when takePedalLine gives nothing.
    static const float kSilence[kEngineBlockSize] = {};
    // The pedal line lies beyond the eight lines the engine watches for input, so a pedal note
    // wakes the module here.
    const float* pedal = takePedalLine();
    // Input counts as silent only when m_silentCount is nonzero and no pedal data came.
    const bool silentInput = m_silentCount != 0 && pedal == nullptr;
    if (m_rest.staysAtRest(silentInput))
    {
        onSkippedBlock();
        return;
    }
    const float* in[kLineCount];
    float* out[3];
    // If the block cannot be opened, nothing is rendered or counted.
    if (!cDspTransistorOutput::openBlock(inputs, kChainCount, in, outputs, out))
        return;
    in[kPedalLine] = pedal != nullptr ? pedal : kSilence;
    m_output.updateSpeed();
    float peak = 0.0f;
    for (int i = 0; i < kEngineBlockSize; ++i)
    {
        float mix = 0.0f;
        for (int c = 0; c < kChainCount; ++c)
            mix += m_chains[c].process(in[c][i]);
        // The pedal goes through all four filters in series.
        float p = in[kPedalLine][i];
        for (cDspFirstOrderFilter& filter : m_pedal)
            p = filter.process(p);
        // Both ramps tick once per sample, so a switch or mode change glides.
        mix += p * m_pedalMode.tick() * m_pedalSwitch.tick() * kPedalMix;
        // The output's peak feeds the rest counter.
        peak = std::max(peak, m_output.process(mix, out[0], out[1], out[2], i));
    }
    // When endBlock returns true, the chain and pedal filter states are cleared, so the next sound
    // starts from empty filters.
    if (m_output.endBlock())
    {
        for (cDspTabFilter& chain : m_chains)
            chain.clearSound();
        for (cDspFirstOrderFilter& filter : m_pedal)
            filter.clearState();
    }
    m_rest.count(silentInput, peak, isSteady(), m_sampleRate);
}
