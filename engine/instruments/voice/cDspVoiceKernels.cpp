#include "instruments/voice/cDspVoiceKernels.h"

#include <initializer_list>

#include "core/runtime/EngineConfig.h"

#if defined(__x86_64__) || defined(__i386__)
#define Q7R_VOICE_X86 1
#include <immintrin.h>
#endif

namespace
{
// ---------------------------------------------------------------------------------------------
// Plain C++: the same arithmetic one sample at a time, for CPUs without the vector sets.

template <int kTaps>
void interpolatePortable(const int16_t* data, const uint8_t* low, uint64_t pos, uint64_t inc, const float* rows,
                         uint32_t count, float* out) noexcept
{
    constexpr int kBefore = kTaps == 8 ? 3 : 1;
    constexpr int kShift = kTaps == 8 ? 22 : 24;
    for (uint32_t r = 0; r < count; ++r, pos += inc)
    {
        const uint32_t first = static_cast<uint32_t>(pos >> 32) - kBefore;
        const float* w = rows + (static_cast<uint32_t>(pos) >> kShift) * kTaps;
        float p[kTaps];
        for (int k = 0; k < kTaps; ++k)
            p[k] = static_cast<float>(low != nullptr ? static_cast<int32_t>(data[first + k]) * 256 + low[first + k]
                                                     : static_cast<int32_t>(data[first + k]) * 256);
        // Summed in the sample loop's order, so both give the same bits.
        float sum = (w[0] * p[0] + w[1] * p[1]) + (w[2] * p[2] + w[3] * p[3]);
        if constexpr (kTaps == 8)
            sum += (w[4] * p[4] + w[5] * p[5]) + (w[6] * p[6] + w[7] * p[7]);
        out[r] = sum;
    }
}

void filterPortable(float* x, uint32_t count, const cDspVoiceKernels::FilterBlock& m, float& s1, float& s2) noexcept
{
    for (uint32_t i = 0; i < count; i += 4)
    {
        float y[4];
        for (int k = 0; k < 4; ++k)
            y[k] = m.y[0][k] * x[i] + m.y[1][k] * x[i + 1] + m.y[2][k] * x[i + 2] + m.y[3][k] * x[i + 3] +
                   m.y[4][k] * s1 + m.y[5][k] * s2;
        const float n1 = m.state[0][0] * x[i] + m.state[1][0] * x[i + 1] + m.state[2][0] * x[i + 2] +
                         m.state[3][0] * x[i + 3] + m.state[4][0] * s1 + m.state[5][0] * s2;
        const float n2 = m.state[0][1] * x[i] + m.state[1][1] * x[i + 1] + m.state[2][1] * x[i + 2] +
                         m.state[3][1] * x[i + 3] + m.state[4][1] * s1 + m.state[5][1] * s2;
        s1 = n1;
        s2 = n2;
        for (int k = 0; k < 4; ++k)
            x[i + k] = y[k];
    }
}

// The filter's coefficients over a run: stepped before each sample inside the ramp, and stored
// back with the ramp count at the end.
struct Coefficients
{
    explicit Coefficients(const cDspVoiceBiquad& f) noexcept
        : b0(f.m_b0), b1(f.m_b1), b2(f.m_b2), a1(f.m_a1), a2(f.m_a2), stepB0(f.m_stepB0), stepB1(f.m_stepB1),
          stepB2(f.m_stepB2), stepA1(f.m_stepA1), stepA2(f.m_stepA2), startB0(f.m_startB0), startB1(f.m_startB1),
          startB2(f.m_startB2), startA1(f.m_startA1), startA2(f.m_startA2),
          taken(cDspVoiceBiquad::kRampLength - f.m_rampCount)
    {
    }
    // The coefficients k steps into the glide.
    void glideTo(int32_t k) noexcept
    {
        taken = k;
        b0 = cDspVoiceBiquad::glide(startB0, stepB0, k);
        b1 = cDspVoiceBiquad::glide(startB1, stepB1, k);
        b2 = cDspVoiceBiquad::glide(startB2, stepB2, k);
        a1 = cDspVoiceBiquad::glide(startA1, stepA1, k);
        a2 = cDspVoiceBiquad::glide(startA2, stepA2, k);
    }
    template <bool kRamp>
    void step() noexcept
    {
        if constexpr (kRamp)
            glideTo(taken + 1);
    }
    template <bool kRamp>
    void store(cDspVoiceBiquad& f, uint32_t count) const noexcept
    {
        if constexpr (kRamp)
        {
            f.m_b0 = b0;
            f.m_b1 = b1;
            f.m_b2 = b2;
            f.m_a1 = a1;
            f.m_a2 = a2;
            f.m_rampCount -= static_cast<int32_t>(count);
        }
    }

    float b0, b1, b2, a1, a2;
    const float stepB0, stepB1, stepB2, stepA1, stepA2;
    const float startB0, startB1, startB2, startA1, startA2;
    int32_t taken; // the glide's steps so far
};

// One sample of the transposed form: the filter's own arithmetic.
inline float transposedStep(const Coefficients& c, float in, float& s1, float& s2) noexcept
{
    const float y = c.b0 * in + s1;
    s1 = c.b1 * in + s2 - c.a1 * y;
    s2 = c.b2 * in - c.a2 * y;
    return y;
}

// The transposed form over a run.
template <bool kRamp>
void filterSamplesExactWith(cDspVoiceBiquad& f, float* x, uint32_t count) noexcept
{
    Coefficients c(f);
    float s1 = f.m_state1, s2 = f.m_state2;
    for (uint32_t i = 0; i < count; ++i)
    {
        c.step<kRamp>();
        x[i] = transposedStep(c, x[i], s1, s2);
    }
    c.store<kRamp>(f, count);
    f.m_state1 = s1;
    f.m_state2 = s2;
}

void filterSamplesExact(cDspVoiceBiquad& f, float* x, uint32_t count, bool ramp) noexcept
{
    if (ramp)
        filterSamplesExactWith<true>(f, x, count);
    else
        filterSamplesExactWith<false>(f, x, count);
}

// The products and coefficients each transposed step of a lane uses, made ahead of the chains:
// p0..p2 = b0..b2 times the input, c1 and c2 = a1 and a2, each at the glide step the sample
// loop would be on (the last step once the ramp has run out).
struct LaneSteps
{
    alignas(32) float p0[kEngineBlockSize], p1[kEngineBlockSize], p2[kEngineBlockSize];
    alignas(32) float c1[kEngineBlockSize], c2[kEngineBlockSize];
};

// Samples of the lane's count that glide, and the lane's filter moved on past them.
uint32_t finishLaneGlide(cDspVoiceBiquad& f, uint32_t count) noexcept
{
    const uint32_t ramped = f.m_rampCount > 0 ? (count < static_cast<uint32_t>(f.m_rampCount)
                                                     ? count
                                                     : static_cast<uint32_t>(f.m_rampCount))
                                               : 0;
    if (ramped > 0)
    {
        Coefficients c(f);
        c.glideTo(c.taken + static_cast<int32_t>(ramped));
        c.store<true>(f, ramped);
    }
    return ramped;
}

void prepareLanePortable(const cDspVoiceBiquad& f, const float* x, uint32_t count, LaneSteps& s) noexcept
{
    Coefficients c(f);
    const int32_t ramped = f.m_rampCount > 0 ? f.m_rampCount : 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        if (static_cast<int32_t>(i) < ramped)
            c.step<true>();
        s.p0[i] = c.b0 * x[i];
        s.p1[i] = c.b1 * x[i];
        s.p2[i] = c.b2 * x[i];
        s.c1[i] = c.a1;
        s.c2[i] = c.a2;
    }
}

// The chains of kLanes lanes over their first `common` samples, one step of each in turn, then
// each lane alone to its own count. One lane's step is the transposed form's arithmetic:
// y = b0 x + s1; s1 = b1 x + s2 - a1 y; s2 = b2 x - a2 y.
template <uint32_t kLanes>
void runLaneChains(const cDspVoiceKernels::Lane* lanes, const LaneSteps* steps, uint32_t common) noexcept
{
    float s1[kLanes], s2[kLanes];
    for (uint32_t l = 0; l < kLanes; ++l)
    {
        s1[l] = lanes[l].filter->m_state1;
        s2[l] = lanes[l].filter->m_state2;
    }
    const auto step = [&](uint32_t l, uint32_t i) __attribute__((always_inline)) {
        const LaneSteps& s = steps[l];
        const float y = s.p0[i] + s1[l];
        s1[l] = s.p1[i] + s2[l] - s.c1[i] * y;
        s2[l] = s.p2[i] - s.c2[i] * y;
        lanes[l].x[i] = y;
    };
    for (uint32_t i = 0; i < common; ++i)
    {
#pragma GCC unroll 8
        for (uint32_t l = 0; l < kLanes; ++l)
            step(l, i);
    }
    for (uint32_t l = 0; l < kLanes; ++l)
    {
        for (uint32_t i = common; i < lanes[l].count; ++i)
            step(l, i);
        lanes[l].filter->m_state1 = s1[l];
        lanes[l].filter->m_state2 = s2[l];
        finishLaneGlide(*lanes[l].filter, lanes[l].count);
    }
}

// Eight lanes' chains fill each other's waits; more would only add to the stack.
constexpr uint32_t kChainLanes = 8;

template <void (*kPrepare)(const cDspVoiceBiquad&, const float*, uint32_t, LaneSteps&) noexcept>
void exactLanesWith(const cDspVoiceKernels::Lane* lanes, uint32_t laneCount) noexcept
{
    if (laneCount > cDspVoiceKernels::kMaxLanes)
        laneCount = cDspVoiceKernels::kMaxLanes;
    for (; laneCount > kChainLanes; laneCount -= kChainLanes, lanes += kChainLanes)
        exactLanesWith<kPrepare>(lanes, kChainLanes);
    LaneSteps steps[kChainLanes];
    uint32_t common = kEngineBlockSize;
    for (uint32_t l = 0; l < laneCount; ++l)
    {
        const uint32_t count = lanes[l].count < kEngineBlockSize ? lanes[l].count : kEngineBlockSize;
        common = count < common ? count : common;
        kPrepare(*lanes[l].filter, lanes[l].x, count, steps[l]);
    }
    switch (laneCount)
    {
    case 1: runLaneChains<1>(lanes, steps, common); break;
    case 2: runLaneChains<2>(lanes, steps, common); break;
    case 3: runLaneChains<3>(lanes, steps, common); break;
    case 4: runLaneChains<4>(lanes, steps, common); break;
    case 5: runLaneChains<5>(lanes, steps, common); break;
    case 6: runLaneChains<6>(lanes, steps, common); break;
    case 7: runLaneChains<7>(lanes, steps, common); break;
    case 8: runLaneChains<8>(lanes, steps, common); break;
    default: break;
    }
}

void exactLanesPortable(const cDspVoiceKernels::Lane* lanes, uint32_t laneCount) noexcept
{
    exactLanesWith<prepareLanePortable>(lanes, laneCount);
}

// The filter as y[n] = b0 x[n] + b1 x[n-1] + b2 x[n-2] - a1 y[n-1] - a2 y[n-2], each coefficient
// taken at the sample where the transposed form would use it: the same values, but each output
// waits for one product and one add (one fused step with kFused) instead of three operations.
template <bool kRamp, bool kFused>
inline void filterSamplesWith(cDspVoiceBiquad& f, float* x, uint32_t count) noexcept
{
    const auto madd = [](float a, float b, float c) __attribute__((always_inline)) {
        if constexpr (kFused)
            return __builtin_fmaf(a, b, c);
        else
            return a * b + c;
    };
    Coefficients c(f);
    float s1 = f.m_state1, s2 = f.m_state2;
    // The last two inputs and outputs, and the coefficients they were made with.
    float x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f;
    float b1p = 0.0f, b2p = 0.0f, b2pp = 0.0f, a1p = 0.0f, a2p = 0.0f, a2pp = 0.0f;
    const auto shift = [&](float in, float y) __attribute__((always_inline)) {
        x2 = x1;
        x1 = in;
        y2 = y1;
        y1 = y;
        b2pp = b2p;
        b2p = c.b2;
        b1p = c.b1;
        a2pp = a2p;
        a2p = c.a2;
        a1p = c.a1;
    };
    uint32_t i = 0;
    // The first two samples in the transposed form: it carries the state in from the last run.
    for (; i < count && i < 2; ++i)
    {
        c.step<kRamp>();
        const float in = x[i];
        x[i] = transposedStep(c, in, s1, s2);
        shift(in, x[i]);
    }
    if (i == count)
    {
        f.m_state1 = s1;
        f.m_state2 = s2;
    }
    else
    {
        for (; i < count; ++i)
        {
            c.step<kRamp>();
            const float in = x[i];
            const float feedForward = c.b0 * in + b1p * x1 + b2pp * x2;
            const float y = madd(-a1p, y1, madd(-a2pp, y2, feedForward));
            x[i] = y;
            shift(in, y);
        }
        // Back to the transposed form's state after the last sample.
        const float lastS2 = b2pp * x2 - a2pp * y2;
        f.m_state1 = b1p * x1 + lastS2 - a1p * y1;
        f.m_state2 = b2p * x1 - a2p * y1;
    }
    c.store<kRamp>(f, count);
}

void filterSamplesPortable(cDspVoiceBiquad& f, float* x, uint32_t count, bool ramp) noexcept
{
    if (ramp)
        filterSamplesWith<true, false>(f, x, count);
    else
        filterSamplesWith<false, false>(f, x, count);
}

template <int kLines>
float mixPortable(const float* y, uint32_t count, float* const* lines, float* ramps, const float* steps) noexcept
{
    float peak = 0.0f;
    for (uint32_t i = 0; i < count; ++i)
        peak = y[i] > peak ? y[i] : peak;
    for (int k = 0; k < kLines; ++k)
    {
        float* line = lines[k];
        const float ramp = ramps[k];
        const float step = steps[k];
        if (step == 0.0f)
        {
            for (uint32_t i = 0; i < count; ++i)
                line[i] += y[i] * ramp;
        }
        else
        {
            for (uint32_t i = 0; i < count; ++i)
                line[i] += y[i] * (ramp + static_cast<float>(i) * step);
        }
        ramps[k] = ramp + static_cast<float>(count) * step;
    }
    return peak;
}

#ifdef Q7R_VOICE_X86
// ---------------------------------------------------------------------------------------------
// SSE2 (every x86-64 CPU).

// Four 4-lane products, one per sample, summed lane-wise into the four samples' results.
inline __m128 sumEach(__m128 a, __m128 b, __m128 c, __m128 d) noexcept
{
    _MM_TRANSPOSE4_PS(a, b, c, d);
    return _mm_add_ps(_mm_add_ps(a, b), _mm_add_ps(c, d));
}

// Points first .. first + 3 as 24-bit values in floats.
inline __m128 points4(const int16_t* data, const uint8_t* low, uint32_t first) noexcept
{
    const __m128i words = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(data + first));
    __m128i wide = _mm_srai_epi32(_mm_unpacklo_epi16(words, words), 16);
    wide = _mm_slli_epi32(wide, 8);
    if (low != nullptr)
    {
        int32_t bytes;
        __builtin_memcpy(&bytes, low + first, 4);
        const __m128i zero = _mm_setzero_si128();
        const __m128i b = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(bytes), zero), zero);
        wide = _mm_add_epi32(wide, b);
    }
    return _mm_cvtepi32_ps(wide);
}

// The products of the points half .. half + 3 of the span at pos with their weights.
template <int kTaps>
inline __m128 products(const int16_t* data, const uint8_t* low, uint64_t pos, const float* rows, int half) noexcept
{
    constexpr int kBefore = kTaps == 8 ? 3 : 1;
    constexpr int kShift = kTaps == 8 ? 22 : 24;
    const uint32_t first = static_cast<uint32_t>(pos >> 32) - kBefore + static_cast<uint32_t>(half);
    const float* w = rows + (static_cast<uint32_t>(pos) >> kShift) * kTaps + half;
    return _mm_mul_ps(points4(data, low, first), _mm_loadu_ps(w));
}

template <int kTaps>
void interpolateSse2(const int16_t* data, const uint8_t* low, uint64_t pos, uint64_t inc, const float* rows,
                     uint32_t count, float* out) noexcept
{
    uint32_t r = 0;
    for (; r + 4 <= count; r += 4)
    {
        // Each half summed on its own and then added, in the sample loop's order.
        __m128 sum = sumEach(products<kTaps>(data, low, pos, rows, 0), products<kTaps>(data, low, pos + inc, rows, 0),
                             products<kTaps>(data, low, pos + 2 * inc, rows, 0),
                             products<kTaps>(data, low, pos + 3 * inc, rows, 0));
        if constexpr (kTaps == 8)
            sum = _mm_add_ps(sum, sumEach(products<kTaps>(data, low, pos, rows, 4),
                                          products<kTaps>(data, low, pos + inc, rows, 4),
                                          products<kTaps>(data, low, pos + 2 * inc, rows, 4),
                                          products<kTaps>(data, low, pos + 3 * inc, rows, 4)));
        _mm_storeu_ps(out + r, sum);
        pos += 4 * inc;
    }
    if (r < count)
        interpolatePortable<kTaps>(data, low, pos, inc, rows, count - r, out + r);
}

// The four-sample map's columns, and the terms of four inputs, which do not wait for the state:
// only the state's two products and adds do.
struct FourSampleMap
{
    explicit FourSampleMap(const cDspVoiceKernels::FilterBlock& m) noexcept
    {
        for (int j = 0; j < 6; ++j)
        {
            y[j] = _mm_load_ps(m.y[j]);
            t[j] = _mm_load_ps(m.state[j]);
        }
    }
    __attribute__((always_inline)) void inputTerms(const float* x, __m128& yIn, __m128& tIn) const noexcept
    {
        const __m128 in = _mm_loadu_ps(x);
        const __m128 x0 = _mm_shuffle_ps(in, in, 0x00), x1 = _mm_shuffle_ps(in, in, 0x55);
        const __m128 x2 = _mm_shuffle_ps(in, in, 0xAA), x3 = _mm_shuffle_ps(in, in, 0xFF);
        yIn = _mm_add_ps(_mm_add_ps(_mm_mul_ps(y[0], x0), _mm_mul_ps(y[1], x1)),
                         _mm_add_ps(_mm_mul_ps(y[2], x2), _mm_mul_ps(y[3], x3)));
        tIn = _mm_add_ps(_mm_add_ps(_mm_mul_ps(t[0], x0), _mm_mul_ps(t[1], x1)),
                         _mm_add_ps(_mm_mul_ps(t[2], x2), _mm_mul_ps(t[3], x3)));
    }

    __m128 y[6], t[6];
};

void filterSse2(float* x, uint32_t count, const cDspVoiceKernels::FilterBlock& m, float& s1, float& s2) noexcept
{
    const FourSampleMap map(m);
    __m128 state = _mm_setr_ps(s1, s2, 0.0f, 0.0f);
    for (uint32_t i = 0; i < count; i += 4)
    {
        __m128 yIn, tIn;
        map.inputTerms(x + i, yIn, tIn);
        const __m128 a = _mm_shuffle_ps(state, state, 0x00), b = _mm_shuffle_ps(state, state, 0x55);
        _mm_storeu_ps(x + i, _mm_add_ps(yIn, _mm_add_ps(_mm_mul_ps(map.y[4], a), _mm_mul_ps(map.y[5], b))));
        state = _mm_add_ps(tIn, _mm_add_ps(_mm_mul_ps(map.t[4], a), _mm_mul_ps(map.t[5], b)));
    }
    float s[4];
    _mm_storeu_ps(s, state);
    s1 = s[0];
    s2 = s[1];
}

template <int kLines>
float mixSse2(const float* y, uint32_t count, float* const* lines, float* ramps, const float* steps) noexcept
{
    const uint32_t whole = count & ~3u;
    __m128 peak = _mm_setzero_ps();
    for (uint32_t i = 0; i < whole; i += 4)
        peak = _mm_max_ps(peak, _mm_loadu_ps(y + i));
    float lanes[4];
    _mm_storeu_ps(lanes, peak);
    float best = lanes[0] > lanes[1] ? lanes[0] : lanes[1];
    best = lanes[2] > best ? lanes[2] : best;
    best = lanes[3] > best ? lanes[3] : best;
    for (uint32_t i = whole; i < count; ++i)
        best = y[i] > best ? y[i] : best;

    const __m128 offsets = _mm_setr_ps(0.0f, 1.0f, 2.0f, 3.0f);
    for (int k = 0; k < kLines; ++k)
    {
        float* line = lines[k];
        const float step = steps[k];
        const float start = ramps[k];
        if (step == 0.0f)
        {
            const __m128 gain = _mm_set1_ps(start);
            for (uint32_t i = 0; i < whole; i += 4)
                _mm_storeu_ps(line + i, _mm_add_ps(_mm_loadu_ps(line + i), _mm_mul_ps(_mm_loadu_ps(y + i), gain)));
            for (uint32_t i = whole; i < count; ++i)
                line[i] += y[i] * start;
        }
        else
        {
            const __m128 stepV = _mm_set1_ps(step);
            for (uint32_t i = 0; i < whole; i += 4)
            {
                const __m128 index = _mm_add_ps(_mm_set1_ps(static_cast<float>(i)), offsets);
                const __m128 gain = _mm_add_ps(_mm_set1_ps(start), _mm_mul_ps(index, stepV));
                _mm_storeu_ps(line + i, _mm_add_ps(_mm_loadu_ps(line + i), _mm_mul_ps(_mm_loadu_ps(y + i), gain)));
            }
            for (uint32_t i = whole; i < count; ++i)
                line[i] += y[i] * (start + static_cast<float>(i) * step);
        }
        ramps[k] = start + static_cast<float>(count) * step;
    }
    return best;
}

// ---------------------------------------------------------------------------------------------
// AVX2: the eight-point sum of one sample in one register.

// The products of one output's eight points with their weights. Without low bytes the points
// are taken as 16-bit values: the factor 256 is exact in a float, so the caller applies it to the
// sums and gets the same bits.
template <bool kLow>
__attribute__((target("avx2"))) inline __m256 products8Avx2(const int16_t* data, const uint8_t* low, uint64_t pos,
                                                            const float* rows) noexcept
{
    // The index kept 64 bits wide, so the three points before it fold into the load's address;
    // the weight row is the fraction's top ten bits, times eight.
    const uint64_t first = (pos >> 32) - 3;
    const float* w = rows + ((pos >> 19) & 0x1FF8u);
    __m256i wide = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + first)));
    if constexpr (kLow)
    {
        wide = _mm256_slli_epi32(wide, 8);
        wide = _mm256_add_epi32(wide, _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(low + first))));
    }
    return _mm256_mul_ps(_mm256_cvtepi32_ps(wide), _mm256_loadu_ps(w));
}

// Four-point interpolation storing eight outputs at once, for the filter's 32-byte loads.
__attribute__((target("avx2"))) void interpolate4Avx2(const int16_t* data, const uint8_t* low, uint64_t pos,
                                                      uint64_t inc, const float* rows, uint32_t count,
                                                      float* out) noexcept
{
    uint32_t r = 0;
    for (; r + 8 <= count; r += 8)
    {
        __m128 p[8];
        for (int k = 0; k < 8; ++k)
            p[k] = products<4>(data, low, pos + static_cast<uint64_t>(k) * inc, rows, 0);
        const __m256 sums = _mm256_set_m128(sumEach(p[4], p[5], p[6], p[7]), sumEach(p[0], p[1], p[2], p[3]));
        _mm256_storeu_ps(out + r, sums);
        pos += 8 * inc;
    }
    if (r < count)
        interpolateSse2<4>(data, low, pos, inc, rows, count - r, out + r);
}

// Eight samples y at indices index (i to i + 7) into the lines, each with its gain
// start + index * step, and into the peak. Products and sums stay apart where FMA is on, so the
// gains and the sums round as in a set without it.
template <int kLines>
__attribute__((target("avx2"), always_inline)) inline void mixEight(__m256 y, __m256 index, const __m256* start, const __m256* step,
                                                    float* const* to, uint32_t i, __m256& peak) noexcept
{
    peak = _mm256_max_ps(peak, y);
    for (int k = 0; k < kLines; ++k)
    {
        __m256 along = _mm256_mul_ps(index, step[k]);
        asm("" : "+x"(along));
        __m256 scaled = _mm256_mul_ps(y, _mm256_add_ps(start[k], along));
        asm("" : "+x"(scaled));
        _mm256_storeu_ps(to[k] + i, _mm256_add_ps(_mm256_loadu_ps(to[k] + i), scaled));
    }
}

__attribute__((target("avx2"))) inline float largestLane(__m256 v) noexcept
{
    const __m128 half = _mm_max_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
    const __m128 quarter = _mm_max_ps(half, _mm_movehl_ps(half, half));
    return _mm_cvtss_f32(_mm_max_ss(quarter, _mm_shuffle_ps(quarter, quarter, 0x55)));
}

// The mix eight samples at a time, the peak taken in the same pass. A constant gain needs no
// case of its own: start + i * 0 is start.
template <int kLines>
__attribute__((target("avx2"))) float mixAvx2(const float* y, uint32_t count, float* const* lines, float* ramps,
                                              const float* steps) noexcept
{
    const uint32_t whole = count & ~7u;
    const __m256 offsets = _mm256_setr_ps(0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f);
    __m256 start[kLines], step[kLines];
    for (int k = 0; k < kLines; ++k)
    {
        start[k] = _mm256_set1_ps(ramps[k]);
        step[k] = _mm256_set1_ps(steps[k]);
    }
    // The line pointers in a local array: read through `lines` they would be reloaded after
    // every store, since a store to a line might have changed them.
    float* to[kLines];
    for (int k = 0; k < kLines; ++k)
        to[k] = lines[k];
    __m256 peak = _mm256_setzero_ps();
    // The sample indices counted on in the vector (whole numbers, exact in a float).
    __m256 index = offsets;
    const __m256 eight = _mm256_set1_ps(8.0f);
    for (uint32_t i = 0; i < whole; i += 8, index = _mm256_add_ps(index, eight))
        mixEight<kLines>(_mm256_loadu_ps(y + i), index, start, step, to, i, peak);
    float best = largestLane(peak);
    for (uint32_t i = whole; i < count; ++i)
    {
        best = y[i] > best ? y[i] : best;
        for (int k = 0; k < kLines; ++k)
            lines[k][i] += y[i] * (ramps[k] + static_cast<float>(i) * steps[k]);
    }
    for (int k = 0; k < kLines; ++k)
        ramps[k] += static_cast<float>(count) * steps[k];
    return best;
}

// The pairwise sums of a and b in hadd's order, from two shuffles and one add: cheaper than
// the hadd instruction on the cores it runs on, and the same bits.
__attribute__((target("avx2"))) inline __m256 pairSums(__m256 a, __m256 b) noexcept
{
    return _mm256_add_ps(_mm256_shuffle_ps(a, b, 0x88), _mm256_shuffle_ps(a, b, 0xDD));
}

// Eight outputs of the eight-point interpolation from pos on, summed in the sample loop's order.
// Written out and summed as the products come, so they stay in registers: a loop over an array
// of eight products kept them on the stack, a store and a load each.
template <bool kLow>
__attribute__((target("avx2"), always_inline)) inline __m256 interpolateEight(const int16_t* data, const uint8_t* low, uint64_t pos,
                                                              uint64_t inc, const float* rows) noexcept
{
    const __m256 h01 = pairSums(products8Avx2<kLow>(data, low, pos, rows),
                                products8Avx2<kLow>(data, low, pos + inc, rows));
    const __m256 h23 = pairSums(products8Avx2<kLow>(data, low, pos + 2 * inc, rows),
                                products8Avx2<kLow>(data, low, pos + 3 * inc, rows));
    const __m256 q0 = pairSums(h01, h23);
    const __m256 h45 = pairSums(products8Avx2<kLow>(data, low, pos + 4 * inc, rows),
                                products8Avx2<kLow>(data, low, pos + 5 * inc, rows));
    const __m256 h67 = pairSums(products8Avx2<kLow>(data, low, pos + 6 * inc, rows),
                                products8Avx2<kLow>(data, low, pos + 7 * inc, rows));
    const __m256 q1 = pairSums(h45, h67);
    const __m256 sums = _mm256_add_ps(_mm256_permute2f128_ps(q0, q1, 0x20), _mm256_permute2f128_ps(q0, q1, 0x31));
    return kLow ? sums : _mm256_mul_ps(sums, _mm256_set1_ps(256.0f));
}

template <bool kLow>
__attribute__((target("avx2"))) void interpolate8Avx2With(const int16_t* data, const uint8_t* low, uint64_t pos,
                                                          uint64_t inc, const float* rows, uint32_t count,
                                                          float* out) noexcept
{
    const __m128 scale = _mm_set1_ps(kLow ? 1.0f : 256.0f);
    uint32_t r = 0;
    // Eight at a time where possible: one 32-byte store, which the filter's vector loads can
    // take straight from the store queue (two 16-byte stores cannot feed one 32-byte load).
    for (; r + 8 <= count; r += 8, pos += 8 * inc)
        _mm256_storeu_ps(out + r, interpolateEight<kLow>(data, low, pos, inc, rows));
    for (; r + 4 <= count; r += 4)
    {
        const __m256 a = products8Avx2<kLow>(data, low, pos, rows);
        const __m256 b = products8Avx2<kLow>(data, low, pos + inc, rows);
        const __m256 c = products8Avx2<kLow>(data, low, pos + 2 * inc, rows);
        const __m256 d = products8Avx2<kLow>(data, low, pos + 3 * inc, rows);
        // Pairs, then quads within each half, then the halves: the sample loop's order.
        const __m256 quads = pairSums(pairSums(a, b), pairSums(c, d));
        const __m128 sums = _mm_add_ps(_mm256_castps256_ps128(quads), _mm256_extractf128_ps(quads, 1));
        _mm_storeu_ps(out + r, kLow ? sums : _mm_mul_ps(sums, scale));
        pos += 4 * inc;
    }
    if (r < count)
        interpolatePortable<8>(data, low, pos, inc, rows, count - r, out + r);
}

__attribute__((target("avx2"))) void interpolate8Avx2(const int16_t* data, const uint8_t* low, uint64_t pos,
                                                      uint64_t inc, const float* rows, uint32_t count,
                                                      float* out) noexcept
{
    if (low != nullptr)
        interpolate8Avx2With<true>(data, low, pos, inc, rows, count, out);
    else
        interpolate8Avx2With<false>(data, low, pos, inc, rows, count, out);
}

// The four-sample map with its state terms fused: the chain through the state is a shuffle and
// two fused products, where the plain form waits on a product and two adds.
__attribute__((target("avx2,fma"))) void filterFma(float* x, uint32_t count, const cDspVoiceKernels::FilterBlock& m,
                                                   float& s1, float& s2) noexcept
{
    const FourSampleMap map(m);
    __m128 state = _mm_setr_ps(s1, s2, 0.0f, 0.0f);
    for (uint32_t i = 0; i < count; i += 4)
    {
        __m128 yIn, tIn;
        map.inputTerms(x + i, yIn, tIn);
        const __m128 a = _mm_shuffle_ps(state, state, 0x00), b = _mm_shuffle_ps(state, state, 0x55);
        _mm_storeu_ps(x + i, _mm_fmadd_ps(map.y[5], b, _mm_fmadd_ps(map.y[4], a, yIn)));
        state = _mm_fmadd_ps(map.t[5], b, _mm_fmadd_ps(map.t[4], a, tIn));
    }
    float s[4];
    _mm_storeu_ps(s, state);
    s1 = s[0];
    s2 = s[1];
}

// The settled filter eight samples at a time by the eight-sample map: the inputs' terms do not
// wait for the state, and the chain through the state (a shuffle and two fused products) steps
// once per eight samples. A remaining four take the four-sample map.
__attribute__((target("avx2,fma"))) void filter8Fma(float* x, uint32_t count, const cDspVoiceKernels::FilterBlock& m,
                                                    float& s1, float& s2) noexcept
{
    __m128 state = _mm_setr_ps(s1, s2, 0.0f, 0.0f);
    uint32_t i = 0;
    for (; i + 8 <= count; i += 8)
    {
        __m256 yIn[2];
        __m128 tIn[2];
        // Two sums each, so the adds do not form one long chain.
        for (int half = 0; half < 2; ++half)
        {
            const int j = 4 * half;
            const __m256 x0 = _mm256_broadcast_ss(x + i + j), x1 = _mm256_broadcast_ss(x + i + j + 1);
            const __m256 x2 = _mm256_broadcast_ss(x + i + j + 2), x3 = _mm256_broadcast_ss(x + i + j + 3);
            yIn[half] = _mm256_fmadd_ps(_mm256_load_ps(m.y8[j + 3]), x3,
                                        _mm256_fmadd_ps(_mm256_load_ps(m.y8[j + 2]), x2,
                                                        _mm256_fmadd_ps(_mm256_load_ps(m.y8[j + 1]), x1,
                                                                        _mm256_mul_ps(_mm256_load_ps(m.y8[j]), x0))));
            tIn[half] = _mm_fmadd_ps(_mm_load_ps(m.state8[j + 3]), _mm256_castps256_ps128(x3),
                                     _mm_fmadd_ps(_mm_load_ps(m.state8[j + 2]), _mm256_castps256_ps128(x2),
                                                  _mm_fmadd_ps(_mm_load_ps(m.state8[j + 1]), _mm256_castps256_ps128(x1),
                                                               _mm_mul_ps(_mm_load_ps(m.state8[j]),
                                                                          _mm256_castps256_ps128(x0)))));
        }
        const __m128 a = _mm_shuffle_ps(state, state, 0x00), b = _mm_shuffle_ps(state, state, 0x55);
        const __m256 a8 = _mm256_broadcastss_ps(state), b8 = _mm256_broadcastss_ps(b);
        _mm256_storeu_ps(x + i, _mm256_fmadd_ps(_mm256_load_ps(m.y8[9]), b8,
                                                _mm256_fmadd_ps(_mm256_load_ps(m.y8[8]), a8,
                                                                _mm256_add_ps(yIn[0], yIn[1]))));
        state = _mm_fmadd_ps(_mm_load_ps(m.state8[9]), b,
                             _mm_fmadd_ps(_mm_load_ps(m.state8[8]), a, _mm_add_ps(tIn[0], tIn[1])));
    }
    float s[4];
    _mm_storeu_ps(s, state);
    s1 = s[0];
    s2 = s[1];
    if (i < count)
        filterFma(x + i, count - i, m, s1, s2);
}

// Rows r0..r7 (eight samples each) to columns: afterwards lane b of r[j] holds what lane j of r[b] held.
// Unrolled: left as loops, GCC at -O2 keeps the arrays on the stack and every shuffle makes a
// store and a load.
__attribute__((target("avx2"))) inline void transpose8(__m256* r) noexcept
{
    __m256 t[8], u[8];
#pragma GCC unroll 8
    for (int k = 0; k < 8; k += 2)
    {
        t[k] = _mm256_unpacklo_ps(r[k], r[k + 1]);
        t[k + 1] = _mm256_unpackhi_ps(r[k], r[k + 1]);
    }
#pragma GCC unroll 8
    for (int k = 0; k < 8; k += 4)
    {
        u[k] = _mm256_shuffle_ps(t[k], t[k + 2], 0x44);
        u[k + 1] = _mm256_shuffle_ps(t[k], t[k + 2], 0xEE);
        u[k + 2] = _mm256_shuffle_ps(t[k + 1], t[k + 3], 0x44);
        u[k + 3] = _mm256_shuffle_ps(t[k + 1], t[k + 3], 0xEE);
    }
#pragma GCC unroll 8
    for (int k = 0; k < 4; ++k)
    {
        r[k] = _mm256_permute2f128_ps(u[k], u[k + 4], 0x20);
        r[k + 4] = _mm256_permute2f128_ps(u[k], u[k + 4], 0x31);
    }
}

// A gliding filter over a chunk of up to 64 samples in its own transposed form, eight segments
// of eight at once. The transposed form waits for a product and two adds per sample; here each
// lane runs it over its own segment three times: from an empty state with the segment's input,
// and from the unit states (1, 0) and (0, 1) without input. A short chain then carries the true
// state from segment to segment, and each output is its segment's response to the input plus
// the true state's share. The runs take the reordered form (see below), so the chunk is for
// filters whose poles keep clear of the unit circle, as the other reordered forms.
// r[b] holds samples 8b .. 8b + 7 of the chunk (zeros past its end) and gets their outputs; the
// state and the coefficients are moved on by stateAfterChunk.
template <bool kRamp>
__attribute__((target("avx2,fma"), always_inline)) inline void filterEightsFma(const Coefficients& c, __m256* r, float s1,
                                                               float s2) noexcept
{
    transpose8(r); // r[j] lane b: x[8b + j]

    // The coefficients at sample n of the chunk: start + (k0 + n + 1) * step, k0 the steps taken.
    const __m256 b0 = _mm256_set1_ps(kRamp ? c.startB0 : c.b0), b1 = _mm256_set1_ps(kRamp ? c.startB1 : c.b1);
    const __m256 b2 = _mm256_set1_ps(kRamp ? c.startB2 : c.b2);
    const __m256 a1 = _mm256_set1_ps(kRamp ? c.startA1 : c.a1), a2 = _mm256_set1_ps(kRamp ? c.startA2 : c.a2);
    // Settled, the coefficients are where the last glide ended (its steps are left behind).
    const float stepOn = kRamp ? 1.0f : 0.0f;
    const __m256 sb0 = _mm256_set1_ps(c.stepB0 * stepOn), sb1 = _mm256_set1_ps(c.stepB1 * stepOn);
    const __m256 sb2 = _mm256_set1_ps(c.stepB2 * stepOn);
    const __m256 sa1 = _mm256_set1_ps(c.stepA1 * stepOn), sa2 = _mm256_set1_ps(c.stepA2 * stepOn);
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 zero = _mm256_setzero_ps();
    __m256 k = _mm256_add_ps(_mm256_setr_ps(1.0f, 9.0f, 17.0f, 25.0f, 33.0f, 41.0f, 49.0f, 57.0f),
                             _mm256_set1_ps(static_cast<float>(c.taken)));
    // Outputs and states of the three runs: from the input (p), from state (1, 0) (u), from (0, 1) (v).
    // Each run as y[n] = b0 x[n] + b1 x[n-1] + b2 x[n-2] - a1 y[n-1] - a2 y[n-2], every coefficient
    // taken at the sample where the transposed form uses it (the filter is well conditioned
    // here): each output waits for one fused step on the one before, where the transposed
    // form's state waits for two.
    __m256 py[8], uy[8], vy[8];
    __m256 cb1p = zero, cb2p = zero, cb2pp = zero, na1p = zero, na2p = zero, na2pp = zero;
    __m256 xp = zero, xpp = zero;
    __m256 p1y = zero, p2y = zero, u1y = zero, u2y = zero, v1y = zero, v2y = zero;
#pragma GCC unroll 8
    for (int j = 0; j < 8; ++j)
    {
        const __m256 cb0 = _mm256_fmadd_ps(k, sb0, b0), cb1 = _mm256_fmadd_ps(k, sb1, b1);
        const __m256 cb2 = _mm256_fmadd_ps(k, sb2, b2);
        const __m256 na1 = _mm256_sub_ps(zero, _mm256_fmadd_ps(k, sa1, a1));
        const __m256 na2 = _mm256_sub_ps(zero, _mm256_fmadd_ps(k, sa2, a2));
        const __m256 in0 = r[j];
        const __m256 feedForward = _mm256_fmadd_ps(cb0, in0, _mm256_fmadd_ps(cb1p, xp, _mm256_mul_ps(cb2pp, xpp)));
        const __m256 p = _mm256_fmadd_ps(na1p, p1y, _mm256_fmadd_ps(na2pp, p2y, feedForward));
        const __m256 u = j == 0 ? one : _mm256_fmadd_ps(na1p, u1y, _mm256_mul_ps(na2pp, u2y));
        const __m256 v = j == 1 ? one : _mm256_fmadd_ps(na1p, v1y, _mm256_mul_ps(na2pp, v2y));
        py[j] = p;
        uy[j] = u;
        vy[j] = v;
        p2y = p1y;
        p1y = p;
        u2y = u1y;
        u1y = u;
        v2y = v1y;
        v1y = v;
        xpp = xp;
        xp = in0;
        cb2pp = cb2p;
        cb2p = cb2;
        cb1p = cb1;
        na2pp = na2p;
        na2p = na2;
        na1p = na1;
        k = _mm256_add_ps(k, one);
    }
    // The transposed form's state after each segment's last sample, from its last two samples.
    const __m256 ps1 = _mm256_fmadd_ps(na1p, p1y, _mm256_fmadd_ps(cb1p, xp, _mm256_fmadd_ps(na2pp, p2y, _mm256_mul_ps(cb2pp, xpp))));
    const __m256 ps2 = _mm256_fmadd_ps(na2p, p1y, _mm256_mul_ps(cb2p, xp));
    const __m256 us1 = _mm256_fmadd_ps(na1p, u1y, _mm256_mul_ps(na2pp, u2y));
    const __m256 us2 = _mm256_mul_ps(na2p, u1y);
    const __m256 vs1 = _mm256_fmadd_ps(na1p, v1y, _mm256_mul_ps(na2pp, v2y));
    const __m256 vs2 = _mm256_mul_ps(na2p, v1y);

    // The chain: the state at each segment's start, from the one before.
    alignas(32) float p1[8], p2[8], u1[8], u2[8], v1[8], v2[8], start1[8], start2[8];
    _mm256_store_ps(p1, ps1);
    _mm256_store_ps(p2, ps2);
    _mm256_store_ps(u1, us1);
    _mm256_store_ps(u2, us2);
    _mm256_store_ps(v1, vs1);
    _mm256_store_ps(v2, vs2);
    float t1 = s1, t2 = s2;
    for (int b = 0; b < 8; ++b)
    {
        start1[b] = t1;
        start2[b] = t2;
        const float next1 = u1[b] * t1 + __builtin_fmaf(v1[b], t2, p1[b]);
        t2 = u2[b] * t1 + __builtin_fmaf(v2[b], t2, p2[b]);
        t1 = next1;
    }
    const __m256 start1v = _mm256_load_ps(start1), start2v = _mm256_load_ps(start2);
    for (int j = 0; j < 8; ++j)
        r[j] = _mm256_fmadd_ps(uy[j], start1v, _mm256_fmadd_ps(vy[j], start2v, py[j]));
    transpose8(r); // back to time order: r[b] = y[8b .. 8b + 7]
}

// The state after a chunk's last sample, as the transposed form makes it from the chunk's last
// two inputs and outputs (a chunk shorter than 64 does not end at a segment's end), and the
// coefficients moved on past the chunk.
template <bool kRamp>
__attribute__((target("avx2,fma"))) inline void stateAfterChunk(Coefficients& c, uint32_t count, float xLast,
                                                               float xBefore, float yLast, float yBefore, float& s1,
                                                               float& s2) noexcept
{
    float b2Before = c.b2, a2Before = c.a2;
    if constexpr (kRamp)
    {
        const int32_t steps = c.taken + static_cast<int32_t>(count);
        b2Before = cDspVoiceBiquad::glide(c.startB2, c.stepB2, steps - 1);
        a2Before = cDspVoiceBiquad::glide(c.startA2, c.stepA2, steps - 1);
        c.glideTo(steps);
    }
    s1 = c.b1 * xLast + (b2Before * xBefore - a2Before * yBefore) - c.a1 * yLast;
    s2 = c.b2 * xLast - c.a2 * yLast;
}

// The chunk filter in place over x: count is 16 to 64.
template <bool kRamp>
__attribute__((target("avx2,fma"))) void filterChunkFma(Coefficients& c, float* x, uint32_t count, float& s1,
                                                       float& s2) noexcept
{
    __m256 r[8];
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    for (uint32_t b = 0; b < 8; ++b)
    {
        // Masked loads and stores only where the chunk ends inside an eight: they cost several
        // times a plain one.
        const int left = static_cast<int>(count) - static_cast<int>(8 * b);
        if (left >= 8)
            r[b] = _mm256_loadu_ps(x + 8 * b);
        else
            r[b] = left > 0 ? _mm256_maskload_ps(x + 8 * b, _mm256_cmpgt_epi32(_mm256_set1_epi32(left), lanes))
                            : _mm256_setzero_ps();
    }
    const float xLast = x[count - 1], xBefore = x[count - 2];
    filterEightsFma<kRamp>(c, r, s1, s2);
    for (uint32_t b = 0; b < 8; ++b)
    {
        const int left = static_cast<int>(count) - static_cast<int>(8 * b);
        if (left >= 8)
            _mm256_storeu_ps(x + 8 * b, r[b]);
        else if (left > 0)
            _mm256_maskstore_ps(x + 8 * b, _mm256_cmpgt_epi32(_mm256_set1_epi32(left), lanes), r[b]);
    }
    stateAfterChunk<kRamp>(c, count, xLast, xBefore, x[count - 1], x[count - 2], s1, s2);
}

// A block whose samples all lie in one run, its filter gliding for the whole block, into two
// lines: the eight-point interpolation, the chunk filter and the mix as the separate kernels
// make them, the samples kept in registers from one to the next.
template <bool kLow>
__attribute__((target("avx2,fma"))) float sincGlideMixTwoWith(const int16_t* data, const uint8_t* low, uint64_t pos,
                                                             uint64_t inc, const float* rows, cDspVoiceBiquad& f,
                                                             float* const* lines, float* ramps,
                                                             const float* steps) noexcept
{
    constexpr uint32_t kCount = kEngineBlockSize;
    static_assert(kCount == 64, "one chunk is one block");
    __m256 r[8];
    for (uint32_t b = 0; b < 8; ++b, pos += 8 * inc)
        r[b] = interpolateEight<kLow>(data, low, pos, inc, rows);
    const __m128 lastIn = _mm256_extractf128_ps(r[7], 1);
    Coefficients c(f);
    float s1 = f.m_state1, s2 = f.m_state2;
    filterEightsFma<true>(c, r, s1, s2);
    const __m128 lastOut = _mm256_extractf128_ps(r[7], 1);
    stateAfterChunk<true>(c, kCount, _mm_cvtss_f32(_mm_shuffle_ps(lastIn, lastIn, 3)),
                          _mm_cvtss_f32(_mm_shuffle_ps(lastIn, lastIn, 2)),
                          _mm_cvtss_f32(_mm_shuffle_ps(lastOut, lastOut, 3)),
                          _mm_cvtss_f32(_mm_shuffle_ps(lastOut, lastOut, 2)), s1, s2);
    c.store<true>(f, kCount);
    f.m_state1 = s1;
    f.m_state2 = s2;

    const __m256 start[2] = { _mm256_set1_ps(ramps[0]), _mm256_set1_ps(ramps[1]) };
    const __m256 step[2] = { _mm256_set1_ps(steps[0]), _mm256_set1_ps(steps[1]) };
    float* const to[2] = { lines[0], lines[1] };
    __m256 index = _mm256_setr_ps(0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f);
    __m256 peak = _mm256_setzero_ps();
    for (uint32_t b = 0; b < 8; ++b, index = _mm256_add_ps(index, _mm256_set1_ps(8.0f)))
        mixEight<2>(r[b], index, start, step, to, 8 * b, peak);
    for (int k = 0; k < 2; ++k)
        ramps[k] += static_cast<float>(kCount) * steps[k];
    return largestLane(peak);
}

__attribute__((target("avx2,fma"))) float sincGlideMixTwoFma(const int16_t* data, const uint8_t* low, uint64_t pos,
                                                            uint64_t inc, const float* rows, cDspVoiceBiquad& f,
                                                            float* const* lines, float* ramps,
                                                            const float* steps) noexcept
{
    return low != nullptr ? sincGlideMixTwoWith<true>(data, low, pos, inc, rows, f, lines, ramps, steps)
                          : sincGlideMixTwoWith<false>(data, low, pos, inc, rows, f, lines, ramps, steps);
}

// One output's weighted points, and eight of them summed into the outputs in the order of the
// interpolation kernels (so both give the same bits).
template <int kTaps>
struct TapsAvx2;

template <>
struct TapsAvx2<8>
{
    using Products = __m256;
    __attribute__((target("avx2"))) static Products at(const int16_t* data, const uint8_t* low, uint64_t pos,
                                                       const float* rows) noexcept
    {
        return low != nullptr ? products8Avx2<true>(data, low, pos, rows) : products8Avx2<false>(data, low, pos, rows);
    }
    __attribute__((target("avx2"))) static void sum(const Products* p, const uint8_t* low, float* out) noexcept
    {
        const __m256 q0 = pairSums(pairSums(p[0], p[1]), pairSums(p[2], p[3]));
        const __m256 q1 = pairSums(pairSums(p[4], p[5]), pairSums(p[6], p[7]));
        const __m256 sums = _mm256_add_ps(_mm256_permute2f128_ps(q0, q1, 0x20), _mm256_permute2f128_ps(q0, q1, 0x31));
        _mm256_storeu_ps(out, low != nullptr ? sums : _mm256_mul_ps(sums, _mm256_set1_ps(256.0f)));
    }
    static void span(const int16_t* data, const uint8_t* low, uint64_t pos, uint64_t inc, const float* rows,
                     uint32_t count, float* out) noexcept
    {
        interpolate8Avx2(data, low, pos, inc, rows, count, out);
    }
};

template <>
struct TapsAvx2<4>
{
    using Products = __m128;
    static Products at(const int16_t* data, const uint8_t* low, uint64_t pos, const float* rows) noexcept
    {
        return products<4>(data, low, pos, rows, 0);
    }
    static void sum(const Products* p, const uint8_t*, float* out) noexcept
    {
        _mm_storeu_ps(out, sumEach(p[0], p[1], p[2], p[3]));
        _mm_storeu_ps(out + 4, sumEach(p[4], p[5], p[6], p[7]));
    }
    static void span(const int16_t* data, const uint8_t* low, uint64_t pos, uint64_t inc, const float* rows,
                     uint32_t count, float* out) noexcept
    {
        interpolate4Avx2(data, low, pos, inc, rows, count, out);
    }
};

// The transposed form's chain (an add, a product and a subtraction per sample) cannot be
// reordered without changing its rounding, and where it must be kept its latency sets the pace.
// Out-of-order execution does not fill the wait by itself: the chain's waiting operations hold
// the scheduler. So the work is interleaved by hand, eight samples at a time: beside each chain
// step one sample of the next eight is interpolated; then this eight goes into the lines and the
// next eight's products with b0..b2 and glide values are made in vector form. No FMA here: a
// fused step would round differently from the sample loop.
template <int kTaps, int kLines>
__attribute__((target("avx2"))) float interpolateFilterMixAvx2(const int16_t* data, const uint8_t* low,
                                                              const cDspVoiceKernels::Run* runs, uint32_t runCount,
                                                              const float* rows, float* x, uint32_t count,
                                                              cDspVoiceBiquad& f, float* const* lines, float* ramps,
                                                              const float* steps) noexcept
{
    using Taps = TapsAvx2<kTaps>;
    // Interpolates the run samples in [from, to) in one pass.
    const auto fill = [&](uint32_t from, uint32_t to) {
        for (uint32_t r = 0; r < runCount; ++r)
        {
            const cDspVoiceKernels::Run& run = runs[r];
            const uint32_t a = run.first > from ? run.first : from;
            const uint32_t end = run.first + run.count;
            const uint32_t b = end < to ? end : to;
            if (a < b)
                Taps::span(data, low, run.pos + (a - run.first) * run.inc, run.inc, rows, b - a, x + a);
        }
    };
    // The run holding all of [from, from + 8), or null.
    const auto runOver = [&](uint32_t from) -> const cDspVoiceKernels::Run* {
        for (uint32_t r = 0; r < runCount; ++r)
            if (runs[r].first <= from && from + 8 <= runs[r].first + runs[r].count)
                return runs + r;
        return nullptr;
    };

    // Sample n uses the glide's step k0 + n + 1 inside the ramp and its last step after it; with
    // no ramp left the step is 0 and the coefficients stay as they are.
    const uint32_t rampSamples = f.m_rampCount > 0 ? (count < static_cast<uint32_t>(f.m_rampCount)
                                                          ? count
                                                          : static_cast<uint32_t>(f.m_rampCount))
                                                    : 0;
    Coefficients c(f);
    const bool ramp = rampSamples > 0;
    const __m256 b0 = _mm256_set1_ps(ramp ? c.startB0 : c.b0), b1 = _mm256_set1_ps(ramp ? c.startB1 : c.b1);
    const __m256 b2 = _mm256_set1_ps(ramp ? c.startB2 : c.b2), a1 = _mm256_set1_ps(ramp ? c.startA1 : c.a1);
    const __m256 a2 = _mm256_set1_ps(ramp ? c.startA2 : c.a2);
    const __m256 sb0 = _mm256_set1_ps(ramp ? c.stepB0 : 0.0f), sb1 = _mm256_set1_ps(ramp ? c.stepB1 : 0.0f);
    const __m256 sb2 = _mm256_set1_ps(ramp ? c.stepB2 : 0.0f), sa1 = _mm256_set1_ps(ramp ? c.stepA1 : 0.0f);
    const __m256 sa2 = _mm256_set1_ps(ramp ? c.stepA2 : 0.0f);
    const __m256 lastStep = _mm256_set1_ps(static_cast<float>(c.taken + static_cast<int32_t>(rampSamples)));
    const __m256 stepOffsets = _mm256_setr_ps(1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f);
    const __m256 gainOffsets = _mm256_setr_ps(0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f);
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);

    // Outputs go to two buffers in turn: an eight is mixed one round later, when its scalar
    // stores have left for memory (a vector load of fresh scalar stores would wait for them).
    alignas(32) float p0[8], p1[8], p2[8], c1[8], c2[8], outputs[2][8];
    float* y = outputs[0];
    float s1 = f.m_state1, s2 = f.m_state2;
    const auto prepare = [&](uint32_t g, __m256i inside) __attribute__((always_inline, target("avx2"))) {
        const __m256 in = _mm256_maskload_ps(x + g, inside);
        const __m256 k = _mm256_min_ps(
            _mm256_add_ps(_mm256_set1_ps(static_cast<float>(c.taken + static_cast<int32_t>(g))), stepOffsets),
            lastStep);
        _mm256_store_ps(p0, _mm256_mul_ps(_mm256_add_ps(b0, _mm256_mul_ps(k, sb0)), in));
        _mm256_store_ps(p1, _mm256_mul_ps(_mm256_add_ps(b1, _mm256_mul_ps(k, sb1)), in));
        _mm256_store_ps(p2, _mm256_mul_ps(_mm256_add_ps(b2, _mm256_mul_ps(k, sb2)), in));
        _mm256_store_ps(c1, _mm256_add_ps(a1, _mm256_mul_ps(k, sa1)));
        _mm256_store_ps(c2, _mm256_add_ps(a2, _mm256_mul_ps(k, sa2)));
    };
    const auto step = [&](uint32_t i) __attribute__((always_inline)) {
        const float out = p0[i] + s1;
        s1 = p1[i] + s2 - c1[i] * out;
        s2 = p2[i] - c2[i] * out;
        y[i] = out;
    };

    __m256 peak = _mm256_setzero_ps();
    const auto mix = [&](uint32_t g, uint32_t n, const float* from) __attribute__((always_inline, target("avx2"))) {
        const __m256i inside = _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int>(n)), lanes);
        const __m256 yv = _mm256_and_ps(_mm256_load_ps(from), _mm256_castsi256_ps(inside));
        peak = _mm256_max_ps(peak, yv);
        const __m256 index = _mm256_add_ps(_mm256_set1_ps(static_cast<float>(g)), gainOffsets);
        for (int line = 0; line < kLines; ++line)
        {
            const __m256 gain = _mm256_add_ps(_mm256_set1_ps(ramps[line]), _mm256_mul_ps(index, _mm256_set1_ps(steps[line])));
            float* to = lines[line] + g;
            if (n == 8)
                _mm256_storeu_ps(to, _mm256_add_ps(_mm256_loadu_ps(to), _mm256_mul_ps(yv, gain)));
            else
                _mm256_maskstore_ps(to, inside, _mm256_add_ps(_mm256_maskload_ps(to, inside), _mm256_mul_ps(yv, gain)));
        }
    };
    fill(0, count < 8 ? count : 8);
    prepare(0, _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int>(count < 8 ? count : 8)), lanes));
    for (uint32_t g = 0; g < count; g += 8)
    {
        const uint32_t n = count - g < 8 ? count - g : 8;
        const uint32_t next = g + 8;
        const cDspVoiceKernels::Run* run = n == 8 && next + 8 <= count ? runOver(next) : nullptr;
        if (run != nullptr)
        {
            typename Taps::Products products[8];
            const uint64_t inc = run->inc;
            uint64_t pos = run->pos + (next - run->first) * inc;
            for (uint32_t i = 0; i < 8; ++i, pos += inc)
            {
                step(i);
                products[i] = Taps::at(data, low, pos, rows);
            }
            Taps::sum(products, low, x + next);
        }
        else
        {
            if (next < count)
                fill(next, next + 8 < count ? next + 8 : count);
            for (uint32_t i = 0; i < n; ++i)
                step(i);
        }

        if (g > 0)
            mix(g - 8, 8, y == outputs[0] ? outputs[1] : outputs[0]);
        if (next >= count)
            mix(g, n, y);
        y = y == outputs[0] ? outputs[1] : outputs[0];
        if (next < count)
        {
            const uint32_t nextN = count - next < 8 ? count - next : 8;
            prepare(next, _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int>(nextN)), lanes));
        }
    }
    for (int line = 0; line < kLines; ++line)
        ramps[line] += static_cast<float>(count) * steps[line];

    if (ramp)
    {
        c.glideTo(c.taken + static_cast<int32_t>(rampSamples));
        c.store<true>(f, rampSamples);
    }
    f.m_state1 = s1;
    f.m_state2 = s2;
    const __m128 half = _mm_max_ps(_mm256_castps256_ps128(peak), _mm256_extractf128_ps(peak, 1));
    const __m128 quarter = _mm_max_ps(half, _mm_movehl_ps(half, half));
    return _mm_cvtss_f32(_mm_max_ss(quarter, _mm_shuffle_ps(quarter, quarter, 0x55)));
}

// The lane's products and coefficients eight samples at a time, as prepareLanePortable makes
// them one at a time: the glide's step k is start + k * step with the same rounding. No FMA.
__attribute__((target("avx2"))) void prepareLaneAvx2(const cDspVoiceBiquad& f, const float* x, uint32_t count,
                                                     LaneSteps& s) noexcept
{
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const auto inside = [&](uint32_t g) __attribute__((always_inline, target("avx2"))) {
        return _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int>(count - g)), lanes);
    };
    const uint32_t ramped = f.m_rampCount > 0 ? (count < static_cast<uint32_t>(f.m_rampCount)
                                                     ? count
                                                     : static_cast<uint32_t>(f.m_rampCount))
                                               : 0;
    if (ramped == 0)
    {
        const __m256 b0 = _mm256_set1_ps(f.m_b0), b1 = _mm256_set1_ps(f.m_b1), b2 = _mm256_set1_ps(f.m_b2);
        const __m256 a1 = _mm256_set1_ps(f.m_a1), a2 = _mm256_set1_ps(f.m_a2);
        for (uint32_t g = 0; g < count; g += 8)
        {
            const __m256 in = _mm256_maskload_ps(x + g, inside(g));
            _mm256_store_ps(s.p0 + g, _mm256_mul_ps(b0, in));
            _mm256_store_ps(s.p1 + g, _mm256_mul_ps(b1, in));
            _mm256_store_ps(s.p2 + g, _mm256_mul_ps(b2, in));
            _mm256_store_ps(s.c1 + g, a1);
            _mm256_store_ps(s.c2 + g, a2);
        }
        return;
    }
    const Coefficients c(f);
    const __m256 b0 = _mm256_set1_ps(c.startB0), b1 = _mm256_set1_ps(c.startB1), b2 = _mm256_set1_ps(c.startB2);
    const __m256 a1 = _mm256_set1_ps(c.startA1), a2 = _mm256_set1_ps(c.startA2);
    const __m256 sb0 = _mm256_set1_ps(c.stepB0), sb1 = _mm256_set1_ps(c.stepB1), sb2 = _mm256_set1_ps(c.stepB2);
    const __m256 sa1 = _mm256_set1_ps(c.stepA1), sa2 = _mm256_set1_ps(c.stepA2);
    const __m256 lastStep = _mm256_set1_ps(static_cast<float>(c.taken + static_cast<int32_t>(ramped)));
    const __m256 stepOffsets = _mm256_setr_ps(1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f);
    for (uint32_t g = 0; g < count; g += 8)
    {
        const __m256 in = _mm256_maskload_ps(x + g, inside(g));
        const __m256 k = _mm256_min_ps(
            _mm256_add_ps(_mm256_set1_ps(static_cast<float>(c.taken + static_cast<int32_t>(g))), stepOffsets),
            lastStep);
        _mm256_store_ps(s.p0 + g, _mm256_mul_ps(_mm256_add_ps(b0, _mm256_mul_ps(k, sb0)), in));
        _mm256_store_ps(s.p1 + g, _mm256_mul_ps(_mm256_add_ps(b1, _mm256_mul_ps(k, sb1)), in));
        _mm256_store_ps(s.p2 + g, _mm256_mul_ps(_mm256_add_ps(b2, _mm256_mul_ps(k, sb2)), in));
        _mm256_store_ps(s.c1 + g, _mm256_add_ps(a1, _mm256_mul_ps(k, sa1)));
        _mm256_store_ps(s.c2 + g, _mm256_add_ps(a2, _mm256_mul_ps(k, sa2)));
    }
}

// Settled lanes side by side in one register: lane l of every vector is voice l, so each step of
// the transposed form runs for all of them at once, with each voice's own arithmetic and
// rounding (no FMA). The chains' waits overlap instead of following one another; kGroups
// registers of eight lanes step in turn, so one group's wait is filled by the other's work.
template <uint32_t kGroups>
__attribute__((target("avx2"))) void settledLanesAvx2(const cDspVoiceKernels::Lane* lanes,
                                                      uint32_t laneCount) noexcept
{
    constexpr uint32_t kWidth = 8 * kGroups;
    alignas(32) static const float kSilence[kEngineBlockSize] = {};
    alignas(32) float b0[kWidth] = {}, b1[kWidth] = {}, b2[kWidth] = {}, a1[kWidth] = {}, a2[kWidth] = {};
    alignas(32) float s1[kWidth] = {}, s2[kWidth] = {};
    const float* in[kWidth];
    uint32_t common = kEngineBlockSize;
    for (uint32_t l = 0; l < kWidth; ++l)
    {
        in[l] = kSilence;
        if (l >= laneCount)
            continue;
        const cDspVoiceBiquad& f = *lanes[l].filter;
        b0[l] = f.m_b0;
        b1[l] = f.m_b1;
        b2[l] = f.m_b2;
        a1[l] = f.m_a1;
        a2[l] = f.m_a2;
        s1[l] = f.m_state1;
        s2[l] = f.m_state2;
        in[l] = lanes[l].x;
        const uint32_t count = lanes[l].count < kEngineBlockSize ? lanes[l].count : kEngineBlockSize;
        common = count < common ? count : common;
    }
    __m256 vb0[kGroups], vb1[kGroups], vb2[kGroups], va1[kGroups], va2[kGroups], vs1[kGroups], vs2[kGroups];
    for (uint32_t q = 0; q < kGroups; ++q)
    {
        vb0[q] = _mm256_load_ps(b0 + 8 * q);
        vb1[q] = _mm256_load_ps(b1 + 8 * q);
        vb2[q] = _mm256_load_ps(b2 + 8 * q);
        va1[q] = _mm256_load_ps(a1 + 8 * q);
        va2[q] = _mm256_load_ps(a2 + 8 * q);
        vs1[q] = _mm256_load_ps(s1 + 8 * q);
        vs2[q] = _mm256_load_ps(s2 + 8 * q);
    }
    const uint32_t whole = common & ~7u;
    for (uint32_t g = 0; g < whole; g += 8)
    {
        __m256 r[kGroups][8];
#pragma GCC unroll 4
        for (uint32_t q = 0; q < kGroups; ++q)
        {
#pragma GCC unroll 8
            for (uint32_t l = 0; l < 8; ++l)
                r[q][l] = _mm256_loadu_ps(in[8 * q + l] + g);
            transpose8(r[q]); // r[q][j] lane l: lane 8q + l's input g + j
        }
#pragma GCC unroll 8
        for (int j = 0; j < 8; ++j)
        {
#pragma GCC unroll 4
            for (uint32_t q = 0; q < kGroups; ++q)
            {
                const __m256 x = r[q][j];
                const __m256 y = _mm256_add_ps(_mm256_mul_ps(vb0[q], x), vs1[q]);
                vs1[q] = _mm256_sub_ps(_mm256_add_ps(_mm256_mul_ps(vb1[q], x), vs2[q]), _mm256_mul_ps(va1[q], y));
                vs2[q] = _mm256_sub_ps(_mm256_mul_ps(vb2[q], x), _mm256_mul_ps(va2[q], y));
                r[q][j] = y;
            }
        }
#pragma GCC unroll 4
        for (uint32_t q = 0; q < kGroups; ++q)
        {
            transpose8(r[q]); // r[q][l]: lane 8q + l's outputs g to g + 7
            for (uint32_t l = 0; l < 8 && 8 * q + l < laneCount; ++l)
                _mm256_storeu_ps(lanes[8 * q + l].x + g, r[q][l]);
        }
    }
    for (uint32_t q = 0; q < kGroups; ++q)
    {
        _mm256_store_ps(s1 + 8 * q, vs1[q]);
        _mm256_store_ps(s2 + 8 * q, vs2[q]);
    }
    for (uint32_t l = 0; l < laneCount && l < kWidth; ++l)
    {
        cDspVoiceBiquad& f = *lanes[l].filter;
        const Coefficients c(f);
        float t1 = s1[l], t2 = s2[l];
        for (uint32_t i = whole; i < lanes[l].count && i < kEngineBlockSize; ++i)
            lanes[l].x[i] = transposedStep(c, lanes[l].x[i], t1, t2);
        f.m_state1 = t1;
        f.m_state2 = t2;
    }
}

// Settled lanes run in registers side by side, gliding ones as chains of their own: one lane
// still gliding does not hold the others back.
void exactLanesAvx2(const cDspVoiceKernels::Lane* lanes, uint32_t laneCount) noexcept
{
    if (laneCount > cDspVoiceKernels::kMaxLanes)
        laneCount = cDspVoiceKernels::kMaxLanes;
    cDspVoiceKernels::Lane settled[cDspVoiceKernels::kMaxLanes], gliding[cDspVoiceKernels::kMaxLanes];
    uint32_t settledCount = 0, glidingCount = 0;
    for (uint32_t l = 0; l < laneCount; ++l)
    {
        if (lanes[l].filter->m_rampCount <= 0)
            settled[settledCount++] = lanes[l];
        else
            gliding[glidingCount++] = lanes[l];
    }
    if (settledCount > 8)
        settledLanesAvx2<2>(settled, settledCount);
    else if (settledCount > 0)
        settledLanesAvx2<1>(settled, settledCount);
    if (glidingCount > 0)
        exactLanesWith<prepareLaneAvx2>(gliding, glidingCount);
}

// The filter over a run in chunks of up to 64; a remainder too short to pay for the segments
// runs one sample at a time in the transposed form.
template <bool kRamp>
__attribute__((target("avx2,fma"))) void filterRunFma(cDspVoiceBiquad& f, float* x, uint32_t count) noexcept
{
    constexpr uint32_t kChunk = 64, kShortest = 16;
    Coefficients c(f);
    float s1 = f.m_state1, s2 = f.m_state2;
    uint32_t done = 0;
    while (count - done >= kShortest)
    {
        const uint32_t n = count - done < kChunk ? count - done : kChunk;
        filterChunkFma<kRamp>(c, x + done, n, s1, s2);
        done += n;
    }
    c.store<kRamp>(f, done);
    f.m_state1 = s1;
    f.m_state2 = s2;
    if (done < count)
        filterSamplesExactWith<kRamp>(f, x + done, count - done);
}

__attribute__((target("avx2,fma"))) void filterSamplesFma(cDspVoiceBiquad& f, float* x, uint32_t count,
                                                         bool ramp) noexcept
{
    if (ramp)
        filterRunFma<true>(f, x, count);
    else
        filterSamplesWith<false, true>(f, x, count);
}
#endif

const cDspVoiceKernels kPortableSet = { cDspVoiceKernels::kPortable, interpolatePortable<4>, interpolatePortable<8>,
                                        filterPortable, filterSamplesPortable, filterSamplesExact, mixPortable<2>, mixPortable<3>,
                                        nullptr, nullptr, exactLanesPortable, nullptr };
#ifdef Q7R_VOICE_X86
const cDspVoiceKernels kSse2Set = { cDspVoiceKernels::kSse2, interpolateSse2<4>, interpolateSse2<8>, filterSse2,
                                    filterSamplesPortable, filterSamplesExact, mixSse2<2>, mixSse2<3>, nullptr, nullptr,
                                    exactLanesPortable, nullptr };
const cDspVoiceKernels kAvx2Set = { cDspVoiceKernels::kAvx2, interpolate4Avx2, interpolate8Avx2, filter8Fma,
                                    filterSamplesFma, filterSamplesExact, mixAvx2<2>, mixAvx2<3>,
                                    interpolateFilterMixAvx2<4, 3>, interpolateFilterMixAvx2<8, 2>, exactLanesAvx2,
                                    sincGlideMixTwoFma };
#endif
}

const cDspVoiceKernels* cDspVoiceKernels::forIsa(Isa isa) noexcept
{
    switch (isa)
    {
    case kPortable:
        return &kPortableSet;
#ifdef Q7R_VOICE_X86
    case kSse2:
        return &kSse2Set;
    case kAvx2:
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") ? &kAvx2Set : nullptr;
#endif
    default:
        return nullptr;
    }
}

const cDspVoiceKernels& cDspVoiceKernels::best() noexcept
{
    static const cDspVoiceKernels* const chosen = [] {
        for (Isa isa : { kAvx2, kSse2 })
            if (const cDspVoiceKernels* set = forIsa(isa))
                return set;
        return &kPortableSet;
    }();
    return *chosen;
}

namespace
{
// Chosen as the library loads, so no audio thread chooses on its first use.
[[maybe_unused]] const cDspVoiceKernels& g_bestAtStart = cDspVoiceKernels::best();
}

void cDspVoiceKernels::makeFilterBlock(FilterBlock& block, float b0, float b1, float b2, float a1, float a2) noexcept
{
    // The map is linear: run the recurrence in double from a unit input and from each unit
    // state. An input at sample j meets an empty state, as the first does: its column is the
    // first one's moved on by j samples.
    constexpr int kSteps = 8;
    struct Run
    {
        float y[kSteps], s1[kSteps], s2[kSteps]; // the outputs and the states after each sample
    };
    const auto run = [&](double x0, double s1, double s2) {
        Run r;
#pragma GCC unroll 8
        for (int k = 0; k < kSteps; ++k)
        {
            const double x = k == 0 ? x0 : 0.0;
            const double y = b0 * x + s1;
            s1 = b1 * x + s2 - a1 * y;
            s2 = b2 * x - a2 * y;
            r.y[k] = static_cast<float>(y);
            r.s1[k] = static_cast<float>(s1);
            r.s2[k] = static_cast<float>(s2);
        }
        return r;
    };
    const Run input = run(1.0, 0.0, 0.0);
    const Run states[2] = { run(0.0, 1.0, 0.0), run(0.0, 0.0, 1.0) };
    // The impulse response after kSteps zeros: column j of an n-sample map's outputs starts at
    // shifted[kSteps - j].
    float shifted[2 * kSteps] = {};
    for (int k = 0; k < kSteps; ++k)
        shifted[kSteps + k] = input.y[k];
    // Columns of an n-sample map: n inputs, then the two states.
    const auto fill = [&](int n, float* y, float* state) {
        for (int j = 0; j < n; ++j)
        {
            __builtin_memcpy(y + j * n, shifted + kSteps - j, sizeof(float) * static_cast<unsigned>(n));
            state[4 * j] = input.s1[n - 1 - j];
            state[4 * j + 1] = input.s2[n - 1 - j];
        }
        for (int j = 0; j < 2; ++j)
        {
            __builtin_memcpy(y + (n + j) * n, states[j].y, sizeof(float) * static_cast<unsigned>(n));
            state[4 * (n + j)] = states[j].s1[n - 1];
            state[4 * (n + j) + 1] = states[j].s2[n - 1];
        }
        for (int j = 0; j < n + 2; ++j)
            state[4 * j + 2] = state[4 * j + 3] = 0.0f;
    };
    fill(4, &block.y[0][0], &block.state[0][0]);
    fill(8, &block.y8[0][0], &block.state8[0][0]);
}
