#include "effects/insert/cEfxBlock.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <mutex>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/mixer/cBlockBuffer.h"
#include "core/runtime/EngineConfig.h"
#include "core/runtime/cLog.h"
#include "effects/insert/cEfx.h"
#include "effects/insert/cEfxType.h"

namespace
{
constexpr float kFadeSeconds = 0.022f;
constexpr float kLevelSeconds = 0.012f;
constexpr float kUnderfloorSeconds = 0.3f;
constexpr float kLevelFollowerSeconds = 0.1f;
// The largest peak the level follower takes (+120 dB).
constexpr float kPeakCeiling = 1.0e6f;
constexpr int kSelectableTypeCount = 18;
// Mixed output peak below which a block with silent input counts as quiet (-140 dB).
constexpr float kRestLevel = 1.0e-7f;
// Quiet time before a slot rests, however short its effect's tail: longer than any pre-delay
// (the pedal reverb's reaches 0.8 s), first echo of a reverb tank or parameter ramp an effect
// that rests has in flight.
constexpr float kRestAfterSeconds = 1.0f;
// A tail longer than this counts as this long.
constexpr float kRestTailLimit = 120.0f;
const float kSilence[kEngineBlockSize] = {};

// The largest magnitude of both lines; NaNs are passed over, as the compare-and-keep loop of the
// ramped mix does, so the result does not depend on the order of the comparisons.
float peakOf(const float* left, const float* right) noexcept
{
#if defined(__SSE2__)
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    __m128 peak = _mm_setzero_ps();
    for (int i = 0; i < kEngineBlockSize; i += 4)
    {
        // maxps keeps its second operand when the first is not larger (or is a NaN).
        peak = _mm_max_ps(_mm_and_ps(_mm_loadu_ps(left + i), magnitude), peak);
        peak = _mm_max_ps(_mm_and_ps(_mm_loadu_ps(right + i), magnitude), peak);
    }
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, peak);
    float result = 0.0f;
    for (const float lane : lanes)
        if (lane > result)
            result = lane;
    return result;
#else
    float result = 0.0f;
    for (int i = 0; i < kEngineBlockSize; ++i)
    {
        const float a = std::fabs(left[i]);
        const float b = std::fabs(right[i]);
        if (a > result)
            result = a;
        if (b > result)
            result = b;
    }
    return result;
#endif
}

float toUnit(int value) noexcept
{
    if (value < 0)
        value = 0;
    else if (value > 127)
        value = 127;
    return static_cast<float>(value) / 127.0f;
}
}

cEfxBlock::cEfxBlock() = default;

cEfxBlock::~cEfxBlock()
{
    destroyAllEffects();
}

void cEfxBlock::destroyAllEffects() noexcept
{
    destroyEffect(m_effect, m_arenas[m_effectArena]);
    destroyEffect(m_nextEffect, m_arenas[1 - m_effectArena]);
    destroyEffect(m_retiredEffect, m_arenas[1 - m_effectArena]);
    for (cDspBufferArena& arena : m_arenas)
        arena.reset();
    m_effectArena = 0;
}

void cEfxBlock::destroyEffect(cEfx*& effect, cDspBufferArena& arena) noexcept
{
    if (effect == nullptr)
        return;
    effect->stop();
    cEfxType::destroy(effect, arena);
    effect = nullptr;
}

const cEfxBlock::EffectBytes& cEfxBlock::getEffectBytes()
{
    static std::mutex mutex;
    // A deque keeps every measured row where it is, so slots may hold on to theirs.
    static std::deque<EffectBytes> measured;
    const float rate = g_engineSampleRate;
    const std::lock_guard<std::mutex> lock(mutex);
    for (const EffectBytes& row : measured)
        if (row.rate == rate)
            return row;
    EffectBytes row;
    row.rate = rate;
    for (unsigned type = 0; type < cEfxType::kTypeCount; ++type)
    {
        // An arena without storage serves nothing (all goes to the heap) but counts the requests.
        cDspBufferArena counter;
        {
            const cDspBufferArena::Scope scope(&counter);
            cEfx* effect = cEfxType::create(type, counter);
            effect->init();
            cEfxType::destroy(effect, counter);
        }
        row.bytes[type] = counter.getRequested();
        row.largest = std::max(row.largest, row.bytes[type]);
        if (row.bytes[type] <= kSmallEffectLimit)
            row.small = std::max(row.small, row.bytes[type]);
    }
    measured.push_back(row);
    return measured.back();
}

std::size_t cEfxBlock::getLargestEffectBytes()
{
    return getEffectBytes().largest;
}

void cEfxBlock::stockArenas(int slots)
{
    cDspBufferArena::stock(getLargestEffectBytes(), 2 * slots);
}

std::size_t cEfxBlock::getArenaBytes() const
{
    return m_effectBytes != nullptr ? m_effectBytes->small : getEffectBytes().small;
}

cEfx* cEfxBlock::newEffect(int type)
{
    return cEfxType::create(static_cast<unsigned>(type), getBuildArena());
}

cEfx* cEfxBlock::buildEffect(int arenaIndex)
{
    m_buildArena = &m_arenas[arenaIndex];
    // A large effect borrows its room from the stock while it lives here.
    if (m_effectBytes != nullptr && m_type >= 0 && static_cast<unsigned>(m_type) < cEfxType::kTypeCount)
        m_buildArena->fit(m_effectBytes->bytes[m_type]);
    const cDspBufferArena::Scope scope(m_buildArena);
    cEfx* effect = newEffect(m_type);
    if (effect != nullptr)
        effect->init();
    return effect;
}

void cEfxBlock::setup()
{
    for (cDspFade* fade : { &m_inputFade, &m_wetFade, &m_dryFade })
    {
        fade->setTime(kFadeSeconds);
        fade->setStartValue(0.0f);
    }
    for (cDspFade* fade : { &m_outputFade, &m_sendFade })
    {
        fade->setTime(kLevelSeconds);
        fade->setStartValue(0.0f);
    }
    // The follower steps once per block.
    m_levelFollower.setSampleRate(m_wetFade.getSampleRate() / static_cast<float>(kEngineBlockSize));
    m_levelFollower.setTarget(1.0f);
    m_levelFollower.setTime(kLevelFollowerSeconds);
    m_levelFollower.jumpToTarget();
    destroyAllEffects();
    m_effectBytes = &getEffectBytes();
    const std::size_t bytes = getArenaBytes();
    for (cDspBufferArena& arena : m_arenas)
        if (arena.getCapacity() < bytes)
            arena.reserve(bytes);
    createEffect();
    updateSwitchFades();
    m_outputFade.setTarget(m_outputLevel);
    m_sendFade.setTarget(m_sendLevel);
}

void cEfxBlock::logEffectType() const
{
    cLog& log = cLog::getInstance();
    if (log.isEnabled(1) && m_effect != nullptr)
        log.log(1, "(BLOCK%d)EFX_TYPE[%d]-->\"%s\"", m_blockNumber, m_type, m_effect->getNameText());
}

void cEfxBlock::createEffect()
{
    destroyAllEffects();
    m_effect = buildEffect(m_effectArena);
    if (m_effect == nullptr)
        return;
    logEffectType();
    m_clearRequest = true;
    m_clearedWhileOff = true;
}

void cEfxBlock::prepareNextEffect()
{
    const int spare = 1 - m_effectArena;
    destroyEffect(m_retiredEffect, m_arenas[spare]);
    destroyEffect(m_nextEffect, m_arenas[spare]);
    m_arenas[spare].reset();
    m_nextEffect = buildEffect(spare);
}

void cEfxBlock::takeNextEffect() noexcept
{
    // Without a prepared effect the old one stays: silence from a missing effect would be worse.
    if (m_nextEffect == nullptr)
        return;
    m_retiredEffect = m_effect;
    m_effect = m_nextEffect;
    m_nextEffect = nullptr;
    m_effectArena = 1 - m_effectArena;
    logEffectType();
    m_clearRequest = true;
    m_clearedWhileOff = true;
}

void cEfxBlock::updateSwitchFades() noexcept
{
    if (m_underfloor)
    {
        m_wetFade.setTime(kUnderfloorSeconds);
        m_dryFade.setTime(kUnderfloorSeconds);
        m_wetFade.setTarget(0.0f);
        m_dryFade.setTarget(0.0f);
    }
    else if (m_switch && !m_pending)
    {
        m_inputFade.setTarget(1.0f);
        m_wetFade.setTarget(1.0f);
        m_dryFade.setTarget(0.0f);
    }
    else
    {
        m_inputFade.setTarget(0.0f);
        m_wetFade.setTarget(0.0f);
        m_dryFade.setTarget(1.0f);
    }
}

void cEfxBlock::cachePrm(int id, int value) noexcept
{
    // No effect has a parameter beyond the ids: it would ignore the value.
    if (id < 0 || id >= kPrmIdCount)
        return;
    int at = 0;
    while (at < m_cacheCount && m_cacheIds[at] != id)
        ++at;
    if (at == m_cacheCount)
        ++m_cacheCount;
    for (; at + 1 < m_cacheCount; ++at)
        m_cacheIds[at] = m_cacheIds[at + 1];
    m_cacheIds[m_cacheCount - 1] = static_cast<uint8_t>(id);
    m_cacheValues[id] = value;
}

void cEfxBlock::flushPrmCache() noexcept
{
    if (m_effect != nullptr)
    {
        for (int i = 0; i < m_cacheCount; ++i)
            m_effect->setPrm(m_cacheIds[i], m_cacheValues[m_cacheIds[i]]);
    }
    m_cacheCount = 0;
}

void cEfxBlock::settleIfIdle() noexcept
{
    // Settings that arrive before the first block (a module is added, then given its preset's
    // values) are where the slot starts: ramping to them would let the first note through at
    // the defaults, into the reverb at the default send.
    if (!m_idle)
        return;
    for (cDspFade* fade : { &m_inputFade, &m_wetFade, &m_dryFade, &m_outputFade, &m_sendFade })
    {
        fade->setStartValueToTarget();
        fade->reset();
    }
}

void cEfxBlock::setType(int type) noexcept
{
    if (type == m_type)
        return;
    wake();
    m_type = type;
    if (m_idle)
    {
        createEffect();
        return;
    }
    m_pending = true;
    m_cacheCount = 0;
    prepareNextEffect();
    if (m_underfloor)
    {
        m_wetFade.setTime(kUnderfloorSeconds);
        m_dryFade.setTime(kUnderfloorSeconds);
        m_wetFade.setTarget(0.0f);
        m_dryFade.setTarget(0.0f);
    }
    else
    {
        m_inputFade.setTarget(0.0f);
        m_wetFade.setTarget(0.0f);
        m_dryFade.setTarget(1.0f);
    }
}

void cEfxBlock::setSwitch(bool on) noexcept
{
    if (on == m_switch)
        return;
    m_switch = on;
    if (!on)
        m_clearedWhileOff = false;
    wake();
    cLog::getInstance().log(1, "(BLOCK%d)EFX_SWITCH-->%s", m_blockNumber, on ? "ON" : "OFF");
    updateSwitchFades();
    settleIfIdle();
}

void cEfxBlock::setOutputLevel(float x) noexcept
{
    m_outputLevel = x * x;
    wake();
    m_outputFade.setTarget(m_outputLevel);
    m_sendFade.setTarget(m_sendLevel);
    settleIfIdle();
}

void cEfxBlock::setReverbSendLevel(float x) noexcept
{
    m_sendLevel = x * x * 0.5f;
    wake();
    m_outputFade.setTarget(m_outputLevel);
    m_sendFade.setTarget(m_sendLevel);
    settleIfIdle();
}

void cEfxBlock::setPrm(int id, int value) noexcept
{
    destroyEffect(m_retiredEffect, m_arenas[1 - m_effectArena]);
    wake();
    if (m_pending)
    {
        cachePrm(id, value);
        return;
    }
    if (m_effect != nullptr)
        m_effect->setPrm(id, value);
}

void cEfxBlock::setModulePrm(int offset, int value) noexcept
{
    switch (offset)
    {
    case 0:
        setType(value >= 0 && value < kSelectableTypeCount ? value : 0);
        return;
    case 1:
        setSwitch(value >= 1);
        return;
    case 2:
        setOutputLevel(toUnit(value));
        return;
    case 3:
        setReverbSendLevel(toUnit(value));
        return;
    default:
        break;
    }
    if (offset >= 100 && offset <= 199)
        setPrm(offset - 100, value);
}

float cEfxBlock::getTailTime() const noexcept
{
    if (m_effect == nullptr || !m_switch)
        return 0.0f;
    return m_effect->getTailTime();
}

std::string cEfxBlock::getEffectName() const
{
    if (m_effect == nullptr)
        return "NULL";
    return m_effect->getName();
}

void cEfxBlock::reset() noexcept
{
    destroyEffect(m_retiredEffect, m_arenas[1 - m_effectArena]);
    wake();
    m_level = 1.0f;
    cDspFade* fades[] = { &m_inputFade, &m_wetFade, &m_dryFade, &m_outputFade, &m_sendFade };
    for (cDspFade* fade : fades)
    {
        if (m_idle)
            fade->setStartValueToTarget();
        fade->reset();
    }
    m_levelFollower.jumpToTarget();
    if (m_effect != nullptr)
        m_clearRequest = true;
}

void cEfxBlock::clearTail() noexcept
{
    wake();
    if (m_effect != nullptr)
        m_clearRequest = true;
}

void cEfxBlock::fadeOut() noexcept
{
    m_levelWatch = true;
    if (!m_underfloor)
        startFinalFade();
}

void cEfxBlock::process(cBlockBuffer* const* inputs, cBlockBuffer* const* outputs, float* inputPeak) noexcept
{
    if (m_effect == nullptr)
        return;
    m_idle = false;

    if (m_pending && m_wetFade.getValue() < kSilentRamp)
    {
        m_pending = false;
        takeNextEffect();
        updateSwitchFades();
        flushPrmCache();
    }
    if (m_clearRequest)
    {
        m_effect->clear();
        m_clearRequest = false;
    }

    const float* in[2] = { kSilence, kSilence };
    for (int c = 0; c < 2; ++c)
    {
        if (inputs == nullptr || inputs[c] == nullptr)
            continue;
        if (const float* data = inputs[c]->takeData())
            in[c] = data;
    }

    // No input line was written: a resting slot stays at rest. What it would write is silence
    // (below hearing), so it writes nothing; an overwriting slot leaves its outputs unfilled,
    // which the next reader takes as silence.
    const bool silentInput = in[0] == kSilence && in[1] == kSilence;
    if (!silentInput)
        wake();
    else if (m_resting)
    {
        if (m_outputMode != 0 && outputs != nullptr)
            for (int k = 0; k < 3; ++k)
                if (outputs[k] != nullptr)
                    outputs[k]->setFilled(false);
        followLevel(0.0f);
        return;
    }

    float peakIn = 0.0f;
    bool identity = m_steadyPaths && mixesInputUnchanged(outputs != nullptr && outputs[2] != nullptr);
    if (identity)
    {
        // Only a finite input: an infinite sample times the shut dry gain is a NaN in the full mix.
        peakIn = measurePeak(in, inputPeak);
        identity = peakIn <= std::numeric_limits<float>::max();
    }

    float* const wetLeft = m_scratch[2];
    float* const wetRight = m_scratch[3];
    if (!identity)
    {
        float* const scratchInLeft = m_scratch[0];
        float* const scratchInRight = m_scratch[1];
        if (m_effect->wantsInputFade())
        {
            if (m_steadyPaths && m_inputFade.isSteady())
            {
                const float g = m_inputFade.getValue();
                for (int i = 0; i < kEngineBlockSize; ++i)
                {
                    scratchInLeft[i] = in[0][i] * g;
                    scratchInRight[i] = in[1][i] * g;
                }
            }
            else
            {
                for (int i = 0; i < kEngineBlockSize; ++i)
                {
                    const float g = m_inputFade.tick();
                    scratchInLeft[i] = in[0][i] * g;
                    scratchInRight[i] = in[1][i] * g;
                }
            }
            m_effect->process(scratchInLeft, scratchInRight, wetLeft, wetRight, kEngineBlockSize);
        }
        else
        {
            m_effect->process(in[0], in[1], wetLeft, wetRight, kEngineBlockSize);
        }
    }

    // A send held at +0 sends only zeros (the sum of a finite mix times +0): its line is left
    // unwritten, which its reader takes as the same silence, and is not cleared for nothing.
    const float sendGain = m_sendFade.getValue();
    const bool sendShut = m_sendFade.isSteady() && sendGain == 0.0f && !std::signbit(sendGain);
    float* out[3] = { nullptr, nullptr, nullptr };
    for (int k = 0; k < 3; ++k)
    {
        cBlockBuffer* buffer = outputs != nullptr ? outputs[k] : nullptr;
        if (buffer == nullptr)
            continue;
        if (k == 2 && sendShut)
        {
            if (m_outputMode != 0)
                buffer->setFilled(false);
            continue;
        }
        if (m_outputMode == 0)
        {
            out[k] = buffer->beginWrite();
        }
        else
        {
            out[k] = buffer->getData();
            buffer->setFilled(true);
        }
    }
    const bool add = m_outputMode == 0;
    const bool hasSend = out[2] != nullptr;

    float peak = peakIn;
    if (identity)
        writeMix(in[0], in[1], out, add);
    else if (m_steadyPaths && m_wetFade.isSteady() && m_dryFade.isSteady() && m_outputFade.isSteady()
             && (!hasSend || m_sendFade.isSteady()))
        peak = mixSettled(in, wetLeft, wetRight, out, add);
    else
        peak = mixRamped(in, wetLeft, wetRight, out, add);

    // An infinite or NaN sample would leave the follower NaN for good, and the slot would never
    // find its input gone quiet and finish: it counts as a very loud one instead.
    if (!(peak <= kPeakCeiling))
        peak = kPeakCeiling;

    countQuiet(silentInput, peak, hasSend);
    followLevel(peak);

    // A switched-off effect is emptied once its output has faded out: switched on again it starts
    // from silence instead of bringing back the echoes it held.
    if (!m_switch && !m_pending && !m_clearedWhileOff && m_wetFade.getTarget() == 0.0f && m_wetFade.isSettled())
    {
        m_clearRequest = true;
        m_clearedWhileOff = true;
    }
}

float cEfxBlock::measurePeak(const float* const* in, float* known) noexcept
{
    if (known != nullptr && *known >= 0.0f)
        return *known;
    const float peak = peakOf(in[0], in[1]);
    if (known != nullptr)
        *known = peak;
    return peak;
}

bool cEfxBlock::passOn(cBlockBuffer* const* inputs, float* inputPeak) noexcept
{
    // Exactly the blocks whose mix is the input times a unit output gain: the outputs would
    // hold the input's very bits.
    if (m_effect == nullptr || m_outputMode == 0 || !m_steadyPaths || m_pending || m_clearRequest ||
        !mixesInputUnchanged(false) || !m_outputFade.isSteady() || m_outputFade.getValue() != 1.0f)
        return false;
    const float* in[2] = { kSilence, kSilence };
    for (int c = 0; c < 2; ++c)
        if (inputs != nullptr && inputs[c] != nullptr && inputs[c]->isFilled())
            in[c] = inputs[c]->getData();
    const bool silentInput = in[0] == kSilence && in[1] == kSilence;
    float peak = 0.0f;
    if (!silentInput)
    {
        peak = measurePeak(in, inputPeak);
        // Not a finite input: the full mix decides what it becomes.
        if (!(peak <= std::numeric_limits<float>::max()))
            return false;
    }
    m_idle = false;
    if (!silentInput)
        wake();
    else if (m_resting)
    {
        followLevel(0.0f);
        return true;
    }
    countQuiet(silentInput, peak, false);
    followLevel(peak);
    return true;
}

void cEfxBlock::countQuiet(bool silentInput, float peak, bool hasSend) noexcept
{
    if (silentInput && peak < kRestLevel && mayRest(hasSend))
    {
        float tail = m_effect->getTailTime();
        tail = tail > kRestAfterSeconds ? (tail < kRestTailLimit ? tail : kRestTailLimit) : kRestAfterSeconds;
        const float blocks = tail * m_wetFade.getSampleRate() / static_cast<float>(kEngineBlockSize);
        if (++m_quietBlocks > static_cast<int>(blocks))
            m_resting = true;
    }
    else
    {
        m_quietBlocks = 0;
    }
}

bool cEfxBlock::mayRest(bool hasSend) const noexcept
{
    // A slot without a send never steps its send ramp.
    return m_steadyPaths && !m_pending && !m_clearRequest && m_effect->restsOnSilence() && m_inputFade.isSteady() &&
           m_wetFade.isSteady() && m_dryFade.isSteady() && m_outputFade.isSteady() &&
           (!hasSend || m_sendFade.isSteady());
}

void cEfxBlock::followLevel(float peak) noexcept
{
    m_level = m_levelFollower.process(peak);

    if (!m_levelWatch)
        return;
    if (m_underfloor)
    {
        if (!m_terminate && m_wetFade.getValue() < kSilentRamp && m_dryFade.getValue() < kSilentRamp)
        {
            cLog::getInstance().log(1, "xxxxxxxxxxxxxxxxxxxxxxxx m_terminate = true");
            m_terminate = true;
        }
    }
    else if (m_level < kLevelFloor)
    {
        startFinalFade();
    }
}

void cEfxBlock::startFinalFade() noexcept
{
    cLog::getInstance().log(1, "xxxxxxxxxxxxxxxxxxxxxxxx m_underfloor = true");
    m_underfloor = true;
    // The final fade has to run to its end for the owner to finish.
    wake();
    m_wetFade.setTime(kUnderfloorSeconds);
    m_dryFade.setTime(kUnderfloorSeconds);
    m_wetFade.setTarget(0.0f);
    m_dryFade.setTarget(0.0f);
}

float cEfxBlock::mixRamped(const float* const* in, const float* wetLeft, const float* wetRight, float* const* out,
                          bool add) noexcept
{
    const bool hasSend = out[2] != nullptr;
    float peak = 0.0f;
    for (int i = 0; i < kEngineBlockSize; ++i)
    {
        const float w = m_wetFade.tick();
        const float d = m_dryFade.tick();
        const float mixLeft = in[0][i] * d + wetLeft[i] * w;
        const float mixRight = in[1][i] * d + wetRight[i] * w;
        const float o = m_outputFade.tick();
        const float left = o * mixLeft;
        const float right = o * mixRight;
        if (out[0] != nullptr)
            out[0][i] = add ? out[0][i] + left : left;
        if (out[1] != nullptr)
            out[1][i] = add ? out[1][i] + right : right;
        if (hasSend)
        {
            const float send = m_sendFade.tick() * (mixLeft + mixRight);
            out[2][i] = add ? out[2][i] + send : send;
        }
        const float a = std::fabs(mixLeft);
        const float b = std::fabs(mixRight);
        if (a > peak)
            peak = a;
        if (b > peak)
            peak = b;
    }

    return peak;
}

// The fades are steady, so every tick would return the value they hold: the same sums as
// mixRamped with the gains taken as constants, one line at a time so each loop vectorises.
float cEfxBlock::mixSettled(const float* const* in, float* wetLeft, float* wetRight, float* const* out,
                            bool add) noexcept
{
    const float w = m_wetFade.getValue();
    const float d = m_dryFade.getValue();
    // The mix replaces the wet signal in place; the outputs are written only after it, so an
    // output that shares storage with an input still reads the input first.
    float* const mixLeft = wetLeft;
    float* const mixRight = wetRight;
    const float* const inLeft = in[0];
    const float* const inRight = in[1];
#pragma GCC ivdep
    for (int i = 0; i < kEngineBlockSize; ++i)
        mixLeft[i] = inLeft[i] * d + wetLeft[i] * w;
#pragma GCC ivdep
    for (int i = 0; i < kEngineBlockSize; ++i)
        mixRight[i] = inRight[i] * d + wetRight[i] * w;
    writeMix(mixLeft, mixRight, out, add);
    return peakOf(mixLeft, mixRight);
}

void cEfxBlock::writeMix(const float* mixLeft, const float* mixRight, float* const* out, bool add) noexcept
{
    // Each sample reads and writes only its own index, and a block shares storage with another
    // whole or not at all: the loops may run in vectors whatever aliases what, which the
    // compiler cannot see for itself (it left them one sample at a time).
    const float o = m_outputFade.getValue();
    const float* const mix[2] = { mixLeft, mixRight };
    for (int c = 0; c < 2; ++c)
    {
        float* const dst = out[c];
        if (dst == nullptr)
            continue;
        const float* const src = mix[c];
        if (add)
        {
#pragma GCC ivdep
            for (int i = 0; i < kEngineBlockSize; ++i)
                dst[i] = dst[i] + o * src[i];
        }
        else
        {
#pragma GCC ivdep
            for (int i = 0; i < kEngineBlockSize; ++i)
                dst[i] = o * src[i];
        }
    }
    if (float* const send = out[2])
    {
        const float s = m_sendFade.getValue();
        if (add)
        {
#pragma GCC ivdep
            for (int i = 0; i < kEngineBlockSize; ++i)
                send[i] = send[i] + s * (mixLeft[i] + mixRight[i]);
        }
        else
        {
#pragma GCC ivdep
            for (int i = 0; i < kEngineBlockSize; ++i)
                send[i] = s * (mixLeft[i] + mixRight[i]);
        }
    }
}

bool cEfxBlock::mixesInputUnchanged(bool hasSend) const noexcept
{
    // in * 1 is the input and in * (+0) + in is the input again for every finite sample (a -0
    // dry gain would turn a -0 sample into +0).
    const float dry = m_dryFade.getValue();
    return m_effect->isPassThrough()
           && (!m_effect->wantsInputFade() || (m_inputFade.isSteady() && m_inputFade.getValue() == 1.0f))
           && m_wetFade.isSteady() && m_wetFade.getValue() == 1.0f && m_dryFade.isSteady() && dry == 0.0f
           && !std::signbit(dry) && m_outputFade.isSteady() && (!hasSend || m_sendFade.isSteady());
}
