#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "instruments/voice/cDspVoiceKernels.h"
#include "instruments/voice/cDspVoiceTables.h"

// The gliding filter of every kernel set against the transposed form one sample at a time, over
// runs that start and end inside a glide, are shorter and longer than one block, and leave a
// remainder, for glides inside the range the reordered forms take and at its edges (the lowest
// cutoff, the highest Q, the highest share of the half rate): the outputs, the state carried out
// and the coefficients stored back agree.
TEST(cDspVoiceKernels, GlidingFilterRunsMatchTheTransposedForm)
{
    const cDspVoiceKernels& reference = *cDspVoiceKernels::forIsa(cDspVoiceKernels::kPortable);
    const uint32_t runs[][2] = { { 0, 5 }, { 3, 16 }, { 0, 17 }, { 10, 40 }, { 0, 63 }, { 0, 64 }, { 64, 64 }, { 1, 70 }, { 0, 128 } };
    struct Glide
    {
        float from, fromQ, to, toQ;
    };
    const Glide glides[] = { { 3000.0f, 1.0f, 5000.0f, 2.0f },
                             { 2200.0f, 2.5f, 1900.0f, 2.5f },
                             { 9000.0f, 2.5f, 11250.0f, 2.5f } };
    for (auto isa : { cDspVoiceKernels::kPortable, cDspVoiceKernels::kSse2, cDspVoiceKernels::kAvx2 })
    {
        const cDspVoiceKernels* kernels = cDspVoiceKernels::forIsa(isa);
        if (kernels == nullptr)
            continue;
        for (const Glide& glide : glides)
        for (const auto& run : runs)
        {
            SCOPED_TRACE(testing::Message() << "kernel set " << isa << ", " << glide.from << " to " << glide.to << " Hz, "
                                            << run[1] << " samples after " << run[0]);
            cDspVoiceBiquad fast;
            fast.setCoefficients(cDspVoiceBiquad::kLowPass, glide.from, glide.fromQ, 0.0f);
            fast.snap();
            fast.setCoefficients(cDspVoiceBiquad::kLowPass, glide.to, glide.toQ, 0.0f);
            std::vector<float> lead(run[0]);
            for (uint32_t i = 0; i < run[0]; ++i)
                lead[i] = std::sin(0.7f * static_cast<float>(i));
            reference.exactSamples(fast, lead.data(), run[0], true);
            cDspVoiceBiquad exact = fast;

            std::vector<float> a(run[1]), b(run[1]);
            for (uint32_t i = 0; i < run[1]; ++i)
                a[i] = b[i] = std::sin(0.3f * static_cast<float>(i)) + 0.3f * std::sin(2.1f * static_cast<float>(i));
            kernels->samples(fast, a.data(), run[1], true);
            reference.exactSamples(exact, b.data(), run[1], true);
            // Within -110 dB of the signal's own size (a resonant glide rises above 1).
            float size = 1.0f;
            for (float y : b)
                size = std::max(size, std::fabs(y));
            const float tolerance = 3e-6f * size;
            for (uint32_t i = 0; i < run[1]; ++i)
                ASSERT_NEAR(a[i], b[i], tolerance) << "sample " << i;
            EXPECT_NEAR(fast.m_state1, exact.m_state1, tolerance);
            EXPECT_NEAR(fast.m_state2, exact.m_state2, tolerance);
            EXPECT_EQ(fast.m_rampCount, exact.m_rampCount);
            EXPECT_EQ(fast.m_b0, exact.m_b0);
            EXPECT_EQ(fast.m_a1, exact.m_a1);
            EXPECT_EQ(fast.m_a2, exact.m_a2);
        }
    }
}

// The settled filter's four-sample map in every kernel set (plain, or with its state terms
// fused) against the transposed form one sample at a time, over many blocks carrying the state
// on, for settings from the reordered forms' range: the outputs and the state agree to float
// rounding.
TEST(cDspVoiceKernels, SettledFilterMapsMatchTheTransposedForm)
{
    const cDspVoiceKernels& reference = *cDspVoiceKernels::forIsa(cDspVoiceKernels::kPortable);
    struct Setting
    {
        uint32_t type;
        float hz, q;
    };
    const Setting settings[] = { { cDspVoiceBiquad::kLowPass, 2000.0f, 0.707f }, { cDspVoiceBiquad::kLowPass, 19900.0f, 0.707f },
                                 { cDspVoiceBiquad::kLowPass, 6000.0f, 2.5f }, { cDspVoiceBiquad::kHighPass, 3000.0f, 1.0f },
                                 { cDspVoiceBiquad::kPeaking, 9000.0f, 1.5f } };
    for (auto isa : { cDspVoiceKernels::kPortable, cDspVoiceKernels::kSse2, cDspVoiceKernels::kAvx2 })
    {
        const cDspVoiceKernels* kernels = cDspVoiceKernels::forIsa(isa);
        if (kernels == nullptr)
            continue;
        for (const Setting& setting : settings)
            for (uint32_t count : { 64u, 60u, 4u })
            {
                SCOPED_TRACE(testing::Message() << "kernel set " << isa << ", " << setting.hz << " Hz, " << count);
                cDspVoiceBiquad exact;
                exact.setCoefficients(setting.type, setting.hz, setting.q, 6.0f);
                exact.snap();
                cDspVoiceKernels::FilterBlock block;
                cDspVoiceKernels::makeFilterBlock(block, exact.m_b0, exact.m_b1, exact.m_b2, exact.m_a1, exact.m_a2);
                float s1 = 0.0f, s2 = 0.0f;
                double peak = 0.0, error = 0.0;
                for (int b = 0; b < 200; ++b)
                {
                    std::vector<float> a(count), e(count);
                    for (uint32_t i = 0; i < count; ++i)
                    {
                        const float t = static_cast<float>(b * 64 + static_cast<int>(i));
                        a[i] = e[i] = std::sin(0.05f * t) + 0.5f * std::sin(1.9f * t) + 0.25f * std::sin(2.9f * t);
                    }
                    kernels->filter(a.data(), count, block, s1, s2);
                    reference.exactSamples(exact, e.data(), count, false);
                    for (uint32_t i = 0; i < count; ++i)
                    {
                        peak = std::max(peak, std::fabs(static_cast<double>(e[i])));
                        error = std::max(error, std::fabs(static_cast<double>(a[i]) - e[i]));
                    }
                    ASSERT_NEAR(s1, exact.m_state1, 1e-5f * (1.0f + std::fabs(exact.m_state1))) << "block " << b;
                    ASSERT_NEAR(s2, exact.m_state2, 1e-5f * (1.0f + std::fabs(exact.m_state2))) << "block " << b;
                }
                EXPECT_GT(peak, 0.1);
                EXPECT_LT(20.0 * std::log10(error / peak), -110.0);
            }
    }
}

// Filters run side by side in lanes give each lane the bits its filter gives run alone in the
// transposed form: for one to eight lanes, a lane shorter than the others, before, inside,
// across and after a glide, over two blocks, with every lane settled (no glide anywhere), and
// filters opened to the half rate, where the poles sit near -1 and any other order of the
// arithmetic drifts.
TEST(cDspVoiceKernels, FiltersRunSideBySideMatchEachRunAlone)
{
    const cDspVoiceKernels& reference = *cDspVoiceKernels::forIsa(cDspVoiceKernels::kPortable);
    const auto alone = [&](cDspVoiceBiquad& f, float* x, uint32_t count) {
        const uint32_t ramped = f.m_rampCount > 0 ? std::min(count, static_cast<uint32_t>(f.m_rampCount)) : 0;
        reference.exactSamples(f, x, ramped, true);
        reference.exactSamples(f, x + ramped, count - ramped, false);
    };
    for (auto isa : { cDspVoiceKernels::kPortable, cDspVoiceKernels::kSse2, cDspVoiceKernels::kAvx2 })
    {
        const cDspVoiceKernels* kernels = cDspVoiceKernels::forIsa(isa);
        if (kernels == nullptr)
            continue;
        for (bool allSettled : { false, true })
        {
            for (uint32_t laneCount = 1; laneCount <= cDspVoiceKernels::kMaxLanes; ++laneCount)
            {
                std::vector<cDspVoiceBiquad> lanes(laneCount), single(laneCount);
                for (uint32_t l = 0; l < laneCount; ++l)
                {
                    cDspVoiceBiquad& f = lanes[l];
                    const float cutoff = l % 3 == 0 ? 23900.0f : 1500.0f + 1700.0f * static_cast<float>(l);
                    f.setCoefficients(cDspVoiceBiquad::kLowPass, cutoff, 0.7f + 0.4f * static_cast<float>(l), 0.0f);
                    f.snap();
                    // Settled, a glide just begun, one 100 samples in (28 left), one 40 in.
                    if (!allSettled && l % 4 != 0)
                        f.setCoefficients(cDspVoiceBiquad::kLowPass, cutoff * 0.8f, 1.0f, 0.0f);
                    std::vector<float> lead(100, 0.25f);
                    if (!allSettled && l % 4 >= 2)
                        alone(f, lead.data(), l % 4 == 2 ? 100 : 40);
                    single[l] = f;
                }
                for (int block = 0; block < 2; ++block)
                {
                    SCOPED_TRACE(testing::Message() << "kernel set " << isa << ", " << laneCount << " lanes, block " << block
                                                     << (allSettled ? ", all settled" : ""));
                    std::vector<std::vector<float>> a(laneCount), b(laneCount);
                    std::vector<cDspVoiceKernels::Lane> run(laneCount);
                    for (uint32_t l = 0; l < laneCount; ++l)
                    {
                        const uint32_t count = laneCount > 2 && l == laneCount - 1 ? 37 : 64;
                        a[l].resize(64);
                        for (uint32_t i = 0; i < count; ++i)
                            a[l][i] = std::sin(0.3f * static_cast<float>(i + 64 * block) + static_cast<float>(l)) +
                                      0.4f * std::sin(2.9f * static_cast<float>(i));
                        a[l].resize(count);
                        b[l] = a[l];
                        run[l] = { &lanes[l], a[l].data(), count };
                        alone(single[l], b[l].data(), count);
                    }
                    kernels->exactLanes(run.data(), laneCount);
                    for (uint32_t l = 0; l < laneCount; ++l)
                    {
                        for (size_t i = 0; i < a[l].size(); ++i)
                            ASSERT_EQ(a[l][i], b[l][i]) << "lane " << l << ", sample " << i;
                        EXPECT_EQ(lanes[l].m_state1, single[l].m_state1) << "lane " << l;
                        EXPECT_EQ(lanes[l].m_state2, single[l].m_state2) << "lane " << l;
                        EXPECT_EQ(lanes[l].m_rampCount, single[l].m_rampCount) << "lane " << l;
                        EXPECT_EQ(lanes[l].m_b0, single[l].m_b0) << "lane " << l;
                        EXPECT_EQ(lanes[l].m_b2, single[l].m_b2) << "lane " << l;
                        EXPECT_EQ(lanes[l].m_a1, single[l].m_a1) << "lane " << l;
                        EXPECT_EQ(lanes[l].m_a2, single[l].m_a2) << "lane " << l;
                    }
                }
            }
        }
    }
}

// The one-pass gliding block (where the set has it) gives the bits of its kernels run in turn:
// the eight-point interpolation, the gliding filter and the two-line mix. Over the first and the
// second half of a glide, with and without low bytes, at increments below, at and above one
// point, into lines that hold signal already, with gains ramping: outputs, peak, ramps, state
// and coefficients equal. It fails if the pass fuses a product into a sum the kernels round
// apart, or reads a different span.
TEST(cDspVoiceKernels, GlidingBlockInOnePassMatchesTheKernelsInTurn)
{
    const float* rows = &cDspVoiceTables::get().sinc[0][0];
    std::vector<int16_t> data(2000);
    std::vector<uint8_t> low(data.size());
    uint32_t seed = 11;
    for (size_t i = 0; i < data.size(); ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        data[i] = static_cast<int16_t>(12000.0 * std::sin(0.05 * static_cast<double>(i)) + static_cast<int>(seed >> 21) - 1024);
        low[i] = static_cast<uint8_t>(seed >> 9);
    }
    struct Setting
    {
        float from, to, q;
    };
    const Setting settings[] = { { 4000.0f, 6500.0f, 0.707f }, { 9000.0f, 7000.0f, 2.5f } };
    for (auto isa : { cDspVoiceKernels::kPortable, cDspVoiceKernels::kSse2, cDspVoiceKernels::kAvx2 })
    {
        const cDspVoiceKernels* kernels = cDspVoiceKernels::forIsa(isa);
        if (kernels == nullptr || kernels->sincGlideMixTwo == nullptr)
            continue;
        for (const Setting& setting : settings)
            for (bool withLow : { false, true })
                for (double increment : { 0.37, 1.0, 2.61 })
                    for (int half = 0; half < 2; ++half)
                    {
                        SCOPED_TRACE(testing::Message() << "kernel set " << isa << ", " << setting.from << " Hz, low bytes "
                                                         << withLow << ", increment " << increment << ", half " << half);
                        cDspVoiceBiquad one;
                        one.setCoefficients(cDspVoiceBiquad::kLowPass, setting.from, setting.q, 0.0f);
                        one.snap();
                        one.setCoefficients(cDspVoiceBiquad::kLowPass, setting.to, setting.q, 0.0f);
                        std::vector<float> lead(64, 0.3f);
                        if (half == 1)
                            kernels->samples(one, lead.data(), 64, true);
                        cDspVoiceBiquad turns = one;
                        const uint8_t* lowBytes = withLow ? low.data() : nullptr;
                        const uint64_t inc = static_cast<uint64_t>(increment * 4294967296.0);
                        const uint64_t pos = (static_cast<uint64_t>(40) << 32) | 0x9ABC1234u;

                        std::vector<float> lines[2][2];
                        for (auto& pair : lines)
                            for (int k = 0; k < 2; ++k)
                            {
                                pair[k].resize(64);
                                for (int i = 0; i < 64; ++i)
                                    pair[k][static_cast<size_t>(i)] = 0.01f * std::cos(0.2f * static_cast<float>(i + 7 * k));
                            }
                        float rampsOne[2] = { 0.25f, 0.6f }, rampsTurns[2] = { 0.25f, 0.6f };
                        const float steps[2] = { 0.003f, -0.0011f };
                        float* outOne[2] = { lines[0][0].data(), lines[0][1].data() };
                        float* outTurns[2] = { lines[1][0].data(), lines[1][1].data() };

                        const float peakOne = kernels->sincGlideMixTwo(data.data(), lowBytes, pos, inc, rows, one, outOne,
                                                                       rampsOne, steps);
                        float x[64];
                        kernels->sinc(data.data(), lowBytes, pos, inc, rows, 64, x);
                        kernels->samples(turns, x, 64, true);
                        const float peakTurns = kernels->mixTwo(x, 64, outTurns, rampsTurns, steps);

                        for (int k = 0; k < 2; ++k)
                            for (size_t i = 0; i < 64; ++i)
                                ASSERT_EQ(lines[0][k][i], lines[1][k][i]) << "line " << k << ", sample " << i;
                        EXPECT_EQ(peakOne, peakTurns);
                        EXPECT_EQ(rampsOne[0], rampsTurns[0]);
                        EXPECT_EQ(rampsOne[1], rampsTurns[1]);
                        EXPECT_EQ(one.m_state1, turns.m_state1);
                        EXPECT_EQ(one.m_state2, turns.m_state2);
                        EXPECT_EQ(one.m_rampCount, turns.m_rampCount);
                        EXPECT_EQ(one.m_b0, turns.m_b0);
                        EXPECT_EQ(one.m_b1, turns.m_b1);
                        EXPECT_EQ(one.m_a1, turns.m_a1);
                        EXPECT_EQ(one.m_a2, turns.m_a2);
                    }
    }
}
