/*
 * Runs the base effect module's block job and its release. Each block, process checks that the
 * module is wired, has the mixer mix every input line, gathers the input buffers, fetches this
 * thread's output lines and hands both tables to the subclass's render. Alongside, a state machine
 * runs: stop turns running into stopping, the first silent block after that starts a tail
 * countdown from getTailTime, and when the countdown ends setFinished is called, after which
 * process returns 1. An own stereo pair is taken from the line allocator by connectOwnLinePair and
 * given back by giveBackLines, on removal or destruction.
 */
#include "effects/modules/cDspEffect.h"

#include "core/runtime/EngineConfig.h"
#include "core/mixer/cDspMixerBuffer.h"
#include "core/mixer/cDspMixerLine.h"

namespace
{
// Returned by getVoiceLine for any index other than 0 or 1; default-constructed, as are the empty
// lines connectAllLinesOrNone sets.
const cDspBusLine kNoVoiceLine;
}

cDspEffect::cDspEffect() : m_name("Effect"), m_sampleRate(g_engineSampleRate)
{
}

cDspEffect::~cDspEffect()
{
    // The qualified call runs the base version; a subclass with extra lines gives those back in
    // its own destructor.
    if (m_mixerLine != nullptr)
        cDspEffect::giveBackLines();
}

void cDspEffect::onRemoved() noexcept
{
    if (m_mixerLine == nullptr)
        return;
    giveBackLines();
    // With the allocator pointer cleared, the destructor gives nothing back a second time, and a
    // later connectOwnLinePair takes nothing.
    m_mixerLine = nullptr;
}

void cDspEffect::giveBackLines() noexcept
{
    if (m_mixerLine == nullptr)
        return;
    if (m_ownLineLeft != -1)
        m_mixerLine->release(m_ownLineLeft);
    if (m_ownLineRight != -1)
        m_mixerLine->release(m_ownLineRight);
    // Reset to -1 so a repeated call releases nothing twice and the pair counts as not taken.
    m_ownLineLeft = -1;
    m_ownLineRight = -1;
}

void cDspEffect::connectOwnLinePair() noexcept
{
    // Holding either line means the pair was already taken, so connecting again takes no second
    // pair.
    if (m_mixerLine == nullptr || m_ownLineLeft != -1 || m_ownLineRight != -1)
        return;
    m_ownLineLeft = m_mixerLine->allocate();
    m_ownLineRight = m_mixerLine->allocate();
    const cDspBusLine lines(m_ownLineLeft, m_ownLineRight, -1);
    // The voices' lines and the input line are the same pair, so process mixes and reads what the
    // voices wrote.
    setVoiceLines(lines);
    setInputLine(lines);
}

void cDspEffect::clearOwnLinePair() noexcept
{
    if (m_mixerBuffer == nullptr)
        return;
    if (m_ownLineLeft != -1)
        m_mixerBuffer->clearLine(m_ownLineLeft);
    if (m_ownLineRight != -1)
        m_mixerBuffer->clearLine(m_ownLineRight);
}

void cDspEffect::connectAllLinesOrNone() noexcept
{
    // With too few lines left, the subclass may have taken some but not all; isWired tells, and
    // then everything taken is given back.
    connectLines();
    if (isWired())
        return;
    giveBackLines();
    // Nothing goes to the lines given back, which other modules may take: voices sent here end
    // at once, as on a missing line.
    setVoiceLine(cDspBusLine(), 0);
    setVoiceLine(cDspBusLine(), 1);
    setInputLine(cDspBusLine());
}

bool cDspEffect::isWired() const noexcept
{
    // Needs all three output lines and the first two input lines; a third or fourth input line is
    // optional.
    return m_mixerBuffer != nullptr && m_outputLine[0] != -1 && m_outputLine[1] != -1 &&
           m_outputLine[2] != -1 && m_inputLine[0] != -1 && m_inputLine[1] != -1;
}

int cDspEffect::process(int threadIndex) noexcept
{
    // Without its lines (a burst of tone changes can leave the mixer none) a module renders
    // nothing, but it keeps its place until its owner lets it go: the owner still posts to it,
    // and an organ's voices live in it. Leaving at once would have it deleted under them.
    if (!isWired())
        return m_state == kStateRunning ? 0 : 1;

    // Every input line is mixed before any buffer is fetched, so the fetch below sees each line
    // already mixed.
    for (int k = 0; k < cDspBusLine::kLineCount; ++k)
    {
        if (m_inputLine[k] != -1)
            m_mixerBuffer->mixLine(m_inputLine[k]);
    }

    bool anyFilled = false;
    for (int k = 0; k < cDspBusLine::kLineCount; ++k)
    {
        const int line = m_inputLine[k];
        // An input line set to -1 gives a null entry, so render must accept nulls.
        cBlockBuffer* buffer = line != -1 ? m_mixerBuffer->getLine(line) : nullptr;
        m_inputBuffers[k] = buffer;
        if (buffer != nullptr && buffer->isFilled())
            anyFilled = true;
    }

    // Filled input resets the silent count, but a module already in its tail keeps counting down,
    // so new input does not lengthen the tail.
    if (anyFilled)
    {
        m_silentCount = 0;
        if (m_state == kStateTail)
            stepTail();
    }
    else
    {
        // Saturating count: it stops at UINT32_MAX instead of wrapping to 0, which would read as
        // input just heard.
        if (m_silentCount < UINT32_MAX)
            ++m_silentCount;
        // Only the first silent block after stop starts the tail; from then on the tail steps
        // every block, whatever the input.
        if (m_state == kStateStopping)
            startTail();
        else if (m_state == kStateTail)
            stepTail();
    }

    // Output lines are fetched for this thread index; entry 3 is set to null every block.
    for (int k = 0; k < 3; ++k)
        m_outputBuffers[k] = m_mixerBuffer->getThreadLine(m_outputLine[k], threadIndex);
    m_outputBuffers[3] = nullptr;

    render(m_inputBuffers, m_outputBuffers);
    // isFinished is virtual: EFX modules report finished only once their slots have terminated.
    return isFinished() ? 1 : 0;
}

void cDspEffect::startTail() noexcept
{
    float tail = getTailTime();
    // The negated compare also catches NaN, which fails every comparison.
    if (!(tail > 0.0f))
        tail = 0.0f;
    if (tail > kMaxTailTime)
        tail = kMaxTailTime;
    // The truncated count of whole blocks; e.g. 2 s at 48000 Hz with 128-sample blocks gives 750.
    const uint32_t blocks =
        static_cast<uint32_t>(tail * m_sampleRate / static_cast<float>(kEngineBlockSize));
    m_state = kStateTail;
    // Blocks already silent before the tail starts count against it: 750 blocks after 300 silent
    // ones leave 450, and more silent blocks than the tail gives 0, so the next step finishes.
    m_tailCountdown = blocks > m_silentCount ? blocks - m_silentCount : 0;
}

void cDspEffect::stepTail() noexcept
{
    if (m_tailCountdown != 0)
    {
        --m_tailCountdown;
        return;
    }
    // The countdown is spent, so the module finishes on this block.
    setFinished();
    m_state = kStateFinished;
}

int cDspEffect::firstRun(int) noexcept
{
    return 0;
}

int cDspEffect::stop() noexcept
{
    const int previous = m_state;
    // Only running moves to stopping; stopping, tail and finished stay as they are.
    if (m_state == kStateRunning)
        m_state = kStateStopping;
    return previous;
}

void cDspEffect::setFinished() noexcept
{
    m_finished = true;
}

bool cDspEffect::isFinished() const noexcept
{
    return m_finished;
}

std::string cDspEffect::getName() const
{
    return m_name;
}

float cDspEffect::getTailTime() const noexcept
{
    return 0.0f;
}

void cDspEffect::setVoiceLine(const cDspBusLine& line, int index) noexcept
{
    if (index == 0)
        m_voiceLine0 = line;
    else if (index == 1)
        m_voiceLine1 = line;
}

void cDspEffect::setVoiceLines(const cDspBusLine& line) noexcept
{
    m_voiceLine0 = line;
    m_voiceLine1 = line;
}

const cDspBusLine& cDspEffect::getVoiceLine(int index) const noexcept
{
    if (index == 0)
        return m_voiceLine0;
    if (index == 1)
        return m_voiceLine1;
    return kNoVoiceLine;
}

void cDspEffect::setEffectPrms(const Prm* prms, int count) noexcept
{
    // A null table sets nothing, and so does a count of zero or less.
    if (prms == nullptr)
        return;
    for (int i = 0; i < count; ++i)
        setEffectPrm(prms[i].id, prms[i].value);
}
