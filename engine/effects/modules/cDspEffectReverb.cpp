#include "effects/modules/cDspEffectReverb.h"

#include "core/runtime/EngineConfig.h"
#include "core/mixer/cBlockBuffer.h"
#include "core/runtime/cLog.h"

namespace
{
// Tank lengths in samples at 44100 Hz; the right side adds the stereo spread.
constexpr int kCombTuning[cDspEffectReverb::kCombCount] = { 1116, 1188, 1277, 1356,
                                                            1422, 1491, 1557, 1617 };
constexpr int kAllPassTuning[cDspEffectReverb::kAllPassCount] = { 556, 441, 341, 225 };
constexpr float kTuningRate = 44100.0f;
constexpr float kAllPassGain = 0.5f;
constexpr float kDcCutFrequency = 30.0f;
constexpr float kPreDelayBufferTime = 0.101f;
constexpr float kPreDelayMax = 0.1f;
constexpr float kWetFadeTime = 0.05f;

const float kZeros[kEngineBlockSize] = {};

int scaled(int length, float rate)
{
    return static_cast<int>(static_cast<double>(length) * rate / kTuningRate);
}

// Room for the delay plus a little slack.
int bufferFor(int length, float rate)
{
    return static_cast<int>(10.0 + static_cast<double>(length) * rate / kTuningRate);
}

int clamp127(int value)
{
    return value < 0 ? 0 : (value > 127 ? 127 : value);
}
}

cDspEffectReverb::cDspEffectReverb()
{
    setName("Reverb");
    const float rate = m_sampleRate;
    for (int k = 0; k < kCombCount; ++k)
    {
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

int cDspEffectReverb::getCombDelaySamples(int channel, int index) const noexcept
{
    if (index < 0 || index >= kCombCount)
        return 0;
    return (channel == 0 ? m_combLeft : m_combRight)[index].getDelaySamples();
}

int cDspEffectReverb::getAllPassDelaySamples(int channel, int index) const noexcept
{
    if (index < 0 || index >= kAllPassCount)
        return 0;
    return (channel == 0 ? m_allPassLeft : m_allPassRight)[index].getDelaySamples();
}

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
    for (int k = 0; k < kCombCount; ++k)
    {
        m_combLeft[k].setFeedback(m_roomSize);
        m_combLeft[k].setDamping(m_damping);
        m_combRight[k].setFeedback(m_roomSize);
        m_combRight[k].setDamping(m_damping);
    }
    m_wet1Fade.setTarget(m_wet1);
    m_wet2Fade.setTarget(m_wet2);
}

void cDspEffectReverb::reset() noexcept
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
    m_dcCut.clear();
    m_preDelay.clear();
    m_wet1Fade.reset();
    m_wet2Fade.reset();
}

void cDspEffectReverb::render(cBlockBuffer** inputs, cBlockBuffer** outputs) noexcept
{
    const float* in = inputs[0] != nullptr ? inputs[0]->takeData() : nullptr;
    if (in == nullptr)
        in = kZeros;
    if (outputs[0] == nullptr || outputs[1] == nullptr)
        return;
    float* outLeft = outputs[0]->beginWrite();
    float* outRight = outputs[1]->beginWrite();

    for (int i = 0; i < kEngineBlockSize; ++i)
    {
        const float x = in[i] * m_inputGain;
        const float p = m_preDelay.process(m_dcCut.process(x));

        float left = 0.0f;
        float right = 0.0f;
        for (int k = 0; k < kCombCount; k += 2)
        {
            left += m_combLeft[k].process(p);
            right += m_combRight[k].process(p);
            left -= m_combLeft[k + 1].process(p);
            right -= m_combRight[k + 1].process(p);
        }
        for (int k = 0; k < kAllPassCount; ++k)
        {
            left = m_allPassLeft[k].process(left);
            right = m_allPassRight[k].process(right);
        }

        const float w1 = m_wet1Fade.tick();
        const float w2 = m_wet2Fade.tick();
        outLeft[i] += w1 * left + w2 * right;
        outRight[i] += w1 * right + w2 * left;
    }
}
