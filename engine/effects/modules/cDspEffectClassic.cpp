/*
 * Runs the classic organ's shared module. It owns four lines, a dry stereo pair and a tremulant
 * stereo pair. Render sends the tremulant pair through cEfxTremulant, adds the dry pair and adds
 * the sum to main left and right, and to a send line scaled by the send level. A rest tracker lets
 * render skip silent blocks, during which the tremulant still runs on silence. The sound-off id
 * arms a fade-out over the next rendered block, which ends by clearing the tremulant's samples.
 */
#include "effects/modules/cDspEffectClassic.h"

#include <algorithm>
#include <cmath>

#include "core/mixer/cBlockBuffer.h"
#include "core/mixer/cDspMixerBuffer.h"
#include "core/mixer/cDspMixerLine.h"

namespace
{
const float kSilence[kEngineBlockSize] = {};

// Clamps to 0 to 127 and maps to 0 to 1; e.g. 64 gives about 0.504.
float toUnit(int value) noexcept
{
    if (value < 0)
        value = 0;
    else if (value > 127)
        value = 127;
    return static_cast<float>(value) / 127.0f;
}
}

cDspEffectClassic::cDspEffectClassic()
{
    setName("Classic");
    m_tremulant.init();
    // Switched off, speed 7 Hz, tremolo 25 %, vibrato 1 %.
    const int starts[4][2] = { { 0, 0 }, { 1, 140 }, { 2, 25 }, { 3, 1 } };
    for (const auto& prm : starts)
        m_tremulant.setPrm(prm[0], prm[1]);
}

cDspEffectClassic::~cDspEffectClassic()
{
    m_tremulant.stop();
    // Qualified so this class's version runs, releasing the four own lines before the base checks
    // its pair.
    cDspEffectClassic::giveBackLines();
}

void cDspEffectClassic::giveBackLines() noexcept
{
    if (m_mixerLine == nullptr)
        return;
    // Each released line is set to -1, so a repeated call releases nothing twice and connectLines
    // can take lines again.
    for (int& line : m_ownLines)
        if (line != -1)
        {
            m_mixerLine->release(line);
            line = -1;
        }
    cDspEffect::giveBackLines();
}

void cDspEffectClassic::connectLines() noexcept
{
    // Only the first entry is checked, because all four are taken together.
    if (m_mixerLine == nullptr || m_ownLines[0] != -1)
        return;
    for (int& line : m_ownLines)
        line = m_mixerLine->allocate();
    setVoiceLine(cDspBusLine(m_ownLines[0], m_ownLines[1], -1), 0);
    setVoiceLine(cDspBusLine(m_ownLines[2], m_ownLines[3], -1), 1);
    // The input line holds all four lines, so process mixes and fetches each one and render reads
    // them as inputs 0 to 3.
    cDspBusLine input(m_ownLines[0], m_ownLines[1], m_ownLines[2]);
    input.setLine(3, m_ownLines[3]);
    setInputLine(input);
}

void cDspEffectClassic::reset() noexcept
{
    m_rest.wake();
    if (m_mixerBuffer != nullptr)
    {
        for (int line : m_ownLines)
            if (line != -1)
                m_mixerBuffer->clearLine(line);
    }
    m_tremulant.clear();
}

void cDspEffectClassic::setEffectPrm(int id, int value) noexcept
{
    m_rest.wake();
    if (id == 0)
    {
        // An out-of-range type falls back to 0, and the 100 to 199 ids then do nothing.
        m_selectedType = value >= 0 && value <= kTremulantType ? value : 0;
        return;
    }
    if (id == kSoundOffId)
    {
        m_fadingOut = true;
        return;
    }
    if (id == 3)
    {
        const float x = toUnit(value);
        // Squared curve: 127 gives 0.5, 64 about 0.127.
        m_sendLevel = 0.5f * x * x;
        return;
    }
    // Sent without the 100 offset: id 101 sets tremulant parameter 1, the speed set at
    // construction.
    if (id >= 100 && id <= 199 && m_selectedType == kTremulantType)
        m_tremulant.setPrm(id - 100, value);
}

void cDspEffectClassic::onSkippedBlock() noexcept
{
    m_tremulant.process(kSilence, kSilence, m_tremulantLeft, m_tremulantRight, kEngineBlockSize);
}

void cDspEffectClassic::render(cBlockBuffer** inputs, cBlockBuffer** outputs) noexcept
{
    // process resets m_silentCount on any filled input, so a nonzero count means this block had no
    // filled input line.
    const bool silentInput = m_silentCount != 0;
    if (m_rest.staysAtRest(silentInput))
    {
        // A pending sound-off is dropped at rest, where nothing sounds to fade.
        m_fadingOut = false;
        onSkippedBlock();
        return;
    }
    const float* in[kOwnLineCount];
    for (int k = 0; k < kOwnLineCount; ++k)
    {
        // A missing line or null data reads as kSilence.
        const float* data = inputs[k] != nullptr ? inputs[k]->takeData() : nullptr;
        in[k] = data != nullptr ? data : kSilence;
    }
    // The loop below adds into these blocks rather than overwriting them.
    float* mainLeft = outputs[0]->beginWrite();
    float* mainRight = outputs[1]->beginWrite();
    float* send = outputs[2]->beginWrite();

    // The tremulant fills whole member buffers first; the loop then adds them to the dry pair
    // sample by sample.
    m_tremulant.process(in[2], in[3], m_tremulantLeft, m_tremulantRight, kEngineBlockSize);
    float peak = 0.0f;
    for (int i = 0; i < kEngineBlockSize; ++i)
    {
        float left = in[0][i] + m_tremulantLeft[i];
        float right = in[1][i] + m_tremulantRight[i];
        if (m_fadingOut)
        {
            // A linear ramp from (N-1)/N at the first sample down to 0 at the last; with 128
            // samples the first is scaled by 127/128.
            const float fade = static_cast<float>(kEngineBlockSize - 1 - i) * (1.0f / kEngineBlockSize);
            left *= fade;
            right *= fade;
        }
        mainLeft[i] += left;
        mainRight[i] += right;
        send[i] += (left + right) * m_sendLevel;
        peak = std::max(peak, std::max(std::fabs(left), std::fabs(right)));
    }
    if (m_fadingOut)
    {
        m_fadingOut = false;
        m_tremulant.clearSamples();
    }
    // This block's peak and silence let the rest tracker decide whether later blocks are skipped.
    m_rest.count(silentInput, peak, true, m_sampleRate);
}
