#pragma once

#include "instruments/voice/cDspVoiceRate.h"

#include <cstdint>

// What a section calls when its time is up.
class cDspVoiceEnvContainer
{
public:
    virtual void nextSection() noexcept = 0;
    virtual ~cDspVoiceEnvContainer() = default;
};

// One section of a voice envelope: it changes the envelope value for a number of ticks and
// then hands over to the next section. A section whose length is 0 hands over at its start.
class cDspVoiceEnvBase : public cDspVoiceRate
{
public:
    cDspVoiceEnvBase() noexcept;

    cDspVoiceEnvBase(const cDspVoiceEnvBase&) = delete;
    cDspVoiceEnvBase& operator=(const cDspVoiceEnvBase&) = delete;

    virtual void process(float* value) noexcept = 0;
    virtual void resetCounter() noexcept { m_counter = 0; }
    virtual void start(float* value) noexcept = 0;

    cDspVoiceEnvContainer* m_container = nullptr;
    int32_t m_index = 0;
    uint32_t m_counter = 0;

protected:
    // Counts one tick; false (after handing over) once the section has used up its length.
    bool countTick(uint32_t length) noexcept
    {
        const uint32_t old = m_counter;
        m_counter = old + 1;
        if (old < length)
            return true;
        m_container->nextSection();
        return false;
    }
};

// Filler beyond the real sections: outputs 0 forever.
class cDspVoiceEnvZero : public cDspVoiceEnvBase
{
public:
    void process(float* value) noexcept override { *value = 0.0f; }
    void resetCounter() noexcept override {}
    void start(float*) noexcept override {}
};

// Holds the value for `m_length` ticks.
class cDspVoiceEnvStatic : public cDspVoiceEnvBase
{
public:
    void process(float* value) noexcept override;
    void start(float* value) noexcept override;

    uint32_t m_length = 0;
};

// Outputs `m_fixedValue` for `m_length` ticks; its start leaves the value alone.
class cDspVoiceEnvFixed : public cDspVoiceEnvBase
{
public:
    void process(float* value) noexcept override;
    void start(float* value) noexcept override;

    uint32_t m_length = 0;
    float m_fixedValue = 0.0f;
};

// Straight line from the value at its start to `m_target` in `m_length` ticks.
class cDspVoiceEnvLinear : public cDspVoiceEnvBase
{
public:
    void process(float* value) noexcept override;
    void start(float* value) noexcept override;

    uint32_t m_length = 0;
    float m_step = 0.0f;
    float m_target = 0.0f;
};

// One-pole approach to `m_target`; the owner sets the coefficient, normally
// 1 / (1 + length / (range / 8.6859)), so that the distance shrinks by about `m_range` dB.
class cDspVoiceEnvExponetial : public cDspVoiceEnvBase
{
public:
    void process(float* value) noexcept override;
    void start(float* value) noexcept override;

    uint32_t m_length = 0;
    float m_coefficient = 0.0f;
    float m_target = 0.0f;
    float m_range = 43.8f;
};
