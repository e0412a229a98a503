#include "core/audio/cAudioProcessorThread.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/runtime/cCurTime.h"
#include "core/runtime/cLog.h"
#include "core/runtime/cResidentReserve.h"
#include "effects/modules/cDspEffect.h"
#include "effects/modules/cDspEffectReverb.h"
#include "instruments/dsp/cDspTable.h"
#include "instruments/voice/cDspVoice.h"
#include "instruments/voice/cDspVoiceBiquad.h"
#include "instruments/voice/cDspVoiceTables.h"

namespace
{
constexpr float kMasterGainMax = 2.0f;
constexpr float kMasterRampSeconds = 0.012f;
constexpr double kCpuLoadSmoothing = 0.01;
const float kSilentBlock[kEngineBlockSize] = {};
}

cAudioProcessorThread::cAudioProcessorThread()
    : m_fifo(this), m_sampleRate(static_cast<double>(g_engineSampleRate)), m_clock(m_sampleRate)
{
    // The DSP tables every engine of the process shares are built as the first engine starts, on
    // its host's thread: not as the library loads, so a host that only scans the plug-in does not
    // pay for them, and not on an audio thread's first use. Each build runs once.
    cDspTable::initTables();
    cDspVoiceTables::get();
    cDspVoiceBiquad::buildTables();

    // On the fresh allocator these are lines 0 to 8: master left and right, the reverb send,
    // two unused, a spare third line, auxiliary left and right, the reverb input.
    int lines[9];
    for (int& line : lines)
        line = m_mixerLine.allocate();
    const int masterLeft = lines[0];
    const int masterRight = lines[1];
    const int reverbSend = lines[2];
    const int spare = lines[5];
    const int auxLeft = lines[6];
    const int auxRight = lines[7];
    const int reverbInput = lines[8];

    m_effectOutputBus = cDspBusLine(masterLeft, masterRight, reverbSend);

    m_polyphonyJobs.setName("Polyphony");
    m_effectsJobs.setName("Effects");
    m_masterJobs.setName("Master");
    m_effectsJobs.setOwner();
    m_masterJobs.setOwner();

    m_reverbOutputBus = cDspBusLine(masterLeft, masterRight, spare);
    m_reverbInputBus = cDspBusLine(reverbInput, spare, spare);

    cDspEffect* reverb = new cDspEffectReverb();
    reverb->setMixerBuffer(&m_mixerBuffer);
    reverb->setMixerLine(&m_mixerLine);
    reverb->setOutputLine(m_reverbOutputBus);
    reverb->connectLines();
    reverb->setInputLine(m_reverbInputBus);
    reverb->reset();
    if (m_effectsJobs.add(reverb) != 0)
        delete reverb;
    else
        m_reverb = reverb;

    m_masterBus = cDspBusLine(masterLeft, masterRight, spare);

    m_masterGain = 1.0f;
    m_masterFade.setTime(kMasterRampSeconds);
    m_masterFade.setTarget(1.0f);
    m_masterFade.setStartValue(1.0f);
    m_masterFade.setStartValueToTarget();
    m_masterFade.reset();

    m_auxBus = cDspBusLine(auxLeft, auxRight, spare);
    m_cpuLoad = 0.0;
}

cAudioProcessorThread::~cAudioProcessorThread()
{
    // Workers must be gone before the lists they run are torn down.
    stopThreads();
    m_fifo.deletePendingEffects();
    // Voices go first: some belong to an effect module (the transistor organ's oscillators),
    // which the effects list deletes when it goes.
    m_polyphonyJobs.removeAll();
}

void cAudioProcessorThread::stopThreads()
{
    stop();
}

const float* cAudioProcessorThread::takeLine(int line) noexcept
{
    if (cBlockBuffer* block = m_mixerBuffer.getLine(line))
        if (const float* data = block->takeData())
            return data;
    return kSilentBlock;
}

void cAudioProcessorThread::runLists(float* outLeft, float* outRight) noexcept
{
    m_polyphonyJobs.resetCounters();
    process(&m_polyphonyJobs);
    m_effectsJobs.resetCounters();
    process(&m_effectsJobs);
    m_masterJobs.resetCounters();
    processOnCaller(&m_masterJobs);

    const int masterLeft = m_masterBus[0];
    const int masterRight = m_masterBus[1];
    m_mixerBuffer.mixLine(masterLeft);
    m_mixerBuffer.mixLine(masterRight);
    // What the modules sent this block is the reverb's input in the next.
    m_mixerBuffer.moveLine(m_effectOutputBus[2], m_reverbInputBus[0]);

    // The auxiliary lines carry what bypasses the effects and the reverb (the metronome's
    // clicks); they join the output dry, under the master gain.
    const int auxLeft = m_auxBus[0];
    const int auxRight = m_auxBus[1];
    m_mixerBuffer.mixLine(auxLeft);
    m_mixerBuffer.mixLine(auxRight);

    const float* left = takeLine(masterLeft);
    const float* right = takeLine(masterRight);
    const float* extraLeft = takeLine(auxLeft);
    const float* extraRight = takeLine(auxRight);

    // A steady ramp gives the same gain at every step, so the loops take it as a constant.
    float gains[kEngineBlockSize];
    const bool ramping = !m_masterFade.isSteady();
    if (ramping)
        for (float& g : gains)
            g = m_masterFade.tick();
    const float g = m_masterFade.getValue();
    // The host's outputs are its own storage, apart from the engine's lines: the loops may run
    // in vectors, which the compiler cannot tell by itself.
    if (outLeft != nullptr)
    {
        if (ramping)
        {
#pragma GCC ivdep
            for (int i = 0; i < kEngineBlockSize; ++i)
                outLeft[i] = (left[i] + extraLeft[i]) * gains[i];
        }
        else
        {
#pragma GCC ivdep
            for (int i = 0; i < kEngineBlockSize; ++i)
                outLeft[i] = (left[i] + extraLeft[i]) * g;
        }
    }
    if (outRight != nullptr)
    {
        if (ramping)
        {
#pragma GCC ivdep
            for (int i = 0; i < kEngineBlockSize; ++i)
                outRight[i] = gains[i] * (right[i] + extraRight[i]);
        }
        else
        {
#pragma GCC ivdep
            for (int i = 0; i < kEngineBlockSize; ++i)
                outRight[i] = g * (right[i] + extraRight[i]);
        }
    }
}

void cAudioProcessorThread::render(float* const* outputs, int) noexcept
{
    touchRenderStack();
    // A plain load first: the store only when the load was asked for.
    if (m_loadAsked.load(std::memory_order_relaxed))
    {
        m_loadAsked.store(false, std::memory_order_relaxed);
        m_loadBlocksLeft = static_cast<int>(kLoadWatchSeconds * m_sampleRate / kEngineBlockSize) + 1;
    }
    const bool timed = m_loadBlocksLeft > 0;
    const double t0 = timed ? cCurTime::getSeconds() : 0.0;
    float* outLeft = outputs != nullptr ? outputs[0] : nullptr;
    float* outRight = outputs != nullptr ? outputs[1] : nullptr;

    m_voiceRenderClock.fetch_add(1, std::memory_order_relaxed);
    if (m_blockClient != nullptr)
        m_blockClient->beginBlock();
    m_rendering = true;
    m_fifo.dispatchAll();

    m_atRest = canRest();
    if (m_atRest)
    {
        // The lists would only confirm the silence: an idle instance costs its host next to
        // nothing. The modules still count the quiet block.
        for (int i = 0; i < m_effectsJobs.getCount(); ++i)
            static_cast<cDspEffect*>(m_effectsJobs.jobAt(i))->countSkippedBlock();
        if (outLeft != nullptr)
            std::fill_n(outLeft, kEngineBlockSize, 0.0f);
        if (outRight != nullptr)
            std::fill_n(outRight, kEngineBlockSize, 0.0f);
    }
    else
    {
        runLists(outLeft, outRight);
    }

    if (m_polyphonyJobs.getCount() > 0)
        m_polyphonySampleCount += static_cast<uint32_t>(kEngineBlockSize);
    else
        m_polyphonySampleCount = 0;

    m_clock.advance(kEngineBlockSize);
    m_rendering = false;

    // The load estimate is about the machine, so it alone reads the wall clock.
    if (!timed)
        return;
    --m_loadBlocksLeft;
    const double t1 = cCurTime::getSeconds();
    const double blockSeconds = static_cast<double>(kEngineBlockSize) / m_sampleRate;
    m_cpuLoad = m_cpuLoad + ((t1 - t0) / blockSeconds - m_cpuLoad) * kCpuLoadSmoothing;
}

void cAudioProcessorThread::clearEffectTails() noexcept
{
    // Only effect modules go into the "Effects" list.
    for (int i = 0; i < m_effectsJobs.getCount(); ++i)
        static_cast<cDspEffect*>(m_effectsJobs.jobAt(i))->clearTail();
    m_mixerBuffer.clearLine(m_reverbInputBus[0]);
}

bool cAudioProcessorThread::canRest() noexcept
{
    if (m_polyphonyJobs.getCount() != 0 || m_masterJobs.getCount() != 0 || !m_masterFade.isSteady())
        return false;
    // What the modules sent to the reverb in the last block is its input in this one.
    for (int thread = 0; thread < cDspMixerBuffer::kThreadCount; ++thread)
        if (m_mixerBuffer.getThreadLine(m_reverbInputBus[0], thread)->isFilled())
            return false;
    // A module stopping or ringing out its tail counts its way to the end in every block.
    for (int i = 0; i < m_effectsJobs.getCount(); ++i)
    {
        const auto* effect = static_cast<const cDspEffect*>(m_effectsJobs.jobAt(i));
        if (effect->getState() != cDspEffect::kStateRunning || effect->isFinished() || !effect->isResting())
            return false;
    }
    return true;
}

bool cAudioProcessorThread::hasLeavingEffect() const noexcept
{
    for (int i = 0; i < m_effectsJobs.getCount(); ++i)
    {
        const auto* effect = static_cast<const cDspEffect*>(m_effectsJobs.jobAt(i));
        if (effect->getState() != cDspEffect::kStateRunning && !effect->isFinished())
            return true;
    }
    return false;
}

int cAudioProcessorThread::getRestingEffectCount() const noexcept
{
    // Only effect modules go into the "Effects" list.
    int resting = 0;
    for (int i = 0; i < m_effectsJobs.getCount(); ++i)
        if (static_cast<const cDspEffect*>(m_effectsJobs.jobAt(i))->isResting())
            ++resting;
    return resting;
}

void cAudioProcessorThread::setMasterGain(float gain) noexcept
{
    if (std::isnan(gain))
    {
        cLog::getInstance().log(3, "Master gain is not a number!!!");
        return;
    }
    if (gain < 0.0f)
        gain = 0.0f;
    else if (gain > kMasterGainMax)
        gain = kMasterGainMax;
    m_masterGain = gain;
    m_masterFade.setTarget(gain);
}

void cAudioProcessorThread::setEqParameter(int, int) noexcept {}

void cAudioProcessorThread::makeRoom() noexcept
{
    // The engine's messages are posted on the thread that renders, between renders: carrying
    // them out now is what the next render would do first. Posts made inside a render wait.
    if (m_fifo.hasRoom() || m_rendering)
        return;
    m_fifo.commit();
    m_fifo.dispatchAll();
    // Voices released before their first block have just finished: a pool that keeps what it
    // read of them reads them again.
    m_voiceRenderClock.fetch_add(1, std::memory_order_relaxed);
}

void cAudioProcessorThread::postAddVoice(cDspVoice* voice) noexcept
{
    if (voice == nullptr)
    {
        cLog::getInstance().log(3, "Add voice with null pointer.");
        return;
    }
    voice->setMixer(&m_mixerBuffer);
    makeRoom();
    m_fifo.postAddVoice(voice);
}

void cAudioProcessorThread::postRemoveVoice(cDspVoice* voice) noexcept
{
    makeRoom();
    m_fifo.postRemoveVoice(voice);
}

void cAudioProcessorThread::postReleaseVoice(cDspVoice* voice) noexcept
{
    makeRoom();
    m_fifo.postReleaseVoice(voice);
}

void cAudioProcessorThread::postAddEffect(cDspEffect* effect) noexcept
{
    if (effect == nullptr)
    {
        cLog::getInstance().log(3, "Add effect with null pointer.");
        return;
    }
    effect->setMixerBuffer(&m_mixerBuffer);
    effect->setMixerLine(&m_mixerLine);
    effect->setOutputLine(m_effectOutputBus);
    effect->setAuxLine(m_auxBus);
    effect->connectAllLinesOrNone();
    makeRoom();
    m_fifo.postAddEffect(effect);
}

void cAudioProcessorThread::postDeleteEffect(cDspEffect* effect) noexcept
{
    makeRoom();
    m_fifo.postDeleteEffect(effect);
}

void cAudioProcessorThread::postReleaseEffect(cDspEffect* effect) noexcept
{
    makeRoom();
    m_fifo.postReleaseEffect(effect);
}

void cAudioProcessorThread::postSetParameter(cDspEffect* job, int id, int value) noexcept
{
    makeRoom();
    m_fifo.postSetParameter(job, id, value);
}

void cAudioProcessorThread::postSetReverbParameter(int id, int value) noexcept
{
    makeRoom();
    m_fifo.postSetParameter(m_reverb, id, value);
}

int cAudioProcessorThread::commitMessages() noexcept
{
    return m_fifo.commit();
}

void cAudioProcessorThread::addVoice(cDspVoice* voice) noexcept
{
    // A voice started again before a render ended its last note (the pool took it back within
    // one burst of notes) keeps its place in the list and begins afresh.
    if (m_polyphonyJobs.restart(voice) == 0 || m_polyphonyJobs.add(voice) == 0)
        voice->reset();
}

void cAudioProcessorThread::removeVoice(cDspVoice* voice) noexcept
{
    m_polyphonyJobs.remove(voice);
}

void cAudioProcessorThread::releaseVoice(cDspVoice* voice) noexcept
{
    if (voice == nullptr)
    {
        cLog::getInstance().log(3, "Release voice with null pointer.");
        return;
    }
    if (voice->m_finished)
    {
        cLog::getInstance().log(3, "Release voice already finished.");
        return;
    }
    // Released before its first block: it is dropped at its first run without sounding.
    if (voice->isFirstRunPending())
        voice->m_finished = true;
    else
        voice->m_releasePending = true;
}

void cAudioProcessorThread::addEffect(cDspEffect* effect) noexcept
{
    if (m_effectsJobs.add(effect) == 0)
        effect->reset();
}

void cAudioProcessorThread::deleteEffect(cDspEffect* effect) noexcept
{
    cLog::getInstance().log(1, "Delete dsp effect...");
    m_effectsJobs.remove(effect);
}

void cAudioProcessorThread::releaseEffect(cDspEffect* effect) noexcept
{
    cLog::getInstance().log(1, "Release dsp effect...");
    if (m_effectsJobs.contains(effect))
        effect->stop();
}

void cAudioProcessorThread::setParameter(cDspEffect* job, int id, int value) noexcept
{
    if (!m_effectsJobs.contains(job))
        return;
    cLog& log = cLog::getInstance();
    if (log.isEnabled(1))
        log.log(1, "Set (%s) Parameter: id=%d value=%d", job->getName().c_str(), id, value);
    job->setEffectPrm(id, value);
}

void cAudioProcessorThread::setEffectParameter(cDspEffect* job, int id, int value) noexcept
{
    if (!m_masterJobs.contains(job))
        return;
    cLog& log = cLog::getInstance();
    if (log.isEnabled(1))
        log.log(1, "Set (%s) Effect Parameter: id=%d value=%d", job->getName().c_str(), id, value);
    job->setEffectPrm(id, value);
}
