#include "effects/modules/cDspEffectReverb.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/runtime/EngineConfig.h"
#include "core/mixer/cBlockBuffer.h"
#include "core/runtime/cLog.h"

namespace
{
constexpr float kDcCutFrequency = 30.0f;
constexpr float kPreDelayBufferTime = 0.101f;
constexpr float kPreDelayMax = 0.1f;
constexpr float kWetFadeTime = 0.05f;
constexpr float kIdleAfterTime = kPreDelayBufferTime + 0.15f;

const float kZeros[kEngineBlockSize] = {};

int clamp127(int value)
{
    return value < 0 ? 0 : (value > 127 ? 127 : value);
}
}

cDspEffectReverb::cDspEffectReverb()
{
    setName("Reverb");
    m_dcCut.setFrequency(kDcCutFrequency);
    m_preDelay.setMaxDelayTime(kPreDelayBufferTime);
    m_wet1Fade.setTime(kWetFadeTime);
    m_wet1Fade.setStartValue(0.0f);
    m_wet2Fade.setTime(kWetFadeTime);
    m_wet2Fade.setStartValue(0.0f);

    setEffectPrm(kPrmLevel, 30);
    setEffectPrm(kPrmDamp, 60);
    setEffectPrm(kPrmRoomSize, 45);
    setEffectPrm(kPrmWidth, 127);
    setEffectPrm(kPrmPreDelay, 30);
    setEffectPrm(kPrmInputGain, 4);
    setEffectPrm(kPrmSwitch, 1);
}

cDspEffectReverb::~cDspEffectReverb() = default;

void cDspEffectReverb::setEffectPrm(int id, int value) noexcept
{
    const int v = clamp127(value);
    const float c = static_cast<float>(v) / 127.0f;
    cLog& log = cLog::getInstance();
    switch (id)
    {
    case kPrmLevel:
        m_level = 2.0f * c;
        log.log(1, "REVERB_LEVEL: (%d) %.03f", v, static_cast<double>(m_level));
        update();
        break;
    case kPrmDamp:
        m_damping = 0.5f * c;
        log.log(1, "REVERB_DAMP: (%d) %.03f", v, static_cast<double>(m_damping));
        update();
        break;
    case kPrmRoomSize:
        m_roomSize = 0.28f * c + 0.7f;
        log.log(1, "REVERB_ROOMSIZE: (%d) %.03f", v, static_cast<double>(m_roomSize));
        update();
        break;
    case kPrmWidth:
        m_width = c;
        log.log(1, "REVERB_WIDTH: (%d) %.03f", v, static_cast<double>(m_width));
        update();
        break;
    case kPrmPreDelay:
    {
        float seconds = kPreDelayMax * c - static_cast<float>(kEngineBlockSize) / m_sampleRate;
        if (seconds < 0.0f)
            seconds = 0.0f;
        m_preDelay.setDelayTime(seconds);
        log.log(1, "REVERB_PREDELAY: (%d) %.03f sec", v, static_cast<double>(seconds));
        break;
    }
    case kPrmInputGain:
        m_inputGain = c;
        log.log(1, "REVERB_GAIN: (%d) %.03f", v, static_cast<double>(m_inputGain));
        break;
    case kPrmSwitch:
        m_switch = value > 0 ? 1.0f : 0.0f;
        log.log(1, "REVERB_SWITCH: %s", value > 0 ? "ON" : "OFF");
        update();
        break;
    default:
        break;
    }
}

void cDspEffectReverb::update() noexcept
{
    const float gain = m_switch * m_level;
    m_wet1 = gain * (0.5f * m_width + 0.5f);
    m_wet2 = gain * 0.5f * (1.0f - m_width);
    m_tank.setFeedbackAndDamping(m_roomSize, m_damping);
    m_wet1Fade.setTarget(m_wet1);
    m_wet2Fade.setTarget(m_wet2);
}

int cDspEffectReverb::idleAfterBlocks() const noexcept
{
    return static_cast<int>(kIdleAfterTime * m_sampleRate) / kEngineBlockSize + 2;
}

void cDspEffectReverb::reset() noexcept
{
    clearTail();
    m_wet1Fade.reset();
    m_wet2Fade.reset();
}

void cDspEffectReverb::clearTail() noexcept
{
    // Emptied, the tank has nothing on its way out: it idles until something is sent.
    m_quietBlocks = idleAfterBlocks();
    m_tank.clear();
    m_dcCut.clear();
    m_preDelay.clear();
}

template <bool settled>
float cDspEffectReverb::renderTank(const float* in, float* outLeft, float* outRight) noexcept
{
    // Steady wet gains are read once; a ramping one steps every sample.
    float w1 = m_wet1Fade.getValue();
    float w2 = m_wet2Fade.getValue();
    float peak = 0.0f;
    for (int i = 0; i < kEngineBlockSize; ++i)
    {
        const float p = m_preDelay.process(m_dcCut.process(in[i] * m_inputGain));
        float left;
        float right;
        m_tank.process(p, left, right);
        peak = std::max(peak, std::max(std::fabs(left), std::fabs(right)));
        if (!settled)
        {
            w1 = m_wet1Fade.tick();
            w2 = m_wet2Fade.tick();
        }
        outLeft[i] += w1 * left + w2 * right;
        outRight[i] += w1 * right + w2 * left;
    }
    return peak;
}

void cDspEffectReverb::render(cBlockBuffer** inputs, cBlockBuffer** outputs) noexcept
{
    const float* in = inputs[0] != nullptr ? inputs[0]->takeData() : nullptr;
    if (in == nullptr)
        in = kZeros;
    if (outputs[0] == nullptr || outputs[1] == nullptr)
        return;

    const int idleAfterBlocks = this->idleAfterBlocks();
    // Any bits but the sign make a sample that is not zero: one vector pass, no compare chain.
    uint32_t bits = 0;
    if (in != kZeros)
        for (int i = 0; i < kEngineBlockSize; ++i)
        {
            uint32_t word;
            std::memcpy(&word, in + i, sizeof(word));
            bits |= word & 0x7fffffffu;
        }
    const bool silentInput = bits == 0;
    if (!silentInput)
        m_quietBlocks = 0;
    else if (m_quietBlocks >= idleAfterBlocks)
        return; // Idle: the tank was cleared and nothing has come in since; it writes nothing.

    // An idle tank leaves the main lines as they were: a line nobody wrote reads as silence, and
    // the output stage adds a zero line to every sample, so not clearing one changes no bit.
    float* outLeft = outputs[0]->beginWrite();
    float* outRight = outputs[1]->beginWrite();

    const float peak = m_wet1Fade.isSteady() && m_wet2Fade.isSteady() ? renderTank<true>(in, outLeft, outRight)
                                                                        : renderTank<false>(in, outLeft, outRight);

    // Silent input long enough to empty the pre-delay and a tail below the idle level: what is
    // left can no longer be heard, so the tank is emptied and stops running until input comes.
    if (silentInput && peak < kIdleLevel)
    {
        if (++m_quietBlocks >= idleAfterBlocks)
        {
            m_tank.clear();
            m_dcCut.clear();
            m_preDelay.clear();
        }
    }
    else
    {
        m_quietBlocks = 0;
    }
}
