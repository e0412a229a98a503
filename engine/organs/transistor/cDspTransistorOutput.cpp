/*
 * Holds the output chain both transistor organs share: expression gain, a vibrato/chorus delay, an
 * amplifier and a selectable rotary speaker. The constructor sets up the vibrato and pushes stored
 * cabinet and default amp values into the speaker and amp. Setters clamp their values and reapply
 * the affected stage at once. openBlock maps the engine's buffers for a module's render, and
 * stepSilentBlock advances the vibrato and rotor for blocks the module skips.
 */
#include "organs/transistor/cDspTransistorOutput.h"

#include "core/mixer/cBlockBuffer.h"
#include "core/runtime/EngineConfig.h"

namespace
{
// Depth (s), wet, dry: even types vibrato, odd types chorus.
constexpr float kVibrato[cDspTransistorOutput::kVibratoTypes][3] = {
    { 0.00048f, 1.0f, 0.0f },     { 0.00048f, 0.59425f, 0.59425f }, { 0.00074f, 1.0f, 0.0f },
    { 0.00074f, 0.59425f, 0.59425f }, { 0.00106f, 1.0f, 0.0f },     { 0.00106f, 0.59425f, 0.59425f },
};

// Both bounds are inclusive.
int clampTo(int value, int low, int high) noexcept
{
    return value < low ? low : (value > high ? high : value);
}
}

cDspTransistorOutput::cDspTransistorOutput(float speakerLevel) : m_speakerLevel(speakerLevel)
{
    // The sample rate is the process-wide engine rate at construction time.
    const float rate = g_engineSampleRate;
    m_expressionGain.setTime(0.015f);
    m_expressionGain.setTarget(1.0f);
    m_vibrato.setMaxDelayTime(0.025f);
    m_vibrato.setDelayTime(0.0f);
    m_vibrato.setLfoType(1);
    m_vibrato.setLfoRate(kVibratoRate);
    m_vibrato.setLfoPhase(0.0f);
    m_vibrato.setFeedback(0.0f);
    m_vibrato.setDelayFadeTime(0.052f);
    applyVibrato();
    m_amp.setup(rate);
    m_speaker.build(rate);
    for (int i = cDspRotarySpeakerBase::kCabinetSwitch; i <= cDspRotarySpeakerBase::kCabinetBrake; ++i)
        setCabinet(i, m_cabinet[i]);
    // In setAmp's order: switch, drive, tone, level, low frequency, low gain, high frequency, high
    // gain.
    const int amp[8] = { 0, 65, 60, 100, 3, 0, 3, 0 };
    for (int i = 0; i < 8; ++i)
        setAmp(i, amp[i]);
}

bool cDspTransistorOutput::openBlock(cBlockBuffer** inputs, int count, const float** in, cBlockBuffer** outputs,
                                     float** out) noexcept
{
    // One shared zero block stands in for every missing input; it is only read.
    static const float kSilence[kEngineBlockSize] = {};
    for (int k = 0; k < count; ++k)
    {
        const float* data = inputs[k] != nullptr ? inputs[k]->takeData() : nullptr;
        in[k] = data != nullptr ? data : kSilence;
    }
    for (int k = 0; k < 3; ++k)
        out[k] = outputs[k] != nullptr ? outputs[k]->beginWrite() : nullptr;
    // Only missing outputs fail the block; inputs always resolve to data or silence.
    return out[0] != nullptr && out[1] != nullptr && out[2] != nullptr;
}

void cDspTransistorOutput::reset() noexcept
{
    m_expressionGain.reset();
    // Jumping to the target means a reset produces no expression glide.
    m_expressionGain.setStartValueToTarget();
    m_vibrato.clear();
    m_amp.reset();
    m_speaker->reset();
}

void cDspTransistorOutput::clearSound() noexcept
{
    m_vibrato.clearSamples();
    m_amp.clearSound();
    m_speaker->clearSound();
}

void cDspTransistorOutput::applyVibrato() noexcept
{
    // Off means fully dry with no delay modulation, whatever type is stored.
    if (m_vibratoOn == 0)
    {
        m_vibrato.setDryLevel(1.0f);
        m_vibrato.setWetLevel(0.0f);
        m_vibrato.setDepth(0.0f);
        m_vibrato.setModulationEnabled(false);
        return;
    }
    const float* row = kVibrato[m_vibratoType];
    m_vibrato.setDepth(row[0]);
    m_vibrato.setWetLevel(row[1]);
    m_vibrato.setDryLevel(row[2]);
    m_vibrato.setModulationEnabled(true);
}

void cDspTransistorOutput::setVibratoOn(int v) noexcept
{
    m_vibratoOn = v > 0 ? 1 : 0;
    applyVibrato();
}

void cDspTransistorOutput::setVibratoType(int v) noexcept
{
    m_vibratoType = clampTo(v, 0, kVibratoTypes - 1);
    applyVibrato();
}

void cDspTransistorOutput::updateExpression() noexcept
{
    // While muted, the target stays 0 whatever expression or floor are set to.
    if (m_muted)
    {
        m_expressionGain.setTarget(0.0f);
        return;
    }
    // The floor lifts the bottom of the pedal's range; integer division truncates. Floor 40,
    // expression 64: 40 + 87 * 64 / 127 = 83, and 83 / 127 squared gives a gain of about 0.43;
    // expression 127 always gives 1.
    const int combined = m_floor + (127 - m_floor) * m_expression / 127;
    const float x = static_cast<float>(combined) / 127.0f;
    m_expressionGain.setTarget(x * x);
}

void cDspTransistorOutput::setExpression(int v) noexcept
{
    m_expression = clampTo(v, 0, 127);
    updateExpression();
}

void cDspTransistorOutput::setExpressionFloor(int v) noexcept
{
    m_floor = clampTo(v, 0, 127);
    updateExpression();
}

void cDspTransistorOutput::mute() noexcept
{
    m_muted = true;
    updateExpression();
}

void cDspTransistorOutput::setSendLevel(int v) noexcept
{
    const float x = static_cast<float>(clampTo(v, 0, 127)) / 127.0f;
    // Squared for a gentler low end: 64 gives about 0.25.
    m_sendLevel = x * x;
}

void cDspTransistorOutput::setCabinet(int index, int v) noexcept
{
    // An out-of-range index is neither stored nor sent.
    if (index < 0 || index >= cDspRotarySpeakerBase::kCabinetCount)
        return;
    m_cabinet[index] = v;
    m_speaker->setCabinet(index, v);
}

void cDspTransistorOutput::setRotaryType(int kind) noexcept
{
    // If the kind cannot be selected nothing changes; otherwise the stored cabinet settings are
    // re-sent to the new speaker, which then starts from reset.
    if (!m_speaker.select(kind))
        return;
    for (int i = 0; i < cDspRotarySpeakerBase::kCabinetCount; ++i)
        setCabinet(i, m_cabinet[i]);
    m_speaker->reset();
}

void cDspTransistorOutput::setAmp(int index, int v) noexcept
{
    switch (index)
    {
    case 0: m_amp.setAmpPrmSwitch(v); break;
    case 1: m_amp.setAmpPrmDrive(v); break;
    case 2: m_amp.setAmpPrmTone(v); break;
    case 3: m_amp.setAmpPrmLevel(v); break;
    case 4: m_amp.setAmpPrmLowFreq(v); break;
    case 5: m_amp.setAmpPrmLowGain(v); break;
    case 6: m_amp.setAmpPrmHighFreq(v); break;
    case 7: m_amp.setAmpPrmHighGain(v); break;
    default: break;
    }
}

void cDspTransistorOutput::stepSilentBlock() noexcept
{
    // Zeros are fed for a whole block so the vibrato's delay and modulation advance as in a
    // rendered block.
    for (int i = 0; i < kEngineBlockSize; ++i)
        m_vibrato.process(0.0f);
    m_speaker->updateSpeed();
    m_speaker->stepSilentBlock();
}
