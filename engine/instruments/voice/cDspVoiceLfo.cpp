/*
 * Keeps the voice LFO's settings and passes each one to whichever of six shape objects is current.
 * Only the current shape hears a setter. setShape brings a shape up to date when it becomes
 * current, giving it the rate first and then every stored setting.
 */
#include "instruments/voice/cDspVoiceLfo.h"

#include "core/runtime/EngineConfig.h"

// The triangle is current from the start, so it alone gets the stored defaults here.
cDspVoiceLfo::cDspVoiceLfo() noexcept : cDspVoiceLfoBase(g_engineSampleRate), m_currentShape(&m_tri)
{
    m_tri.setBipolar(m_bipolar);
    m_tri.setFrequency(m_frequency);
    m_tri.setDelay(m_delay);
    m_tri.setFadeIn(m_fadeIn);
    setSampleRate(g_engineSampleRate);
}

void cDspVoiceLfo::setSampleRate(float rate) noexcept
{
    cDspVoiceRate::setSampleRate(rate);
    m_currentShape->setSampleRate(rate);
}

void cDspVoiceLfo::setFrequency(float hz) noexcept
{
    m_frequency = hz;
    m_currentShape->setFrequency(hz);
}

void cDspVoiceLfo::setDelay(float seconds) noexcept
{
    m_delay = seconds;
    m_currentShape->setDelay(seconds);
}

void cDspVoiceLfo::setFadeIn(float seconds) noexcept
{
    m_fadeIn = seconds;
    m_currentShape->setFadeIn(seconds);
}

void cDspVoiceLfo::setBipolar(bool bipolar) noexcept
{
    m_bipolar = bipolar;
    m_currentShape->setBipolar(bipolar);
}

void cDspVoiceLfo::setShape(int shape) noexcept
{
    // Choosing the current shape again changes nothing. A switched-in shape is not reset, so it
    // keeps the phase, delay count and fade it last had.
    if (shape == m_shape)
        return;
    m_shape = shape;
    switch (shape)
    {
    case kTriangle: m_currentShape = &m_tri; break;
    case kSaw: m_currentShape = &m_saw; break;
    case kSquare: m_currentShape = &m_square; break;
    case kFastSine: m_currentShape = &m_sinef; break;
    case kSine: m_currentShape = &m_sine; break;
    case kNoise: m_currentShape = &m_noise; break;
    // An unknown value is still stored in m_shape; the old shape stays current and gets the
    // settings again.
    default: break;
    }
    // The rate goes first: frequency and delay are turned into steps and ticks at the shape's
    // rate, and a shape that has not been current yet still runs at the engine sample rate.
    m_currentShape->setSampleRate(m_rate);
    m_currentShape->setBipolar(m_bipolar);
    m_currentShape->setFrequency(m_frequency);
    m_currentShape->setDelay(m_delay);
    m_currentShape->setFadeIn(m_fadeIn);
    m_halfRate = m_rate * 0.5f;
}
