/*
 * Chains three cEfxBlock slots. Slot 0 reads the module's inputs, slot 1 reads slot 0's result or
 * the inputs handed on, and slot 2 writes onto the module's outputs. Two pairs of member buffers
 * carry the signal between slots. Ids are split across the slots in strides of 200, and the module
 * finishes or rests only when all three slots do.
 */
#include "effects/modules/cDspEffectEfxArray.h"

// These tables point into m_between, so the buffers between slots live as long as the module.
cDspEffectEfxArray::cDspEffectEfxArray()
    : m_firstPair{ &m_between[0], &m_between[1], nullptr },
      m_secondPair{ &m_between[2], &m_between[3], nullptr }
{
    setName("EFX-ARRAY");
    // The first two slots use output mode 1; the last uses mode 0, the mode the single-slot module
    // uses.
    const int outputModes[kSlotCount] = { 1, 1, 0 };
    for (int k = 0; k < kSlotCount; ++k)
    {
        m_blocks[k].setup();
        m_blocks[k].setOutputMode(outputModes[k]);
        m_blocks[k].setBlockNumber(k);
    }
}

void cDspEffectEfxArray::connectLines() noexcept
{
    connectOwnLinePair();
}

void cDspEffectEfxArray::reset() noexcept
{
    clearOwnLinePair();
    for (cEfxBlock& block : m_blocks)
        block.reset();
}

void cDspEffectEfxArray::clearTail() noexcept
{
    for (cEfxBlock& block : m_blocks)
        block.clearTail();
}

void cDspEffectEfxArray::render(cBlockBuffer** inputs, cBlockBuffer** outputs) noexcept
{
    // A slot that would only copy its input hands it on instead; the slots reading the same block
    // share its peak, measured once (below 0: not yet measured).
    cBlockBuffer* const* in = inputs;
    float inputPeak = -1.0f;
    if (!m_blocks[0].passOn(in, &inputPeak))
    {
        m_blocks[0].process(in, m_firstPair);
        in = m_firstPair;
        // The slot produced a new block whose peak is not yet measured, so the shared peak is
        // reset for the next slot.
        inputPeak = -1.0f;
    }
    if (!m_blocks[1].passOn(in, &inputPeak))
    {
        m_blocks[1].process(in, m_secondPair);
        in = m_secondPair;
        inputPeak = -1.0f;
    }
    m_blocks[2].process(in, outputs, &inputPeak);
}

void cDspEffectEfxArray::setEffectPrm(int id, int value) noexcept
{
    if (id < 0)
        return;
    // E.g. id 305 goes to slot 1 as id 105; ids of 600 and above are ignored.
    const int slot = id / kSlotIdStride;
    if (slot >= kSlotCount)
        return;
    m_blocks[slot].setModulePrm(id - slot * kSlotIdStride, value);
}

void cDspEffectEfxArray::setFinished() noexcept
{
    for (cEfxBlock& block : m_blocks)
        block.fadeOut();
}

bool cDspEffectEfxArray::isFinished() const noexcept
{
    for (const cEfxBlock& block : m_blocks)
    {
        if (!block.isTerminated())
            return false;
    }
    return true;
}

std::string cDspEffectEfxArray::getName() const
{
    return m_name + ":" + m_blocks[0].getEffectName() + "->" + m_blocks[1].getEffectName() + "->" +
           m_blocks[2].getEffectName();
}

bool cDspEffectEfxArray::isResting() const noexcept
{
    for (const cEfxBlock& block : m_blocks)
        if (!block.isResting())
            return false;
    return true;
}

const cEfxBlock& cDspEffectEfxArray::getBlock(int index) const noexcept
{
    if (index < 0)
        index = 0;
    else if (index >= kSlotCount)
        index = kSlotCount - 1;
    return m_blocks[index];
}
