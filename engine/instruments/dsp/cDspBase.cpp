/*
 * Each block takes its rate from the engine's global sample rate when built; setSampleRate updates
 * the rate and its half together.
 */
#include "instruments/dsp/cDspBase.h"

#include "core/runtime/EngineConfig.h"

cDspBase::cDspBase() noexcept
    : m_rate(g_engineSampleRate)
    , m_halfRate(g_engineSampleRate * 0.5f)
{
}

cDspBase::~cDspBase() = default;

void cDspBase::setSampleRate(float rate) noexcept
{
    m_rate = rate;
    m_halfRate = rate * 0.5f;
}
