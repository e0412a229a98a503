/*
 * Runs the tone-wheel organ's chain after the voices. setEffectPrm maps ids 1001..1034 to the
 * percussion, the section fades, the scanner, expression, volume filter, amp and cabinet. render
 * mixes the five input lines, sample by sample, through that chain into left, right and a mono
 * send. m_rest decides each block whether the module rests; a resting block only advances the
 * rotors, the scanner sweep and the envelope. Lines are allocated by connectLines and released by
 * giveBackLines.
 */
#include "organs/tonewheel/cDspEffectToneWheel.h"

#include <initializer_list>
#include <algorithm>
#include <cmath>

#include "core/mixer/cBlockBuffer.h"
#include "core/mixer/cDspMixerBuffer.h"
#include "core/mixer/cDspMixerLine.h"
#include "core/runtime/EngineConfig.h"

namespace
{
// The lowest parameter id; id - kFirstId indexes m_stored.
constexpr int kFirstId = 1001;
// Seconds for every routing and vibrato fade.
constexpr float kRamp = 0.022f;
// Read as the input of any line without a buffer or data, so the sample loop needs no null checks.
float zeros[kEngineBlockSize] = {};

int clamp127(int v) noexcept
{
    return std::clamp(v, 0, 127);
}
}

cDspEffectToneWheel::cDspEffectToneWheel()
{
    setName("Tone Wheel");
    build(m_sampleRate);
}

void cDspEffectToneWheel::setSampleRate(float rate)
{
    // A repeated or nonpositive rate keeps the current build and its state.
    if (rate > 0.0f && rate != m_sampleRate)
        build(rate);
}

void cDspEffectToneWheel::build(float rate)
{
    m_sampleRate = rate;
    m_speaker.build(rate);
    m_envelope.setSampleRate(rate);
    m_percussionFilter.setSampleRate(rate);
    m_highPassA.setSampleRate(rate);
    for (cDspFade* fade : { &m_filterA, &m_attenuationB, &m_levelA, &m_levelB, &m_vibratoA, &m_vibratoB })
        fade->setSampleRate(rate);
    m_expression.setSampleRate(rate);
    m_volumeFilter.setSampleRate(rate);
    m_scanner.setSampleRate(rate);
    m_amp.setup(rate);
    // Stores percussion soft as on, matching m_percussionFilterSoft and the setSoft(true) below,
    // so later routing starts from soft.
    m_stored[1003 - kFirstId] = 1;
    m_percussionFilter.setSoft(true);
    m_highPassA.setCoefficients(2, 118.0f, 0.707f, 0.0f);
    for (cDspFade* fade : { &m_filterA, &m_attenuationB, &m_levelA, &m_levelB, &m_vibratoA, &m_vibratoB })
        fade->setTime(kRamp);
    m_filterA.setTarget(0.0f);
    m_attenuationB.setTarget(0.0f);
    m_levelA.setTarget(1.0f);
    m_levelB.setTarget(1.0f);
    m_vibratoA.setTarget(0.0f);
    m_vibratoB.setTarget(0.0f);
    m_scanner.setType(0);
    m_speaker->setSwitch(0);
    m_speaker->setSpeed(0);
    m_speaker->setBrake(0);
    m_amp.setAmpPrmSwitch(0);
    m_amp.setAmpPrmDrive(65);
    m_amp.setAmpPrmTone(60);
    m_amp.setAmpPrmLevel(100);
    m_amp.setAmpPrmLowFreq(3);
    m_amp.setAmpPrmLowGain(0);
    m_amp.setAmpPrmHighFreq(3);
    m_amp.setAmpPrmHighGain(0);
}

cDspEffectToneWheel::~cDspEffectToneWheel()
{
    // Qualified call, so this class's release runs before the base destructor.
    cDspEffectToneWheel::giveBackLines();
}

void cDspEffectToneWheel::giveBackLines() noexcept
{
    // Without a mixer line no lines were allocated.
    if (m_mixerLine == nullptr)
        return;
    for (int32_t& line : m_lines)
        if (line != -1)
        {
            m_mixerLine->release(line);
            line = -1;
        }
    cDspEffect::giveBackLines();
}

void cDspEffectToneWheel::connectLines() noexcept
{
    // A first line other than -1 means the lines are already connected; this guards against
    // allocating them twice.
    if (m_mixerLine == nullptr || m_lines[0] != -1)
        return;
    for (int32_t& line : m_lines)
        line = m_mixerLine->allocate();
    setVoiceLine(cDspBusLine(m_lines[kLineSectionA], m_lines[kLinePercussion], m_lines[kLineSectionB]), 0);
    // The second voice line carries only the post pair; its third slot is unused (-1).
    setVoiceLine(cDspBusLine(m_lines[kLinePostLeft], m_lines[kLinePostRight], -1), 1);
    cDspBusLine input;
    for (int i = 0; i < kLineCount; ++i)
        input.setLine(i, m_lines[i]);
    setInputLine(input);
}

void cDspEffectToneWheel::reset() noexcept
{
    // Wakes the module so the next render processes instead of skipping.
    m_rest.wake();
    if (m_mixerBuffer != nullptr)
        for (int32_t line : m_lines)
            if (line != -1)
                m_mixerBuffer->clearLine(line);
    m_envelope.idle();
    m_percussionFilter.reset();
    m_highPassA.reset();
    m_expression.reset();
    m_vibratoA.reset();
    m_vibratoB.reset();
    m_volumeFilter.reset();
    m_scanner.reset();
    m_speaker->reset();
    m_amp.reset();
    // The percussion fades jump to their targets; the vibrato fades were reset above instead.
    for (cDspFade* fade : { &m_filterA, &m_attenuationB, &m_levelA, &m_levelB })
        fade->setStartValueToTarget();
}

void cDspEffectToneWheel::clearTail() noexcept
{
    m_percussionFilter.reset();
    m_highPassA.reset();
    m_expression.clearSound();
    m_volumeFilter.clearSound();
    m_scanner.clearSound();
    m_amp.clearSound();
    m_speaker->clearSound();
}

int cDspEffectToneWheel::getStored(int id) const noexcept
{
    const int i = id - kFirstId;
    // Ids outside 1001..1014 read 0, and so do the unstored ids 1010..1012.
    return i >= 0 && i < 14 ? m_stored[i] : 0;
}

void cDspEffectToneWheel::setEffectPrm(int id, int v) noexcept
{
    // Every parameter change wakes the module, so the change is heard or ramped.
    m_rest.wake();
    const int index = id - kFirstId;
    switch (id)
    {
    case kSoundOffId:
        m_fadingOut = true;
        break;
    case kKeysUpId:
        m_rest.startRingOut();
        break;
    case 1001:
        m_stored[index] = v;
        // The envelope fires on a nonzero value only when armed, and a zero re-arms it: 127, 127,
        // 0, 127 triggers twice.
        if (v != 0)
        {
            if (m_armed != 0)
            {
                m_armed = 0;
                m_envelope.trigger();
            }
        }
        else
            m_armed = 1;
        break;
    case 1002:
    case 1003:
    case 1006:
        m_stored[index] = v;
        updatePercussionRouting();
        break;
    case 1004:
        m_stored[index] = v;
        // The decay time is only set when the setting changes, so repeated values do not disturb a
        // running decay.
        if (v != 0 && m_fastDecay == 0)
        {
            m_fastDecay = 1;
            m_envelope.setDecayTime(cDspPercussionEnvelope::kFastDecay);
        }
        else if (v == 0 && m_fastDecay == 1)
        {
            m_fastDecay = 0;
            m_envelope.setDecayTime(cDspPercussionEnvelope::kSlowDecay);
        }
        break;
    case 1005:
        m_stored[index] = v;
        break;
    case 1007:
        m_stored[index] = v;
        m_vibratoA.setTarget(v != 0 ? 1.0f : 0.0f);
        break;
    case 1008:
        m_stored[index] = v;
        m_vibratoB.setTarget(v != 0 ? 1.0f : 0.0f);
        break;
    case 1009:
        m_stored[index] = v;
        m_scanner.setType(v);
        break;
    case 1010:
        m_expression.setExpression(clamp127(v));
        break;
    case 1011:
        m_expression.setMinimum(clamp127(v));
        break;
    case 1012:
        m_expression.setMode(std::clamp(v, 0, 1));
        break;
    case 1013:
        m_stored[index] = v;
        m_volumeFilter.setFiltered(v != 0);
        break;
    case 1014:
    {
        const int c = clamp127(v);
        m_stored[index] = c;
        // The squared curve gives a send of about 0.254 at 64 and 1 at 127.
        const float s = static_cast<float>(c) / 127.0f;
        m_sendLevel = s * s;
        break;
    }
    case 1026:
        setRotaryType(v);
        break;
    case 1027:
        m_amp.setAmpPrmSwitch(v);
        break;
    case 1028:
        m_amp.setAmpPrmDrive(v);
        break;
    case 1029:
        m_amp.setAmpPrmTone(v);
        break;
    case 1030:
        m_amp.setAmpPrmLevel(v);
        break;
    case 1031:
        m_amp.setAmpPrmLowFreq(v);
        break;
    case 1032:
        m_amp.setAmpPrmLowGain(v);
        break;
    case 1033:
        m_amp.setAmpPrmHighFreq(v);
        break;
    case 1034:
        m_amp.setAmpPrmHighGain(v);
        break;
    default:
        // Ids 1015..1025 map to cabinet indices 0..10 in cDspRotarySpeakerBase::Cabinet order.
        if (id >= 1015 && id <= 1025)
            setCabinet(id - 1015, v);
        break;
    }
}

void cDspEffectToneWheel::setCabinet(int index, int v) noexcept
{
    // Kept so that a newly selected cabinet kind can be given the same settings.
    m_cabinet[index] = v;
    m_speaker->setCabinet(index, v);
}

void cDspEffectToneWheel::replayCabinet() noexcept
{
    for (int i = 0; i < cDspRotarySpeakerBase::kCabinetCount; ++i)
        setCabinet(i, m_cabinet[i]);
}

void cDspEffectToneWheel::setRotaryType(int kind) noexcept
{
    // Nothing changes when select refuses the kind. Otherwise the new cabinet gets every stored
    // setting, then reset puts its rotors straight at their targets.
    if (!m_speaker.select(kind))
        return;
    replayCabinet();
    m_speaker->reset();
}

void cDspEffectToneWheel::updatePercussionRouting() noexcept
{
    const int on = m_stored[1002 - kFirstId];
    const int soft = m_stored[1003 - kFirstId];
    const int section = m_stored[1006 - kFirstId];
    // With percussion off the gate mutes its source, and both sections pass dry.
    if (on == 0)
    {
        m_gate = 0.0f;
        m_filterA.setTarget(0.0f);
        m_attenuationB.setTarget(0.0f);
    }
    else
    {
        m_gate = 1.0f;
        // Normal percussion swaps its section for the processed copy: section 0 blends in the
        // high-passed A, any other section the level-scaled B.
        m_filterA.setTarget(soft == 0 && section == 0 ? 1.0f : 0.0f);
        m_attenuationB.setTarget(soft == 0 && section != 0 ? 1.0f : 0.0f);
    }
    if (soft != 0)
    {
        m_percussionLevel = kSoftLevel;
        m_levelA.setTarget(1.0f);
        m_levelB.setTarget(1.0f);
    }
    else
    {
        m_percussionLevel = kNormalLevel;
        // The level lowers the percussed section's processed copy to 0.562 (about -5 dB). It only
        // matters while that section's blend fade is up.
        m_levelA.setTarget(section != 0 ? 1.0f : 0.562f);
        m_levelB.setTarget(section != 0 ? 0.562f : 1.0f);
    }
    const int softSetting = soft != 0 ? 1 : 0;
    // The filter is told only on a change of the soft setting.
    if (softSetting != m_percussionFilterSoft)
    {
        m_percussionFilterSoft = softSetting;
        m_percussionFilter.setSoft(softSetting != 0);
    }
}

bool cDspEffectToneWheel::isSteady() const noexcept
{
    // Steady only when every fade and every stage reports steady; m_rest uses this to decide on
    // resting.
    for (const cDspFade* fade : { &m_filterA, &m_attenuationB, &m_levelA, &m_levelB, &m_vibratoA, &m_vibratoB })
        if (!fade->isSteady())
            return false;
    return m_expression.isSteady() && m_volumeFilter.isSteady() && m_scanner.isSteady() && m_amp.isSteady() &&
           m_speaker->isSteady();
}

void cDspEffectToneWheel::onSkippedBlock() noexcept
{
    // Same order as render: the speed ramp first, then the block.
    m_speaker->updateSpeed();
    m_speaker->stepSilentBlock();
    m_scanner.stepSilentBlock();
    // One envelope step per sample, so the percussion decay keeps time while skipped.
    for (int i = 0; i < kEngineBlockSize; ++i)
        m_envelope.process();
}

void cDspEffectToneWheel::render(cBlockBuffer** inputs, cBlockBuffer** outputs) noexcept
{
    const bool silentInput = m_silentCount != 0;
    if (m_rest.staysAtRest(silentInput))
    {
        onSkippedBlock();
        return;
    }
    const float* in[kLineCount];
    for (int k = 0; k < kLineCount; ++k)
    {
        const float* data = inputs[k] != nullptr ? inputs[k]->takeData() : nullptr;
        in[k] = data != nullptr ? data : zeros;
    }
    float* out[3];
    for (int k = 0; k < 3; ++k)
        out[k] = outputs[k] != nullptr ? outputs[k]->beginWrite() : nullptr;
    if (out[0] == nullptr || out[1] == nullptr || out[2] == nullptr)
        return;
    // Once per block, before any sample uses the rotor speeds.
    m_speaker->updateSpeed();

    float peak = 0.0f;
    for (int i = 0; i < kEngineBlockSize; ++i)
    {
        const float a = 0.6f * in[kLineSectionA][i];
        const float b = 0.6f * in[kLineSectionB][i];
        const float p = 0.6f * in[kLinePercussion][i] * m_gate;

        float e = m_envelope.process();
        // Values above 0.5 are halved past that point: 1 becomes 0.75, so e / 0.75 peaks at 1.
        if (e > 0.5f)
            e = (e - 0.5f) * 0.5f + 0.5f;
        const float q = m_percussionLevel * (e / 0.75f) * p;
        const float percussion = m_percussionFilter.process(q);

        const float lA = m_levelA.tick();
        const float hA = m_highPassA.process(lA * a);
        const float cA = m_filterA.tick();
        // Crossfades dry section A toward its level-scaled, high-passed copy.
        const float a2 = (1.0f - cA) * a + cA * hA;

        const float cB = m_attenuationB.tick();
        const float lB = m_levelB.tick();
        // Crossfades dry section B toward its level-scaled copy.
        const float b2 = (1.0f - cB) * b + cB * lB * b;

        const float vA = m_vibratoA.tick();
        const float vB = m_vibratoB.tick();
        // Each vibrato fade sends that share of its section through the scanner; the rest stays
        // dry in the sum below, so a fade at 1 sends the whole section.
        const float scanned = m_scanner.process(vA * a2 + vB * b2);

        const float m = percussion + a2 * (1.0f - vA) + b2 * (1.0f - vB) + scanned;
        const float x = m_expression.process(m);
        float y = m_volumeFilter.process(x);
        // The amp works in place on y.
        m_amp.process(&y, &y);
        const float speakerIn = 0.708f * y;
        float left;
        float right;
        m_speaker->process(&speakerIn, &left, &right);
        // The post lines bypass the whole chain and the cabinet.
        left += in[kLinePostLeft][i];
        right += in[kLinePostRight][i];
        if (m_fadingOut)
        {
            // A linear fade over the block: 63/64 on the first sample down to 0 on the last.
            const float fade = static_cast<float>(kEngineBlockSize - 1 - i) * (1.0f / kEngineBlockSize);
            left *= fade;
            right *= fade;
        }
        out[0][i] += left;
        out[1][i] += right;
        // The send is the mono average scaled by the squared send level.
        out[2][i] += (0.5f * left + 0.5f * right) * m_sendLevel;
        peak = std::max(peak, std::max(std::fabs(left), std::fabs(right)));
    }
    if (m_fadingOut)
    {
        m_fadingOut = false;
        // Once faded to silence, the tails are cleared so nothing rings on.
        clearTail();
    }
    // Fed with this block's silence, peak and steadiness, m_rest decides whether later blocks may
    // be skipped.
    m_rest.count(silentInput, peak, isSteady(), m_sampleRate);
}
