/*
 * Renders one sample voice block by block into its bus's mixer lines as a job, and decides when
 * the voice has ended. run applies any pending release, looks up the per-thread line blocks and
 * renders two or three lines. A block whose filtering is deferred returns kDeferred, is filtered
 * together with other voices in runDeferred, and ends through finishDeferred. Results are 1 where
 * the voice is finished or has no line to render into, and 0 to go on. The two buffer helpers
 * handle four samples per step, with a tail loop for the rest.
 */
#include "instruments/voice/cDspVoice.h"

#include "core/runtime/EngineConfig.h"
#include "core/mixer/cBlockBuffer.h"
#include "core/mixer/cDspMixerBuffer.h"

#include <cstdint>

void fillBuffer(float* destination, uint32_t count, float value) noexcept
{
    uint32_t i = 0;
    // Example: a count of 10 writes samples 0..7 in two groups of four and samples 8..9 in the
    // tail loop.
    for (; i + 4 <= count; i += 4)
    {
        destination[i] = value;
        destination[i + 1] = value;
        destination[i + 2] = value;
        destination[i + 3] = value;
    }
    for (; i < count; ++i)
        destination[i] = value;
}

void addBuffer(float* destination, const float* source, uint32_t count) noexcept
{
    uint32_t i = 0;
    for (; i + 4 <= count; i += 4)
    {
        destination[i] += source[i];
        destination[i + 1] += source[i + 1];
        destination[i + 2] += source[i + 2];
        destination[i + 3] += source[i + 3];
    }
    for (; i < count; ++i)
        destination[i] += source[i];
}

cDspVoice::cDspVoice() noexcept = default;

int cDspVoice::firstRun(int) noexcept
{
    // A voice still marked finished never starts its note; reset clears that flag.
    if (m_finished)
        return 1;
    m_generator.noteOn();
    // Any release requested before the note starts is dropped.
    m_releasePending = false;
    return 0;
}

int cDspVoice::process(int threadIndex) noexcept
{
    return run(threadIndex);
}

int cDspVoice::processDeferring(int threadIndex) noexcept
{
    // Through process, so a kind of voice that renders otherwise keeps doing so.
    m_generator.m_mayDefer = true;
    const int result = process(threadIndex);
    m_generator.m_mayDefer = false;
    return result;
}

void cDspVoice::runDeferred(cMcJob* const* jobs, int count) noexcept
{
    // Only voices defer, so every job gathered here is one.
    cDspVoiceWg* generators[kMaxDeferred];
    int n = 0;
    // Jobs past kMaxDeferred are not gathered.
    for (int i = 0; i < count && n < kMaxDeferred; ++i)
        generators[n++] = &static_cast<cDspVoice*>(jobs[i])->m_generator;
    cDspVoiceWg::filterDeferred(generators, n);
}

int cDspVoice::finishDeferred(int) noexcept
{
    m_generator.finishDeferred();
    checkEnded();
    return afterBlock();
}

int cDspVoice::run(int threadIndex) noexcept
{
    // The release is applied before the line checks, so a voice with no usable line still enters
    // its release.
    if (m_releasePending)
    {
        m_releasePending = false;
        m_generator.noteOff();
    }
    if (m_mixerBuffer == nullptr || m_busLine.m_line[0] == -1 || m_busLine.m_line[1] == -1)
        return 1;

    cBlockBuffer* left = m_mixerBuffer->getThreadLine(m_busLine.m_line[0], threadIndex, 0);
    cBlockBuffer* right = m_mixerBuffer->getThreadLine(m_busLine.m_line[1], threadIndex, 0);
    cBlockBuffer* third = nullptr;
    // The third line is optional, but one that is set and then refused ends the block like a
    // missing left or right line.
    if (m_busLine.m_line[2] != -1)
    {
        third = m_mixerBuffer->getThreadLine(m_busLine.m_line[2], threadIndex, 0);
        if (third == nullptr)
            return 1;
    }
    // A line number the mixer refuses (logged there) is treated like a missing line.
    if (left == nullptr || right == nullptr)
        return 1;

    render(left, right, third);
    // The block's samples are not final yet, so the end checks wait for finishDeferred.
    if (m_generator.isDeferred())
        return kDeferred;
    return afterBlock();
}

int cDspVoice::afterBlock() noexcept
{
    if (m_finished)
        return 1;
    // Past the attack, a level below kSilenceLevel counts as silence. During the attack, a quiet
    // start is not cut off.
    if (m_generator.m_ampEnv.getSectionIndex() > cDspVoiceEnvADSR::kAttack && m_generator.m_level < kSilenceLevel)
    {
        m_finished = true;
        return 1;
    }
    return 0;
}

void cDspVoice::checkEnded() noexcept
{
    // The voice ends on a finished sample, the envelope's end section or an exact zero level,
    // whatever section it is in.
    if (m_generator.m_sampleEnded || m_generator.m_ampEnv.isOnEndSection() || m_generator.m_level == 0.0f)
        m_finished = true;
}

void cDspVoice::render(cBlockBuffer* left, cBlockBuffer* right, cBlockBuffer* third) noexcept
{
    cBlockBuffer* blocks[3] = {left, right, third};
    for (cBlockBuffer* block : blocks)
    {
        if (block == nullptr)
            continue;
        // A block that no other writer has filled in this engine block is zeroed first. An already
        // filled block is left as it is, and either way the block is marked filled.
        if (!block->isFilled())
            fillBuffer(block->getData(), kEngineBlockSize, 0.0f);
        block->setFilled(true);
    }

    if (third != nullptr)
        m_generator.renderThreeLines(left->getData(), right->getData(), third->getData(), kEngineBlockSize);
    else
        m_generator.renderTwoLines(left->getData(), right->getData(), kEngineBlockSize);
    // Held at its top after about 12 hours of one note, instead of overflowing into a negative age.
    if (m_renderedSamples <= INT32_MAX - kEngineBlockSize)
        m_renderedSamples += kEngineBlockSize;

    // A deferred block ends once its samples are in the lines (finishDeferred).
    if (!m_generator.isDeferred())
        checkEnded();
}
