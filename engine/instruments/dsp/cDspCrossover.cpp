/*
 * Splits one input into a low band through a biquad and a high band through the cascaded LR4
 * section, both set to one crossover frequency.
 */
#include "instruments/dsp/cDspCrossover.h"

cDspCrossover::cDspCrossover() noexcept = default;

cDspCrossover::~cDspCrossover() = default;

void cDspCrossover::setSampleRate(float rate) noexcept
{
    cDspBase::setSampleRate(rate);
    m_low.setSampleRate(rate);
    m_high.setSampleRate(rate);
}

void cDspCrossover::setFrequency(float frequency) noexcept
{
    m_low.setCoefficients(1, frequency, 0.707f, 0.0f);
    // LR4 type 1 is its high-pass.
    m_high.setFrequency(1, frequency);
}

void cDspCrossover::reset() noexcept
{
    m_low.reset();
    m_high.reset();
}
