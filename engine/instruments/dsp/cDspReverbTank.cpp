/*
 * Builds the stereo tank's filters from tuning tables set at 44100 Hz. Each comb and all-pass gets
 * a buffer size and a delay length scaled to the current rate, with the right side longer, and
 * each all-pass gets a gain of 0.5. setFeedbackAndDamping sets all sixteen combs at once, clear
 * empties every filter, and the getters report a delay length by side and index.
 */
#include "instruments/dsp/cDspReverbTank.h"

namespace
{
// Delay lengths in samples at 44100 Hz, one per comb and one per all-pass.
constexpr int kCombTuning[cDspReverbTank::kCombCount] = { 1116, 1188, 1277, 1356,
                                                          1422, 1491, 1557, 1617 };
constexpr int kAllPassTuning[cDspReverbTank::kAllPassCount] = { 556, 441, 341, 225 };
constexpr double kTuningRate = 44100.0;
constexpr float kAllPassGain = 0.5f;

// At 48000 Hz, 1116 gives 1214.69, which truncates to 1214 samples.
int scaled(int length, float rate)
{
    return static_cast<int>(static_cast<double>(length) * rate / kTuningRate);
}

// Room for the delay plus a little slack.
int bufferFor(int length, float rate)
{
    // At 48000 Hz, 1116 gives a buffer of int(10 + 1214.69), which is 1224, so the delay always
    // fits.
    return static_cast<int>(10.0 + static_cast<double>(length) * rate / kTuningRate);
}
}

cDspReverbTank::cDspReverbTank()
{
    // Every size and length below follows the rate held when the tank is built.
    const float rate = m_rate;
    for (int k = 0; k < kCombCount; ++k)
    {
        // The right comb is 1139 samples long at 44100 Hz. At 48000 Hz that is 1239 samples, with
        // a 1249-sample buffer.
        const int lengths[2] = { kCombTuning[k], kCombTuning[k] + kStereoSpread };
        cDspLpfCombFilter* combs[2] = { &m_combLeft[k], &m_combRight[k] };
        for (int c = 0; c < 2; ++c)
        {
            combs[c]->setMaxDelaySamples(bufferFor(lengths[c], rate));
            combs[c]->setDelaySamples(scaled(lengths[c], rate));
        }
    }
    for (int k = 0; k < kAllPassCount; ++k)
    {
        const int lengths[2] = { kAllPassTuning[k], kAllPassTuning[k] + kStereoSpread };
        cDspAllPassFilter* allPasses[2] = { &m_allPassLeft[k], &m_allPassRight[k] };
        for (int c = 0; c < 2; ++c)
        {
            allPasses[c]->setMaxDelaySamples(bufferFor(lengths[c], rate));
            allPasses[c]->setDelaySamples(scaled(lengths[c], rate));
            allPasses[c]->setGain(kAllPassGain);
        }
    }
}

cDspReverbTank::~cDspReverbTank() = default;

void cDspReverbTank::setFeedbackAndDamping(float feedback, float damping) noexcept
{
    for (int k = 0; k < kCombCount; ++k)
    {
        m_combLeft[k].setFeedback(feedback);
        m_combLeft[k].setDamping(damping);
        m_combRight[k].setFeedback(feedback);
        m_combRight[k].setDamping(damping);
    }
}

void cDspReverbTank::clear() noexcept
{
    for (int k = 0; k < kCombCount; ++k)
    {
        m_combLeft[k].clear();
        m_combRight[k].clear();
    }
    for (int k = 0; k < kAllPassCount; ++k)
    {
        m_allPassLeft[k].clear();
        m_allPassRight[k].clear();
    }
}

// An index out of range returns 0. Any channel other than 0 reads the right side.
int cDspReverbTank::getCombDelaySamples(int channel, int index) const noexcept
{
    if (index < 0 || index >= kCombCount)
        return 0;
    return (channel == 0 ? m_combLeft : m_combRight)[index].getDelaySamples();
}

int cDspReverbTank::getAllPassDelaySamples(int channel, int index) const noexcept
{
    if (index < 0 || index >= kAllPassCount)
        return 0;
    return (channel == 0 ? m_allPassLeft : m_allPassRight)[index].getDelaySamples();
}
