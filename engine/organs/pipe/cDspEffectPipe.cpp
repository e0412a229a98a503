/*
 * Processes the pipe organ's stereo voice bus. Each block runs the two input lines through the
 * tremulant, then through a high-shelf brilliance filter and a smoothed output gain per channel,
 * and adds the result onto the left, right and send outputs. Each call to setEffectPrm wakes the
 * module and may change the gain target, send level, tremulant or shelf. The rest counter lets
 * render skip blocks while input and output stay silent, and the tremulant still advances on
 * silence during them. The two mixer lines are allocated once in connectLines and returned in
 * giveBackLines.
 */
#include "organs/pipe/cDspEffectPipe.h"

#include <algorithm>
#include <cmath>

#include "core/mixer/cBlockBuffer.h"
#include "core/mixer/cDspMixerBuffer.h"
#include "core/mixer/cDspMixerLine.h"

namespace
{
const float kSilence[kEngineBlockSize] = {};

// Rate in 0.05 Hz, amplitude depth in 0.01, vibrato depth in 0.1 ms.
constexpr int kTremulantTable[cDspEffectPipe::kTremulantKinds][3] = {
    { 66, 24, 5 }, { 72, 29, 4 }, { 78, 24, 5 }, { 84, 30, 4 }, { 90, 24, 5 }, { 96, 30, 4 },
};
constexpr unsigned kHighShelf = 8;

int clampTo(int value, int low, int high) noexcept
{
    return value < low ? low : (value > high ? high : value);
}
}

cDspEffectPipe::cDspEffectPipe()
{
    setName("Pipe Organ");
    m_tremulant.init();
    // The shelf starts at 0 dB, so brilliance begins neutral; the right filter copies the left
    // coefficients, so both channels match.
    m_brillianceLeft.setCoefficients(kHighShelf, 1000.0f, 0.707f, 0.0f);
    m_brillianceRight.copyCoefficients(m_brillianceLeft);
    m_outputGain.setTime(0.035f);
    // A target of 1 matches the initial expression 127 with floor 0.
    m_outputGain.setTarget(1.0f);
    setTremulantKind(0);
}

cDspEffectPipe::~cDspEffectPipe()
{
    cDspEffectPipe::giveBackLines();
}

void cDspEffectPipe::giveBackLines() noexcept
{
    if (m_mixerLine == nullptr)
        return;
    for (int& line : m_ownLines)
        if (line != -1)
        {
            m_mixerLine->release(line);
            line = -1;
        }
    cDspEffect::giveBackLines();
}

void cDspEffectPipe::connectLines() noexcept
{
    // Allocates only once; a second call while lines are held does nothing.
    if (m_mixerLine == nullptr || m_ownLines[0] != -1)
        return;
    for (int& line : m_ownLines)
        line = m_mixerLine->allocate();
    const cDspBusLine lines(m_ownLines[0], m_ownLines[1], -1);
    setVoiceLine(lines, 0);
    setVoiceLine(lines, 1);
    setInputLine(lines);
}

void cDspEffectPipe::reset() noexcept
{
    m_rest.wake();
    if (m_mixerBuffer != nullptr)
        for (int line : m_ownLines)
            if (line != -1)
                m_mixerBuffer->clearLine(line);
    m_outputGain.reset();
    m_tremulant.clear();
    m_brillianceLeft.reset();
    m_brillianceRight.reset();
    // After reset the gain jumps to its target instead of gliding to it.
    m_outputGain.setStartValueToTarget();
}

void cDspEffectPipe::setTremulantKind(int kind) noexcept
{
    // Kinds outside 0..5 clamp to the nearest end.
    m_tremulantKind = clampTo(kind, 0, kTremulantKinds - 1);
    const int* row = kTremulantTable[m_tremulantKind];
    m_tremulant.setRate(static_cast<float>(row[0]) * 0.05f);
    m_tremulant.setTremoloDepth(static_cast<float>(row[1]) * 0.01f);
    m_tremulant.setVibratoDepth(static_cast<float>(row[2]) * 0.0001f);
}

void cDspEffectPipe::updateGain(int level) noexcept
{
    // Squares the 0..127 level, e.g. 64 gives (64/127)^2, about 0.254.
    const float x = static_cast<float>(level) / 127.0f;
    m_outputGain.setTarget(x * x);
}

void cDspEffectPipe::setEffectPrm(int id, int value) noexcept
{
    m_rest.wake();
    const int b = clampTo(value, 0, 127);
    switch (id)
    {
    case 1001:
        m_expression = b;
        // Expression scales the range above the floor with truncating integer division. Expression
        // 64 with floor 32 gives 64*95/127 = 47, plus 32 = 79, a gain target of about 0.387.
        updateGain(b * (127 - m_minimum) / 127 + m_minimum);
        break;
    case 1002:
        m_minimum = b;
        // The same level as case 1001, computed from the floor's side, so either order of updates
        // gives the same gain.
        updateGain(b + (127 - b) * m_expression / 127);
        break;
    case 1003:
    {
        const float x = static_cast<float>(b) / 127.0f;
        m_sendLevel = x * x;
        break;
    }
    case 1004:
        // Uses the raw value, so any value of 1 or more switches the tremulant on.
        m_tremulant.setSwitch(value >= 1);
        break;
    case 1005:
        setTremulantKind(value);
        break;
    case kSoundOffId:
        m_fadingOut = true;
        break;
    case 1006:
        // The raw value is clamped here because b is already clamped to 0..127, which would drop
        // negative gains.
        m_brillianceDb = static_cast<float>(clampTo(value, -12, 12));
        m_brillianceLeft.setCoefficients(kHighShelf, 1000.0f, 0.707f, m_brillianceDb);
        m_brillianceRight.copyCoefficients(m_brillianceLeft);
        break;
    default:
        break;
    }
}

void cDspEffectPipe::onSkippedBlock() noexcept
{
    m_tremulant.process(kSilence, kSilence, m_tremulantLeft, m_tremulantRight, kEngineBlockSize);
}

void cDspEffectPipe::render(cBlockBuffer** inputs, cBlockBuffer** outputs) noexcept
{
    // A nonzero silent count counts as silent input for the rest counter.
    const bool silentInput = m_silentCount != 0;
    if (m_rest.staysAtRest(silentInput))
    {
        // A pending sound-off has nothing left to fade when the block is skipped.
        m_fadingOut = false;
        onSkippedBlock();
        return;
    }
    const float* in[2];
    for (int k = 0; k < 2; ++k)
    {
        const float* data = inputs[k] != nullptr ? inputs[k]->takeData() : nullptr;
        // Missing buffers, or buffers without data, read as silence.
        in[k] = data != nullptr ? data : kSilence;
    }
    float* left = outputs[0]->beginWrite();
    float* right = outputs[1]->beginWrite();
    float* send = outputs[2]->beginWrite();

    m_tremulant.process(in[0], in[1], m_tremulantLeft, m_tremulantRight, kEngineBlockSize);
    float peak = 0.0f;
    for (int i = 0; i < kEngineBlockSize; ++i)
    {
        float g = m_outputGain.tick();
        if (m_fadingOut)
            g *= static_cast<float>(kEngineBlockSize - 1 - i) * (1.0f / kEngineBlockSize);
        const float l = m_brillianceLeft.process(m_tremulantLeft[i]) * g;
        const float r = m_brillianceRight.process(m_tremulantRight[i]) * g;
        left[i] += l;
        right[i] += r;
        // The send gets the average of both channels scaled by the squared send level; every
        // output is added to, not overwritten.
        send[i] += (0.5f * l + 0.5f * r) * m_sendLevel;
        peak = std::max(peak, std::max(std::fabs(l), std::fabs(r)));
    }
    if (m_fadingOut)
    {
        m_fadingOut = false;
        m_tremulant.clearSamples();
        m_brillianceLeft.reset();
        m_brillianceRight.reset();
    }
    // The brilliance glides (512 samples) end inside the quiet second.
    m_rest.count(silentInput, peak, m_outputGain.isSteady(), m_sampleRate);
}
