#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "instruments/voice/cDspVoiceKernels.h"

// The gliding filter of every kernel set against the transposed form one sample at a time, over
// runs that start and end inside a glide, are shorter and longer than one block, and leave a
// remainder: the outputs, the state carried out and the coefficients stored back agree.
TEST(cDspVoiceKernels, GlidingFilterRunsMatchTheTransposedForm)
{
    const cDspVoiceKernels& reference = *cDspVoiceKernels::forIsa(cDspVoiceKernels::kPortable);
    const uint32_t runs[][2] = { { 0, 5 }, { 3, 16 }, { 0, 17 }, { 10, 40 }, { 0, 63 }, { 0, 64 }, { 64, 64 }, { 1, 70 }, { 0, 128 } };
    for (auto isa : { cDspVoiceKernels::kPortable, cDspVoiceKernels::kSse2, cDspVoiceKernels::kAvx2 })
    {
        const cDspVoiceKernels* kernels = cDspVoiceKernels::forIsa(isa);
        if (kernels == nullptr)
            continue;
        for (const auto& run : runs)
        {
            SCOPED_TRACE(testing::Message() << "kernel set " << isa << ", " << run[1] << " samples after " << run[0]);
            cDspVoiceBiquad fast;
            fast.setCoefficients(cDspVoiceBiquad::kLowPass, 3000.0f, 1.0f, 0.0f);
            fast.snap();
            fast.setCoefficients(cDspVoiceBiquad::kLowPass, 5000.0f, 2.0f, 0.0f);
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
            for (uint32_t i = 0; i < run[1]; ++i)
                ASSERT_NEAR(a[i], b[i], 2e-6f) << "sample " << i;
            EXPECT_NEAR(fast.m_state1, exact.m_state1, 2e-6f);
            EXPECT_NEAR(fast.m_state2, exact.m_state2, 2e-6f);
            EXPECT_EQ(fast.m_rampCount, exact.m_rampCount);
            EXPECT_EQ(fast.m_b0, exact.m_b0);
            EXPECT_EQ(fast.m_a1, exact.m_a1);
            EXPECT_EQ(fast.m_a2, exact.m_a2);
        }
    }
}
