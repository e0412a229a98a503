#include "instruments/voice/cDspVoiceWg.h"

#include "core/runtime/EngineConfig.h"
#include "instruments/voice/cDspVoiceKernels.h"

#include <cmath>
#include <cstddef>

namespace
{
// From this cutoff in cents (about 1.9 kHz), up to this share of the half rate and up to this Q
// the voice filter may run in a reordered form (a four-sample map when settled). Near the half
// rate the poles close in on -1 and the reordered forms lose precision as at low cutoffs.
constexpr float kMapMinCutoff = 9000.0f;
constexpr double kMapMaxShare = 0.94;
constexpr float kMapMaxQ = 2.5f;
constexpr double kFixedOne = 4294967296.0; // 2^32: one point in 32.32 fixed point

inline float readPoint(const int16_t* data, const uint8_t* low, uint32_t index) noexcept
{
    const int32_t word = static_cast<int32_t>(data[index]) * 256;
    return static_cast<float>(low != nullptr ? word + low[index] : word);
}

// Weighted sum of a span of points, summed as a tree so the adds do not form one long chain.
inline float dot4(const float* w, float p0, float p1, float p2, float p3) noexcept
{
    return (w[0] * p0 + w[1] * p1) + (w[2] * p2 + w[3] * p3);
}

template <int kTaps>
inline float weightedSum(const float* w, const float* p) noexcept
{
    if constexpr (kTaps == 4)
        return dot4(w, p[0], p[1], p[2], p[3]);
    else
        return dot4(w, p[0], p[1], p[2], p[3]) + dot4(w + 4, p[4], p[5], p[6], p[7]);
}

// Weighted sum of kTaps points read directly from `data` (and `low`).
template <int kTaps>
inline float interpolateDirect(const int16_t* data, const uint8_t* low, const float* w) noexcept
{
    float p[kTaps];
    if (low == nullptr)
    {
        for (int k = 0; k < kTaps; ++k)
            p[k] = static_cast<float>(data[k]);
        return weightedSum<kTaps>(w, p) * 256.0f;
    }
    for (int k = 0; k < kTaps; ++k)
        p[k] = static_cast<float>(static_cast<int32_t>(data[k]) * 256 + low[k]);
    return weightedSum<kTaps>(w, p);
}
}

bool cDspVoiceWg::filterWellConditioned() const noexcept
{
    return (m_lastCutoff >= kMapMinCutoff && m_lastCutoff <= m_mapMaxCutoff && m_q <= kMapMaxQ) ||
           m_filterType <= cDspVoiceBiquad::kPassThrough ||
           m_filterType > cDspVoiceBiquad::kHighShelf;
}

cDspVoiceWg::cDspVoiceWg() noexcept : m_kernels(&cDspVoiceKernels::best()), m_tables(&cDspVoiceTables::get())
{
    const float controlRate = m_engineRate / static_cast<float>(kEngineBlockSize);
    m_ampEnv.setSampleRate(controlRate);
    m_modEnv.setSampleRate(controlRate);
    m_portEnv.setSampleRate(controlRate);
    m_modLfo.setSampleRate(controlRate);
    m_vibLfo.setSampleRate(controlRate);
    // The shapes turn frequency into a step at their rate: set it again at the control rate.
    m_modLfo.setFrequency(1.0f);
    m_vibLfo.setFrequency(1.0f);
    m_levelSmoother.setSampleRate(controlRate);
    m_gainSmoother.setSampleRate(controlRate);
    m_levelSmoother.setTime(0.1f);
    m_levelSmoother.m_target = 1.0f;
    m_gainSmoother.setTime(m_gainTime);
    m_mapMaxCutoff = static_cast<float>(6900.0 + 1200.0 * std::log2(kMapMaxShare * 0.5 * m_engineRate / 440.0));
}

void cDspVoiceWg::setStartDelay(float seconds) noexcept
{
    const double samples = static_cast<double>(seconds) * m_engineRate;
    m_startDelay = voiceTruncClamp(samples, 0, 0x7FFFFFFF, 0);
}

bool cDspVoiceWg::checkSampleGeometry() noexcept
{
    cDspVoiceSample& s = m_sample;
    if (s.m_data == nullptr || s.m_dataLength <= s.m_offset)
        return false;
    const uint32_t available = s.m_dataLength - s.m_offset;
    if (s.m_end > available)
        s.m_end = available;
    if (s.m_end == 0 || s.m_start >= s.m_end)
        return false;
    if (s.m_loop)
    {
        if (s.m_loopEnd > s.m_end)
            s.m_loopEnd = s.m_end;
        // A zero-length or inverted loop cannot be looped: the sample plays once.
        if (s.m_loopStart >= s.m_loopEnd)
            s.m_loop = false;
    }
    return true;
}

void cDspVoiceWg::setReadableEnd(uint32_t lastPoint) noexcept
{
    m_lastPoint = lastPoint;
    m_cubicLimit = m_lastPoint - 2;
    m_sincLimit = m_lastPoint - 4;
    if (m_looping)
    {
        // Points after the loop end are the loop's first points; a loop shorter than four
        // points repeats itself.
        const uint32_t length = m_sample.m_loopEnd - m_sample.m_loopStart;
        for (uint32_t j = 0; j < 4; ++j)
            m_afterEnd[j] = m_sample.m_loopStart + j % length;
    }
    else
    {
        for (uint32_t& index : m_afterEnd)
            index = lastPoint;
    }
}

void cDspVoiceWg::enterLoop() noexcept
{
    if (m_loopWrapped)
        return;
    m_loopWrapped = true;
    m_firstIndex = m_sample.m_loopStart;
    const uint32_t length = m_sample.m_loopEnd - m_sample.m_loopStart;
    for (uint32_t j = 0; j < 3; ++j)
        m_beforeStart[j] = m_sample.m_loopEnd - 1 - j % length;
}

void cDspVoiceWg::makeSeam() noexcept
{
    // A loop long enough that the seam's points are its own and the sample's, each read where
    // the sample loop reads it (before the first wrap too: the loop lies after the start).
    const cDspVoiceSample& s = m_sample;
    m_seamReady = s.m_loop && s.m_loopEnd - s.m_loopStart >= kSeamPoints && s.m_loopStart >= s.m_start;
    if (!m_seamReady)
        return;
    const int16_t* data = s.m_data + s.m_offset;
    const uint8_t* low = s.m_lowBytes != nullptr ? s.m_lowBytes + s.m_offset : nullptr;
    constexpr uint32_t kHalf = kSeamPoints / 2;
    for (uint32_t k = 0; k < kSeamPoints; ++k)
    {
        const uint32_t at = k < kHalf ? s.m_loopEnd - kHalf + k : s.m_loopStart + (k - kHalf);
        m_seam[k] = data[at];
        m_seamLow[k] = low != nullptr ? low[at] : 0;
    }
}

void cDspVoiceWg::noteOn() noexcept
{
    // A voice set up blocks ago has left the cache, and its first block reads nearly all of it:
    // fetching every line now overlaps misses that the set-up and the block would meet in turn.
    const char* bytes = reinterpret_cast<const char*>(this);
    for (std::size_t offset = 0; offset < sizeof(cDspVoiceWg); offset += 64)
        __builtin_prefetch(bytes + offset, 1, 3);
    m_filterReset = true;
    m_gainSmoother.m_target = m_gain;
    m_ampEnv.start();
    m_modEnv.start();
    m_portEnv.start();
    m_modLfo.reset();
    m_vibLfo.reset();
    m_levelSmoother.m_target = 1.0f;
    m_levelSmoother.jumpToTarget();
    m_gainSmoother.jumpToTarget();
    m_leftRamp = m_rightRamp = m_thirdRamp = 0.0f;
    m_level = 1.0f;
    m_gate = 1.0f;
    m_loopWrapped = false;
    m_sampleEnded = false;
    m_lastCutoff = -1000.0f;
    m_incrementCents = kNoCents;
    m_delayCount = m_startDelay;

    if (!checkSampleGeometry())
    {
        // Nothing readable: the note ends at its first block without reading a point.
        m_sample.m_loop = false;
        m_sampleEnded = true;
        m_looping = false;
        m_trackLevel = true;
        m_phase.m_position = 0;
        m_firstIndex = 0;
        for (uint32_t& index : m_beforeStart)
            index = 0;
        for (uint32_t& index : m_afterEnd)
            index = 0;
        m_lastPoint = -1;
        m_cubicLimit = m_sincLimit = -1;
        m_seamReady = false;
        return;
    }
    makeSeam();

    m_phase.m_position = static_cast<uint64_t>(m_sample.m_start) << 32;
    if (m_sample.m_loop)
    {
        m_looping = true;
        setReadableEnd(m_sample.m_loopEnd - 1);
        m_trackLevel = m_sample.m_loopMode != 1;
    }
    else
    {
        m_looping = false;
        setReadableEnd(m_sample.m_end - 1);
        m_trackLevel = true;
    }
    m_firstIndex = m_sample.m_start;
    for (uint32_t& index : m_beforeStart)
        index = m_sample.m_start;
}

void cDspVoiceWg::noteOff() noexcept
{
    if (m_sample.m_loop && m_sample.m_loopMode == 1)
    {
        m_looping = false;
        setReadableEnd(m_sample.m_end - 1);
        m_levelSmoother.jumpToTarget();
        m_trackLevel = true;
    }
    m_ampEnv.jumpToSection(cDspVoiceEnvADSR::kPreRelease);
    m_modEnv.jumpToSection(cDspVoiceModEnvADSR::kRelease);
}

// Walks the read position over n output samples: `direct` (first sample, position, increment,
// data, low bytes, count) takes each run of samples whose points all lie inside the readable
// range, `single` (sample, value) each sample near the start, the loop or the end, whose points
// outside that range are replaced by their substitutes. Returns the samples produced: fewer than
// n when a sample without loop runs out.
template <bool kSinc, typename Direct, typename Single>
int32_t cDspVoiceWg::walk(int32_t n, Direct&& direct, Single&& single) noexcept
{
    constexpr int kTaps = kSinc ? 8 : 4;
    constexpr int kBefore = kSinc ? 3 : 1; // points read before P
    const cDspVoiceTables& tables = *m_tables;
    const int16_t* data = m_sample.m_data + m_sample.m_offset;
    const uint8_t* low = m_sample.m_lowBytes != nullptr ? m_sample.m_lowBytes + m_sample.m_offset : nullptr;
    const uint64_t inc = m_phase.m_increment;
    uint64_t pos = m_phase.m_position;
    const int64_t last = m_lastPoint;
    const int64_t directHigh = kSinc ? m_sincLimit : m_cubicLimit;
    bool inEndZone = false;

    int32_t i = 0;
    while (i < n)
    {
        int64_t p = static_cast<int64_t>(pos >> 32);
        if (p > last)
        {
            if (!m_looping)
            {
                m_sampleEnded = true;
                break;
            }
            // One step back into the loop however far the position ran past it, so a huge
            // increment on a tiny loop costs no more than a normal wrap.
            const uint32_t loopStart = m_sample.m_loopStart;
            const uint32_t length = m_sample.m_loopEnd - loopStart;
            p = loopStart + (static_cast<uint64_t>(p) - loopStart) % length;
            pos = (static_cast<uint64_t>(p) << 32) | (pos & 0xFFFFFFFFu);
            enterLoop();
        }

        if (p >= static_cast<int64_t>(m_firstIndex) + kBefore && p <= directHigh)
        {
            // Every point of the span lies inside the readable range until the position passes
            // directHigh: run those samples without further checks.
            const uint64_t endPos = static_cast<uint64_t>(directHigh + 1) << 32;
            uint64_t run = inc == 0 ? static_cast<uint64_t>(n - i) : (endPos - pos + inc - 1) / inc;
            if (run > static_cast<uint64_t>(n - i))
                run = static_cast<uint64_t>(n - i);
            direct(i, pos, inc, data, low, static_cast<int32_t>(run));
            pos += inc * run;
            i += static_cast<int32_t>(run);
            continue;
        }

        // Across the loop's seam: the points are the seam's copy, read by the block kernel as a
        // run of their own. Positions past the loop end stay unwrapped while the run lasts (the
        // seam holds the loop's first points after its last ones), so the run may go on over it.
        if (m_seamReady && m_looping && m_kernels != nullptr)
        {
            const int64_t loopStart = m_sample.m_loopStart;
            const int64_t length = static_cast<int64_t>(m_sample.m_loopEnd) - loopStart;
            uint64_t seamPos = pos;
            bool across = p > directHigh;
            if (!across && m_loopWrapped && p >= loopStart && p < loopStart + kBefore)
            {
                seamPos += static_cast<uint64_t>(length) << 32;
                across = true;
            }
            if (across)
            {
                const int64_t base = static_cast<int64_t>(m_sample.m_loopEnd) - kSeamPoints / 2;
                // The last position whose span the seam holds.
                const int64_t high = base + kSeamPoints - kTaps + kBefore;
                const uint64_t endPos = static_cast<uint64_t>(high + 1) << 32;
                uint64_t run = inc == 0 ? static_cast<uint64_t>(n - i) : (endPos - seamPos + inc - 1) / inc;
                if (run > static_cast<uint64_t>(n - i))
                    run = static_cast<uint64_t>(n - i);
                const cDspVoiceKernels::Interpolate interpolate = kSinc ? m_kernels->sinc : m_kernels->cubic;
                const float* rows = kSinc ? &tables.sinc[0][0] : &tables.cubic[0][0];
                uint64_t local = seamPos - (static_cast<uint64_t>(base) << 32);
                float values[kSeamPoints];
                for (uint64_t done = 0; done < run;)
                {
                    const uint32_t chunk = static_cast<uint32_t>(run - done < kSeamPoints ? run - done : kSeamPoints);
                    interpolate(m_seam, low != nullptr ? m_seamLow : nullptr, local, inc, rows, chunk, values);
                    for (uint32_t r = 0; r < chunk; ++r)
                        single(i + static_cast<int32_t>(done + r), values[r]);
                    local += inc * chunk;
                    done += chunk;
                }
                const int64_t lastRead = static_cast<int64_t>((seamPos + inc * (run - 1)) >> 32);
                seamPos += inc * run;
                if (lastRead > last)
                {
                    // The run went over the seam: the position is the loop's again.
                    seamPos -= static_cast<uint64_t>(length) << 32;
                    enterLoop();
                }
                pos = seamPos;
                i += static_cast<int32_t>(run);
                continue;
            }
        }

        // Near the start, the loop or the sample end: each point outside the readable range is
        // replaced by its substitute, so no read leaves the sample.
        // Chosen without branches and unrolled: which taps fall outside changes from sample to
        // sample, and voices with short loops spend much of their time here, where mispredicted
        // branches and a loop through a stack array cost more than the choices.
        float points[kTaps];
        const int64_t firstIndex = static_cast<int64_t>(m_firstIndex);
#pragma GCC unroll 8
        for (int k = 0; k < kTaps; ++k)
        {
            const int64_t idx = p - kBefore + k;
            const int64_t afterStep = idx - last - 1;
            const int64_t beforeStep = firstIndex - idx - 1;
            const uint32_t after = m_afterEnd[afterStep < 0 ? 0 : (afterStep < 3 ? afterStep : 3)];
            const uint32_t before = m_beforeStart[beforeStep < 0 ? 0 : (beforeStep < 2 ? beforeStep : 2)];
            uint32_t at = static_cast<uint32_t>(idx);
            at = idx < firstIndex ? before : at;
            at = idx > last ? after : at;
            points[k] = readPoint(data, low, at);
        }
        const uint32_t frac = static_cast<uint32_t>(pos);
        const float* w = kSinc ? tables.sinc[frac >> 22] : tables.cubic[frac >> 24];
        single(i, weightedSum<kTaps>(w, points));
        if (p >= last - (kSinc ? 3 : 1))
            inEndZone = true;
        pos += inc;
        ++i;
    }
    m_phase.m_position = pos;
    if (inEndZone && !m_looping)
        m_sampleEnded = true;
    return i;
}

// The block at a time: interpolate every sample, filter them, then add them into the lines.
template <bool kSinc, bool kThird>
float cDspVoiceWg::renderBlock(float* left, float* right, float* third, int32_t n, float* ramps,
                               const float* steps, int32_t& produced) noexcept
{
    const cDspVoiceKernels& kernels = *m_kernels;
    const float* rows = kSinc ? &m_tables->sinc[0][0] : &m_tables->cubic[0][0];
    const cDspVoiceKernels::Interpolate interpolate = kSinc ? kernels.sinc : kernels.cubic;
    alignas(32) float x[kEngineBlockSize];
    float* lines[3] = { left, right, third };

    // A filter kept in its transposed form: its chain sets the pace, and the kernel that runs
    // it takes the interpolation of the runs and the mix in beside it.
    const cDspVoiceKernels::InterpolateFilterMix filterMix = kSinc ? kernels.sincFilterMixTwo
                                                                   : kernels.cubicFilterMixThree;
    const bool wellConditioned = filterWellConditioned();
    if (!wellConditioned && m_mayDefer)
    {
        // Its chain would wait on itself: it runs later beside other voices' (filterDeferred).
        produced = walk<kSinc>(
            n,
            [&](int32_t i, uint64_t pos, uint64_t inc, const int16_t* data, const uint8_t* low, int32_t run) {
                interpolate(data, low, pos, inc, rows, static_cast<uint32_t>(run), m_deferX + i);
            },
            [&](int32_t i, float value) { m_deferX[i] = value; });
        m_deferred = true;
        m_deferThird = kThird;
        m_deferCount = static_cast<uint32_t>(produced);
        for (int line = 0; line < 3; ++line)
        {
            m_deferLines[line] = lines[line];
            m_deferRamps[line] = ramps[line];
            m_deferSteps[line] = steps[line];
        }
        return 0.0f;
    }
    // The runs of samples read directly are noted first and interpolated once the walk is done,
    // so that a kernel that takes the interpolation in beside other work can be given them.
    constexpr uint32_t kMaxRuns = 8;
    cDspVoiceKernels::Run runs[kMaxRuns];
    uint32_t runCount = 0;
    const int16_t* runData = nullptr;
    const uint8_t* runLow = nullptr;
    produced = walk<kSinc>(
        n,
        [&](int32_t i, uint64_t pos, uint64_t inc, const int16_t* data, const uint8_t* low, int32_t run) {
            runData = data;
            runLow = low;
            if (runCount < kMaxRuns)
                runs[runCount++] = { static_cast<uint32_t>(i), static_cast<uint32_t>(run), pos, inc };
            else
                interpolate(data, low, pos, inc, rows, static_cast<uint32_t>(run), x + i);
        },
        [&](int32_t i, float value) { x[i] = value; });
    if (!wellConditioned && filterMix != nullptr)
        return filterMix(runData, runLow, runs, runCount, rows, x, static_cast<uint32_t>(produced), m_filter, lines,
                         ramps, steps);
    // The common block of a two-line voice whose filter follows a moving cutoff: one run, a
    // glide all the way.
    if (!kThird && kSinc && wellConditioned && kernels.sincGlideMixTwo != nullptr && runCount == 1 &&
        runs[0].count == static_cast<uint32_t>(kEngineBlockSize) && m_filter.m_rampCount >= kEngineBlockSize)
        return kernels.sincGlideMixTwo(runData, runLow, runs[0].pos, runs[0].inc, rows, m_filter, lines, ramps, steps);
    for (uint32_t r = 0; r < runCount; ++r)
        interpolate(runData, runLow, runs[r].pos, runs[r].inc, rows, runs[r].count, x + runs[r].first);

    // The filter: ramping coefficients one sample at a time, settled ones four at a time, and a
    // settled pass-through with an empty state not at all.
    // The reordered forms lose precision when the poles sit close to the unit circle (low
    // cutoffs, high Q): there the filter runs in its own transposed form, one sample at a time.
    cDspVoiceBiquad& f = m_filter;
    const cDspVoiceKernels::Samples samples = wellConditioned ? kernels.samples : kernels.exactSamples;
    int32_t i = 0;
    if (f.m_rampCount > 0)
    {
        i = produced < f.m_rampCount ? produced : f.m_rampCount;
        samples(f, x, static_cast<uint32_t>(i), true);
    }
    const bool passThrough = f.m_b0 == 1.0f && f.m_b1 == 0.0f && f.m_b2 == 0.0f && f.m_a1 == 0.0f &&
                             f.m_a2 == 0.0f && f.m_state1 == 0.0f && f.m_state2 == 0.0f;
    if (i < produced && !passThrough)
    {
        const int32_t whole = wellConditioned ? i + ((produced - i) & ~3) : i;
        if (whole > i)
        {
            if (m_blockB0 != f.m_b0 || m_blockB1 != f.m_b1 || m_blockB2 != f.m_b2 || m_blockA1 != f.m_a1 ||
                m_blockA2 != f.m_a2)
            {
                m_blockB0 = f.m_b0;
                m_blockB1 = f.m_b1;
                m_blockB2 = f.m_b2;
                m_blockA1 = f.m_a1;
                m_blockA2 = f.m_a2;
                cDspVoiceKernels::makeFilterBlock(m_filterBlock, f.m_b0, f.m_b1, f.m_b2, f.m_a1, f.m_a2);
            }
            kernels.filter(x + i, static_cast<uint32_t>(whole - i), m_filterBlock, f.m_state1, f.m_state2);
        }
        if (produced > whole)
            samples(f, x + whole, static_cast<uint32_t>(produced - whole), false);
    }

    return (kThird ? kernels.mixThree : kernels.mixTwo)(x, static_cast<uint32_t>(produced), lines, ramps, steps);
}

void cDspVoiceWg::renderThreeLines(float* left, float* right, float* third, uint32_t count) noexcept
{
    renderLines<false, true>(left, right, third, count);
}

void cDspVoiceWg::renderTwoLines(float* left, float* right, uint32_t count) noexcept
{
    renderLines<true, false>(left, right, nullptr, count);
}

template <bool kSinc, bool kThird>
void cDspVoiceWg::renderLines(float* left, float* right, float* third, uint32_t count) noexcept
{
    const int32_t n = static_cast<int32_t>(count > 0x7FFFFFFFu ? 0x7FFFFFFFu : count);
    if (m_delayCount > 0)
    {
        m_delayCount -= n;
        return;
    }

    const cDspVoiceTables& tables = *m_tables;
    const float amp = m_ampEnv.tick();
    const float modEnv = m_modEnv.tick();
    const float portEnv = m_portEnv.tick();
    float modLfo = 0.0f;
    float vibLfo = 0.0f;
    m_modLfo.process(&modLfo);
    m_vibLfo.process(&vibLfo);

    if (g_voiceGainTime != m_gainTime)
    {
        m_gainTime = g_voiceGainTime;
        m_gainSmoother.setTime(m_gainTime);
    }
    const float g = m_gainSmoother.process(m_gain);

    const int32_t centibels = voiceTruncClamp(m_modLfoToVolume * modLfo, -cDspVoiceTables::kCentibelOffset,
                                              cDspVoiceTables::kCentibelOffset, 0);
    const float lfoGain = tables.centibelToGain[centibels + cDspVoiceTables::kCentibelOffset];
    const float envGain = amp * lfoGain;
    const float a = envGain * m_gate * g;

    constexpr float kInvBlock = 1.0f / static_cast<float>(kEngineBlockSize);
    const float leftStep = (a * m_leftGain - m_leftRamp) * kInvBlock;
    const float rightStep = (a * m_rightGain - m_rightRamp) * kInvBlock;
    const float thirdStep = (a * m_thirdGain - m_thirdRamp) * kInvBlock;

    const float cutoff = modEnv * m_modEnvToFilter + m_cutoff + m_modLfoToFilter * modLfo;
    if (cutoff != m_lastCutoff)
    {
        m_lastCutoff = cutoff;
        const int32_t index = voiceTruncClamp(cutoff, 0, cDspVoiceTables::kCentsToHzSize - 1,
                                              cDspVoiceTables::kCentsToHzSize - 1);
        // A slow sweep moves less than a cent per block: the same table entry and settings give
        // the same targets, and the glide under way goes on to them.
        if (m_filterReset || index != m_setIndex || m_filterType != m_setType || m_q != m_setQ ||
            m_filterGain != m_setGain)
        {
            m_setIndex = index;
            m_setType = m_filterType;
            m_setQ = m_q;
            m_setGain = m_filterGain;
            m_filter.setCoefficients(static_cast<uint32_t>(m_filterType), tables.centsToHz[index], m_q, m_filterGain);
        }
    }
    if (m_filterReset)
    {
        m_filterReset = false;
        m_filter.snap();
    }

    const float pitch = modLfo * m_modLfoToPitch + m_vibLfoToPitch * vibLfo + modEnv * m_modEnvToPitch +
                        portEnv * m_portamentoDepth;
    const int32_t cents = voiceTruncClamp(pitch, -cDspVoiceTables::kRatioOffset, cDspVoiceTables::kRatioOffset, 0);
    // Held notes keep their pitch block after block: the increment is worked out again only
    // when the cents or the note's increment have moved.
    if (cents != m_incrementCents || m_pitchIncrement != m_incrementBase)
    {
        m_incrementCents = cents;
        m_incrementBase = m_pitchIncrement;
        double increment = m_pitchIncrement * tables.centsToRatio[cents + cDspVoiceTables::kRatioOffset];
        if (!(increment >= 0.0))
            increment = 0.0;
        else if (increment > kMaxIncrement)
            increment = kMaxIncrement;
        m_phase.m_increment = static_cast<uint64_t>(increment * kFixedOne);
    }

    float leftRamp = m_leftRamp;
    float rightRamp = m_rightRamp;
    float thirdRamp = m_thirdRamp;
    float peak = 0.0f;

    if (!m_sampleEnded)
    {
        // A filter that must run in its own form one sample at a time is a latency chain: the
        // sample loop hides the cheap four-point interpolation under it, the block passes add it
        // unless the set's kernel works them in beside the chain.
        if (m_kernels != nullptr && n <= kEngineBlockSize &&
            (kSinc || m_mayDefer || filterWellConditioned() || m_kernels->cubicFilterMixThree != nullptr))
        {
            float ramps[3] = { leftRamp, rightRamp, thirdRamp };
            const float steps[3] = { leftStep, rightStep, thirdStep };
            int32_t produced = 0;
            peak = renderBlock<kSinc, kThird>(left, right, third, n, ramps, steps, produced);
            // The ramps as the mix moved them on, worked out here: read back from the array
            // they would wait for the mix's scalar stores.
            const float moved = static_cast<float>(produced);
            leftRamp += moved * leftStep;
            rightRamp += moved * rightStep;
            thirdRamp += moved * thirdStep;
        }
        else
        {
            // One sample at a time: filter, gains and peak for each point as it is read.
            cDspVoiceBiquad& filter = m_filter;
            // The filter runs on local copies: the output lines are plain float arrays, so
            // working on the members would make the compiler reload them after every store.
            float b0 = filter.m_b0, b1 = filter.m_b1, b2 = filter.m_b2, a1 = filter.m_a1, a2 = filter.m_a2;
            float s1 = filter.m_state1, s2 = filter.m_state2;
            int32_t rampCount = filter.m_rampCount;
            const float stepB0 = filter.m_stepB0, stepB1 = filter.m_stepB1, stepB2 = filter.m_stepB2;
            const float stepA1 = filter.m_stepA1, stepA2 = filter.m_stepA2;
            const float startB0 = filter.m_startB0, startB1 = filter.m_startB1, startB2 = filter.m_startB2;
            const float startA1 = filter.m_startA1, startA2 = filter.m_startA2;

            auto emit = [&](int32_t i, float x) __attribute__((always_inline)) {
                if (rampCount > 0)
                {
                    const int32_t k = cDspVoiceBiquad::kRampLength - --rampCount;
                    b0 = cDspVoiceBiquad::glide(startB0, stepB0, k);
                    b1 = cDspVoiceBiquad::glide(startB1, stepB1, k);
                    b2 = cDspVoiceBiquad::glide(startB2, stepB2, k);
                    a1 = cDspVoiceBiquad::glide(startA1, stepA1, k);
                    a2 = cDspVoiceBiquad::glide(startA2, stepA2, k);
                }
                const float y = b0 * x + s1;
                s1 = b1 * x + s2 - a1 * y;
                s2 = b2 * x - a2 * y;
                left[i] += y * leftRamp;
                right[i] += y * rightRamp;
                if (kThird)
                    third[i] += y * thirdRamp;
                if (y > peak)
                    peak = y;
                leftRamp += leftStep;
                rightRamp += rightStep;
                if (kThird)
                    thirdRamp += thirdStep;
            };
            const cDspVoiceTables& t = tables;
            walk<kSinc>(n,
                        [&](int32_t i, uint64_t pos, uint64_t inc, const int16_t* data, const uint8_t* low,
                            int32_t run) __attribute__((always_inline)) {
                            constexpr int kTaps = kSinc ? 8 : 4;
                            constexpr int kBefore = kSinc ? 3 : 1;
                            for (int32_t r = 0; r < run; ++r, pos += inc)
                            {
                                const uint32_t q = static_cast<uint32_t>(pos >> 32);
                                const uint32_t frac = static_cast<uint32_t>(pos);
                                const float* w = kSinc ? t.sinc[frac >> 22] : t.cubic[frac >> 24];
                                const uint32_t first = q - kBefore;
                                emit(i + r, interpolateDirect<kTaps>(data + first, low != nullptr ? low + first : nullptr,
                                                                     w));
                            }
                        },
                        emit);
            filter.m_b0 = b0;
            filter.m_b1 = b1;
            filter.m_b2 = b2;
            filter.m_a1 = a1;
            filter.m_a2 = a2;
            filter.m_state1 = s1;
            filter.m_state2 = s2;
            filter.m_rampCount = rampCount;
        }
    }

    m_leftRamp = leftRamp;
    m_rightRamp = rightRamp;
    m_thirdRamp = thirdRamp;
    if (m_deferred)
        m_deferEnvGain = envGain;
    else
        followLevel(envGain, peak);
}

void cDspVoiceWg::followLevel(float envGain, float peak) noexcept
{
    const float levelTarget = m_trackLevel ? envGain * m_levelScale * peak : 1.0f;
    m_levelSmoother.process(levelTarget);
    m_level = m_levelSmoother.m_current * m_gate;
}

void cDspVoiceWg::filterDeferred(cDspVoiceWg* const* voices, int count) noexcept
{
    cDspVoiceKernels::Lane lanes[cDspVoiceKernels::kMaxLanes];
    uint32_t laneCount = 0;
    const cDspVoiceKernels* kernels = nullptr;
    for (int v = 0; v < count && laneCount < cDspVoiceKernels::kMaxLanes; ++v)
        if (voices[v]->m_deferred)
        {
            kernels = voices[v]->m_kernels;
            lanes[laneCount++] = { &voices[v]->m_filter, voices[v]->m_deferX, voices[v]->m_deferCount };
        }
    if (kernels != nullptr)
        kernels->exactLanes(lanes, laneCount);
}

void cDspVoiceWg::finishDeferred() noexcept
{
    if (!m_deferred)
        return;
    m_deferred = false;
    const cDspVoiceKernels& kernels = *m_kernels;
    const float peak = (m_deferThird ? kernels.mixThree : kernels.mixTwo)(m_deferX, m_deferCount, m_deferLines,
                                                                           m_deferRamps, m_deferSteps);
    followLevel(m_deferEnvGain, peak);
}
