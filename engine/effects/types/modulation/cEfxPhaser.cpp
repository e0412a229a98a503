/*
 * Runs a six-stage all-pass chain per channel, each chain swept by its own unipolar LFO, with
 * fades smoothing the mix and the feedback. init must run before process so the stages, LFOs and
 * fades hold their settings. The right LFO starts a quarter cycle later. Depth and feedback
 * changes only move fade targets, so they glide instead of stepping.
 */
#include "effects/types/modulation/cEfxPhaser.h"

#include "effects/insert/cEfxType.h"
#include "effects/types/modulation/EfxModulationPrm.h"

namespace
{
struct SweepRange
{
    float low;
    float high;
};

// Sweep ranges in hertz by range index 1 to 6; only the first is in use.
constexpr SweepRange kSweepRanges[cEfxPhaser::kRangeCount] = {
    { 440.0f, 1600.0f }, { 400.0f, 2500.0f }, { 350.0f, 3000.0f },
    { 250.0f, 3500.0f }, { 200.0f, 4500.0f }, { 150.0f, 5000.0f },
};
}

cEfxPhaser::cEfxPhaser()
{
    setName("STEREO PHASER");
}

cEfxPhaser::~cEfxPhaser() = default;

const cEfxPrm* cEfxPhaser::getPrm(int index)
{
    return cEfxType::getPrm(kType, index);
}

void cEfxPhaser::init()
{
    // The range index is fixed at 1 here, so only the 440 to 1600 Hz range is used. The index
    // counts from 1, hence the minus one.
    m_rangeIndex = 1;
    const SweepRange& range = kSweepRanges[m_rangeIndex - 1];
    for (int k = 0; k < kStageCount; ++k)
    {
        m_leftStages[k].setSweepRange(range.low, range.high);
        m_rightStages[k].setSweepRange(range.low, range.high);
    }
    // The left LFO starts at phase 0 and the right a quarter cycle later, so the two channels'
    // notches move apart.
    const float phases[2] = { 0.0f, efxmod::kHalfPi };
    cDspLfo* lfos[2] = { &m_leftLfo, &m_rightLfo };
    for (int k = 0; k < 2; ++k)
    {
        lfos[k]->setType(5);
        lfos[k]->setFrequency(1.0f);
        lfos[k]->setUnipolar(1);
        lfos[k]->setPhase(phases[k]);
    }
    // Both fades start at 0 and move over 0.022 s. The mix then glides to 0.5, while the feedback
    // stays at 0 until a parameter sets it.
    for (cDspFade* fade : { &m_mix, &m_feedback })
    {
        fade->setTime(0.022f);
        fade->setStartValue(0.0f);
    }
    m_mix.setTarget(0.5f);
}

void cEfxPhaser::clear() noexcept
{
    for (int k = 0; k < kStageCount; ++k)
    {
        m_leftStages[k].clear();
        m_rightStages[k].clear();
    }
    m_leftLfo.reset();
    m_rightLfo.reset();
    m_mix.reset();
    m_feedback.reset();
    m_leftMemory = 0.0f;
    m_rightMemory = 0.0f;
}

float cEfxPhaser::runChain(cDspPhaserStage* stages, float& memory, float in, float sweep,
                           float feedback, float mix) noexcept
{
    // memory holds the chain's output from the previous sample, so feedback forms a one-sample
    // loop for each channel.
    float x = in + feedback * memory;
    for (int k = 0; k < kStageCount; ++k)
        x = stages[k].process(x, sweep);
    memory = x;
    // Example: mix 0.5 gives 0.5 x + 0.5 in, while mix 0 leaves only the dry input.
    return mix * x + (1.0f - mix) * in;
}

void cEfxPhaser::process(const float* inLeft, const float* inRight, float* outLeft,
                         float* outRight, int count) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        // The fades and both LFOs each advance once per sample. m is reused, first for the left
        // sweep and then for the right.
        const float fb = m_feedback.tick();
        const float w = m_mix.tick();
        float m;
        m_leftLfo.process(&m);
        outLeft[i] = runChain(m_leftStages, m_leftMemory, inLeft[i], m, fb, w);
        m_rightLfo.process(&m);
        outRight[i] = runChain(m_rightStages, m_rightMemory, inRight[i], m, fb, w);
    }
    // Tiny leftover state is flushed once per block, not once per sample, so vanishing values do
    // not linger in the stages or the feedback memory.
    for (int k = 0; k < kStageCount; ++k)
    {
        m_leftStages[k].flushTinyState();
        m_rightStages[k].flushTinyState();
    }
    m_leftMemory = cDspBase::flushTiny(m_leftMemory);
    m_rightMemory = cDspBase::flushTiny(m_rightMemory);
}

void cEfxPhaser::setPrm(int id, int value) noexcept
{
    int v;
    if (!efxmod::clampedValue(kType, id, value, v))
        return;
    switch (id)
    {
    case 0:
    {
        const float rate = efxmod::rateHz("RATE", "", v);
        m_leftLfo.setFrequency(rate);
        m_rightLfo.setFrequency(rate);
        break;
    }
    case 1:
        // Depth maps to mix at half a percent per step: v 100 gives 0.5, an even blend, and v 0
        // gives the dry input alone.
        m_mix.setTarget(static_cast<float>(v) / 200.0f);
        efxmod::logPercent("DEPTH", "", v, v);
        break;
    case 2:
        // Feedback moves in 2 percent steps: v 20 gives a target of 0.4.
        m_feedback.setTarget(static_cast<float>(v) * 0.02f);
        efxmod::logPercent("FEEDBACK", "", v, 2 * v);
        break;
    case 3:
        // Only the right LFO's phase is set; the left one stays at 0.
        m_rightLfo.setPhase(efxmod::phaseRadians("", v));
        break;
    default:
        break;
    }
}
