#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/mixer/cBlockBuffer.h"
#include "core/runtime/EngineConfig.h"
#include "organs/transistor/cDspEffectFarfisa.h"
#include "support/AudioMeasure.h"

namespace
{
// Drives the module by hand: a 500 Hz sine on every footage line, the left output collected.
class Module
{
public:
    Module() { m_module.reset(); }
    std::vector<float> play(int blocks)
    {
        std::vector<float> out;
        for (int b = 0; b < blocks; ++b)
        {
            cBlockBuffer* in[cDspEffectFarfisa::kLineCount];
            for (int k = 0; k < cDspEffectFarfisa::kLineCount; ++k)
            {
                float* data = m_in[k].beginWrite();
                for (int i = 0; i < kEngineBlockSize; ++i)
                    data[i] = 0.3f * static_cast<float>(std::sin(2.0 * M_PI * 500.0 * (m_frame + i) / 48000.0));
                in[k] = &m_in[k];
            }
            for (cBlockBuffer& o : m_out)
                o.setFilled(false);
            cBlockBuffer* outs[3] = { &m_out[0], &m_out[1], &m_out[2] };
            m_module.render(in, outs);
            out.insert(out.end(), m_out[0].getData(), m_out[0].getData() + kEngineBlockSize);
            m_frame += kEngineBlockSize;
        }
        return out;
    }
    cDspEffectFarfisa m_module;

private:
    cBlockBuffer m_in[cDspEffectFarfisa::kLineCount];
    cBlockBuffer m_out[3];
    long m_frame = 0;
};
}

TEST(cDspEffectFarfisa, TabsOpenTheirChainsAndTheStringsTabsShareOne)
{
    Module m;
    EXPECT_LT(audio::peak(m.play(100)), 1e-6); // every tab off: silence whatever comes in
    m.m_module.setEffectPrm(1014, 1);          // strings 4'
    m.m_module.setEffectPrm(1012, 5);          // strings 8' (any positive value is on)
    m.play(100);
    const double on = audio::rms(m.play(100));
    ASSERT_GT(on, 1e-3);
    m.m_module.setEffectPrm(1014, 0); // 8' still holds the chain
    m.play(100);
    EXPECT_NEAR(audio::rms(m.play(100)), on, 0.05 * on);
    m.m_module.setEffectPrm(1012, -1);
    m.play(200);
    EXPECT_LT(audio::rms(m.play(100)), 1e-4 * on);
}

// Once finished, the module fades out over its expression glide and reports finished only
// when the gain is nearly gone; expression can no longer reopen it.
TEST(cDspEffectFarfisa, FinishedModuleFadesOutBeforeItLeaves)
{
    Module m;
    m.m_module.setEffectPrm(1009, 1);
    m.play(50);
    m.m_module.setFinished();
    EXPECT_FALSE(m.m_module.isFinished());
    m.m_module.setEffectPrm(1033, 127);
    m.play(40);
    EXPECT_TRUE(m.m_module.isFinished());
    EXPECT_LT(audio::peak(m.play(10)), 1e-3);
}
