/*
 * A pass-through effect that takes two mixer lines from the line pool, clears them on reset and
 * adds each input channel into its matching output every block. connectLines needs the pool set
 * first and takes lines only once; the destructor returns whichever lines it took.
 */
#include "effects/cDspEffectThru.h"

#include "core/EngineConfig.h"
#include "core/cBlockBuffer.h"
#include "core/cDspMixerBuffer.h"
#include "core/cDspMixerLine.h"

cDspEffectThru::cDspEffectThru()
{
    setName("Thru");
}

cDspEffectThru::~cDspEffectThru()
{
    // Without a pool no lines were taken, so there is nothing to release.
    if (m_mixerLine == nullptr)
        return;
    if (m_lineLeft != -1)
        m_mixerLine->release(m_lineLeft);
    if (m_lineRight != -1)
        m_mixerLine->release(m_lineRight);
}

void cDspEffectThru::connectLines() noexcept
{
    // Connecting twice must not take a second pair of lines.
    if (m_mixerLine == nullptr || m_lineLeft != -1 || m_lineRight != -1)
        return;
    m_lineLeft = m_mixerLine->allocate();
    m_lineRight = m_mixerLine->allocate();
    const cDspBusLine lines(m_lineLeft, m_lineRight, -1);
    setVoiceLines(lines);
    setInputLine(lines);
}

void cDspEffectThru::reset() noexcept
{
    if (m_mixerBuffer == nullptr)
        return;
    if (m_lineLeft != -1)
        m_mixerBuffer->clearLine(m_lineLeft);
    if (m_lineRight != -1)
        m_mixerBuffer->clearLine(m_lineRight);
}

void cDspEffectThru::render(cBlockBuffer** inputs, cBlockBuffer** outputs) noexcept
{
    // A channel with no input block stays null and adds nothing below.
    const float* in[2] = { nullptr, nullptr };
    for (int c = 0; c < 2; ++c)
    {
        if (inputs[c] != nullptr)
            in[c] = inputs[c]->takeData();
    }
    for (int c = 0; c < 2; ++c)
    {
        if (outputs[c] == nullptr)
            continue;
        // The output is begun even when its input is missing; that channel then just gets nothing
        // added.
        float* out = outputs[c]->beginWrite();
        if (in[c] == nullptr)
            continue;
        // Adding, not copying, keeps what other writers already put in the output.
        for (int i = 0; i < kEngineBlockSize; ++i)
            out[i] += in[c][i];
    }
}
