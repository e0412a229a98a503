/*
 * Starts and ticks of the envelope sections. Each start resets the counter, and a section of
 * length 0 hands over to the container's next section at once; the linear and exponential ones
 * first set the value to their target.
 */
#include "instruments/voice/cDspVoiceEnvBase.h"

#include "core/runtime/EngineConfig.h"

cDspVoiceEnvBase::cDspVoiceEnvBase() noexcept : cDspVoiceRate(g_engineSampleRate) {}

void cDspVoiceEnvStatic::process(float*) noexcept
{
    countTick(m_length);
}

void cDspVoiceEnvStatic::start(float*) noexcept
{
    m_counter = 0;
    if (m_length == 0)
        m_container->nextSection();
}

void cDspVoiceEnvFixed::process(float* value) noexcept
{
    if (countTick(m_length))
        *value = m_fixedValue;
}

void cDspVoiceEnvFixed::start(float*) noexcept
{
    m_counter = 0;
    if (m_length == 0)
        m_container->nextSection();
}

void cDspVoiceEnvLinear::process(float* value) noexcept
{
    if (countTick(m_length))
        *value += m_step;
}

void cDspVoiceEnvLinear::start(float* value) noexcept
{
    m_counter = 0;
    if (m_length != 0)
    {
        // With the value at 0.2, a target of 1.0 and a length of 4, the step is 0.2: the four
        // ticks countTick lets through reach 1.0, and the fifth hands over.
        m_step = (m_target - *value) / static_cast<float>(m_length);
        return;
    }
    *value = m_target;
    m_container->nextSection();
}

void cDspVoiceEnvExponetial::process(float* value) noexcept
{
    if (countTick(m_length))
        *value += (m_target - *value) * m_coefficient;
}

void cDspVoiceEnvExponetial::start(float* value) noexcept
{
    m_counter = 0;
    // Unlike the linear section, nothing is worked out at the start: the approach starts from
    // whatever value it finds.
    if (m_length != 0)
        return;
    *value = m_target;
    m_container->nextSection();
}
