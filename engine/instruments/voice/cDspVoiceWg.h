#pragma once

#include "core/runtime/EngineConfig.h"
#include "instruments/voice/cDspVoiceBiquad.h"
#include "instruments/voice/cDspVoiceEnvADSR.h"
#include "instruments/voice/cDspVoiceIntp.h"
#include "instruments/voice/cDspVoiceKernels.h"
#include "instruments/voice/cDspVoiceLfo.h"
#include "instruments/voice/cDspVoiceModEnvADSR.h"
#include "instruments/voice/cDspVoicePortEnvADSR.h"
#include "instruments/voice/cDspVoiceTables.h"

#include <cstdint>

// Gain smoothing time of every sample voice, in seconds; voices pick up a change at their next
// block.
inline float g_voiceGainTime = 0.05f;

// The bank sample a voice plays. Indices are relative to `m_offset`; ends are one past the last
// point. `m_dataLength` is the number of points readable in `m_data` (and `m_lowBytes`) from
// index 0: the voice never reads outside it, and refuses a note whose sample lies outside it.
class cDspVoiceSample
{
public:
    virtual ~cDspVoiceSample() = default;

    const int16_t* m_data = nullptr;
    const uint8_t* m_lowBytes = nullptr;
    uint32_t m_dataLength = 0;
    uint32_t m_offset = 0;
    uint32_t m_start = 0;
    uint32_t m_end = 0;
    uint32_t m_loopStart = 0;
    uint32_t m_loopEnd = 0;
    int32_t m_rate = 48000;
    bool m_loop = false;
    int32_t m_loopMode = 0; // 0: loop for the whole note; 1: loop until the release
};

// Read position and increment, 32.32 fixed point.
class cDspVoicePhase
{
public:
    virtual ~cDspVoicePhase() = default;

    uint64_t m_position = 0;
    uint64_t m_increment = uint64_t(1) << 32;
};

// Signal generator of one sample voice: reads the sample at a variable pitch, interpolates it
// (four-point cubic or eight-point windowed sinc), filters it and adds it, with envelope, LFO
// and pan gains, into two or three mixer lines. Control values change once per block.
class cDspVoiceWg
{
public:
    // Points per output sample beyond which the read increment is held (16 octaves up).
    static constexpr double kMaxIncrement = 65536.0;

    cDspVoiceWg() noexcept;
    virtual ~cDspVoiceWg() = default;

    cDspVoiceWg(const cDspVoiceWg&) = delete;
    cDspVoiceWg& operator=(const cDspVoiceWg&) = delete;

    void setGain(float gain) noexcept { m_gain = gain * kPointScale; }
    void setLevelScale(float scale) noexcept { m_levelScale = scale * kPointScale; }
    void setLeftGain(float gain) noexcept { m_leftGain = gain; }
    void setRightGain(float gain) noexcept { m_rightGain = gain; }
    void setThirdLineGain(float gain) noexcept { m_thirdGain = gain; }
    void setStartDelay(float seconds) noexcept;
    void setFilter(int32_t type, float cutoffCents, float q, float gainDb) noexcept
    {
        m_filterType = type;
        m_cutoff = cutoffCents;
        m_q = q;
        m_filterGain = gainDb;
    }
    void setModEnvToFilter(float cents) noexcept { m_modEnvToFilter = cents; }
    void setModLfoToFilter(float cents) noexcept { m_modLfoToFilter = cents; }
    void setModLfoToVolume(float centibels) noexcept { m_modLfoToVolume = centibels; }
    void setPitchIncrement(double increment) noexcept { m_pitchIncrement = increment; }
    // The engine rate this voice was built at: the process-wide rate may since have been set by
    // an instance at another rate.
    float getEngineRate() const noexcept { return m_engineRate; }
    void setModLfoToPitch(float cents) noexcept { m_modLfoToPitch = cents; }
    void setVibLfoToPitch(float cents) noexcept { m_vibLfoToPitch = cents; }
    void setModEnvToPitch(float cents) noexcept { m_modEnvToPitch = cents; }
    void setPortamentoDepth(float cents) noexcept { m_portamentoDepth = cents; }

    void noteOn() noexcept;
    void noteOff() noexcept;

    // Add count samples into the lines: four-point interpolation with a third line, eight-point
    // without.
    void renderThreeLines(float* left, float* right, float* third, uint32_t count) noexcept;
    void renderTwoLines(float* left, float* right, uint32_t count) noexcept;

    // While m_mayDefer is set, a whole block whose filter must run in its transposed form stops
    // before the filter: its samples wait in the voice (isDeferred) until filterDeferred has run
    // the waiting voices' filters side by side, and finishDeferred mixes them into the lines and
    // follows the level. Each voice's arithmetic is the one it would make alone.
    bool isDeferred() const noexcept { return m_deferred; }
    static void filterDeferred(cDspVoiceWg* const* voices, int count) noexcept;
    void finishDeferred() noexcept;
    bool m_mayDefer = false;

    cDspVoiceSample m_sample;
    bool m_loopWrapped = false;
    bool m_sampleEnded = false;
    bool m_looping = false;
    float m_leftRamp = 0.0f, m_rightRamp = 0.0f, m_thirdRamp = 0.0f;
    float m_leftGain = 1.0f, m_rightGain = 1.0f, m_thirdGain = 1.0f;
    float m_gain = 0.0f;
    float m_levelScale = 0.0f;
    float m_gate = 1.0f;
    bool m_trackLevel = true;
    int32_t m_delayCount = 0;
    int32_t m_startDelay = 0;
    int32_t m_filterType = cDspVoiceBiquad::kLowPass;
    float m_cutoff = 13824.0f;
    float m_q = 0.707f;
    float m_filterGain = 0.0f;
    float m_modEnvToFilter = 0.0f;
    float m_modLfoToFilter = 0.0f;
    float m_lastCutoff = -1000.0f;
    float m_modLfoToVolume = 0.0f;
    double m_pitchIncrement = 1.0;
    float m_modLfoToPitch = 0.0f;
    float m_vibLfoToPitch = 0.0f;
    float m_modEnvToPitch = 0.0f;
    float m_portamentoDepth = 0.0f;
    bool m_filterReset = true;
    float m_gainTime = 0.05f;
    float m_level = 1.0f;
    // Last position read with all four (eight) points direct; signed so that a sample shorter
    // than the interpolation span gives a limit below every position instead of wrapping.
    int64_t m_cubicLimit = -1;
    int64_t m_sincLimit = -1;
    uint32_t m_firstIndex = 0;
    uint32_t m_beforeStart[3] = {0, 0, 0};
    uint32_t m_afterEnd[4] = {0, 0, 0, 0};
    cDspVoicePhase m_phase;
    cDspVoiceBiquad m_filter;
    cDspVoiceEnvADSR m_ampEnv;
    cDspVoiceModEnvADSR m_modEnv;
    cDspVoicePortEnvADSR m_portEnv;
    cDspVoiceLfo m_modLfo;
    cDspVoiceLfo m_vibLfo;
    cDspVoiceIntp m_levelSmoother;
    cDspVoiceIntp m_gainSmoother;
    // The block kernels the render uses (the CPU's best set); null renders one sample at a time.
    const cDspVoiceKernels* m_kernels;

private:
    static constexpr float kPointScale = 1.0f / 8388608.0f; // 2^-23: 24-bit points to full scale

    bool checkSampleGeometry() noexcept;
    // The first wrap into the loop: from then on the points before the loop start are its last.
    void enterLoop() noexcept;
    void makeSeam() noexcept;
    // The filter's poles keep clear of the unit circle, so it may run in a reordered form.
    bool filterWellConditioned() const noexcept;
    void setReadableEnd(uint32_t lastPoint) noexcept;
    template <bool kSinc, bool kThird>
    void renderLines(float* left, float* right, float* third, uint32_t count) noexcept;
    template <bool kSinc, typename Direct, typename Single>
    int32_t walk(int32_t n, Direct&& direct, Single&& single) noexcept;
    template <bool kSinc, bool kThird>
    float renderBlock(float* left, float* right, float* third, int32_t n, float* ramps, const float* steps,
                      int32_t& produced) noexcept;

    const cDspVoiceTables* m_tables;
    // The cents and the note's increment the read increment was last made from.
    static constexpr int32_t kNoCents = 0x7FFFFFFF;
    int32_t m_incrementCents = kNoCents;
    double m_incrementBase = 0.0;
    // The loop's seam as one run of points, the loop's last eight and then its first eight, so
    // that the samples whose points straddle the loop end are read by the block kernels like
    // any others instead of one at a time with substitutes. Made at the note's start for loops
    // of kSeamPoints points and more.
    static constexpr uint32_t kSeamPoints = 16;
    bool m_seamReady = false;
    int16_t m_seam[kSeamPoints] = {};
    uint8_t m_seamLow[kSeamPoints] = {};
    int64_t m_lastPoint = -1; // L: the last point before the loop end or the sample end
    float m_mapMaxCutoff = 13600.0f; // cents: the highest cutoff the reordered filter forms take
    float m_engineRate = g_engineSampleRate;
    // The settings the filter's targets were last made from.
    int32_t m_setIndex = -1;
    int32_t m_setType = -1;
    float m_setQ = 0.0f;
    float m_setGain = 0.0f;
    // The settled filter as a four-sample map, and the coefficients it was made for.
    cDspVoiceKernels::FilterBlock m_filterBlock {};
    float m_blockB0 = 0.0f, m_blockB1 = 0.0f, m_blockB2 = 0.0f, m_blockA1 = 0.0f, m_blockA2 = -1.0f;
    // A deferred block: its samples, where they go and with which gains, and its envelope gain.
    void followLevel(float envGain, float peak) noexcept;
    bool m_deferred = false;
    bool m_deferThird = false;
    uint32_t m_deferCount = 0;
    float m_deferEnvGain = 0.0f;
    float* m_deferLines[3] = {};
    float m_deferRamps[3] = {};
    float m_deferSteps[3] = {};
    alignas(32) float m_deferX[kEngineBlockSize] = {};
};
