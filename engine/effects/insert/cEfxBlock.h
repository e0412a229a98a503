#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/runtime/EngineConfig.h"
#include "effects/insert/cEfxType.h"
#include "instruments/dsp/cDspBufferArena.h"
#include "instruments/dsp/cDspFade.h"
#include "instruments/dsp/cDspInterpolator.h"

class cBlockBuffer;
class cEfx;

// One insert-effect slot: runs its effect on a stereo block and mixes the wet output with the
// dry input onto two main outputs and an optional reverb-send output. Switching and type
// changes are crossfaded; a type change fades the old effect out before the new one takes
// over, and parameters meant for the new effect wait until then, each with the last value it was
// given. Once its owner asks it to finish, the slot fades itself out: after its output has decayed
// (startLevelWatch), or at once, whatever its effect still rings (fadeOut).
class cEfxBlock
{
public:
    // Parameter ids an effect may have (the module's offsets 100 to 199); the waiting values hold
    // one entry per id, so any number of changes during a type change fits.
    static constexpr int kPrmIdCount = 100;
    // Value below which a faded ramp counts as silent.
    static constexpr float kSilentRamp = 0.005f;
    // Smoothed level (-96 dB) below which a finishing slot starts its final fade.
    static constexpr float kLevelFloor = 1.5849e-5f;

    cEfxBlock();
    virtual ~cEfxBlock();

    cEfxBlock(const cEfxBlock&) = delete;
    cEfxBlock& operator=(const cEfxBlock&) = delete;

    // Effects needing up to this many bytes live in the slot's own storage; larger ones (the
    // reverbs, delays and wide choruses) borrow a block from the process-wide stock while they
    // are in the slot.
    static constexpr std::size_t kSmallEffectLimit = 64 * 1024;

    // Called once by the owning module's constructor. Reserves the slot's own effect memory, so
    // later type changes build and drop effects without touching the heap (large effects take
    // stocked storage).
    void setup();

    void setBlockNumber(int number) noexcept { m_blockNumber = number; }
    // 0: add into the outputs; 1: overwrite them.
    void setOutputMode(int mode) noexcept { m_outputMode = mode; }
    void setType(int type) noexcept;
    int getType() const noexcept { return m_type; }
    void setSwitch(bool on) noexcept;
    bool getSwitch() const noexcept { return m_switch; }
    // x from 0 to 1; the gain is x squared.
    void setOutputLevel(float x) noexcept;
    // x from 0 to 1; the gain is half of x squared.
    void setReverbSendLevel(float x) noexcept;
    float getOutputLevel() const noexcept { return m_outputLevel; }
    float getSendLevel() const noexcept { return m_sendLevel; }
    void setPrm(int id, int value) noexcept;

    // The module parameter layout of one slot, relative to the slot's first id: 0 type (0 to 17,
    // anything else selects 0), 1 switch, 2 output level, 3 reverb-send level (values 0 to 127),
    // 100 to 199 the effect's parameters 0 to 99. Other offsets are ignored.
    void setModulePrm(int offset, int value) noexcept;

    float getTailTime() const noexcept;
    std::string getEffectName() const;

    void reset() noexcept;
    // Empties the effect (its delay lines, its tank) at the start of the next block, leaving the
    // settings and the gains as they are.
    void clearTail() noexcept;
    void startLevelWatch() noexcept { m_levelWatch = true; }
    // The owner lets the slot go: whatever its effect still rings fades out now over the final
    // fade (0.3 s), after which the slot reports itself terminated.
    void fadeOut() noexcept;
    bool isTerminated() const noexcept { return m_terminate; }
    bool isTypeChangePending() const noexcept { return m_pending; }
    // Parameters waiting for the new effect of a type change: one per id.
    int getCachedPrmCount() const noexcept { return m_cacheCount; }
    float getLevel() const noexcept { return m_level; }
    // Resting: the input has been silent and the output below hearing for longer than the
    // effect's tail, so neither the effect nor the mix runs until input or a setting comes.
    bool isResting() const noexcept { return m_resting; }
    // Bytes the slot holds for its effects: room for two, the running one and the next.
    std::size_t getReservedBytes() const noexcept
    {
        return m_arenas[0].getCapacity() + m_arenas[1].getCapacity();
    }

    // Bytes each effect type asks for when built and initialised at one engine rate.
    struct EffectBytes
    {
        float rate = 0.0f;
        std::size_t bytes[cEfxType::kTypeCount] = {};
        std::size_t largest = 0;
        // The largest of the types within kSmallEffectLimit.
        std::size_t small = 0;
    };
    // Measured once per rate (the engine's current one) and kept.
    static const EffectBytes& getEffectBytes();
    static std::size_t getLargestEffectBytes();
    // Measures the largest effect at the engine's current rate and stocks written storage for
    // `slots` slots (two arenas each), so slots built on the audio thread later take it without
    // a heap call or a page fault. Not for the audio thread.
    static void stockArenas(int slots);

    // On by default: blocks whose gains are steady take the constant-gain loops (and skip a
    // pass-through effect). Off, every block steps its gains per sample; tests compare the two.
    void setSteadyPaths(bool on) noexcept { m_steadyPaths = on; }

    // One block: inputs[0..1] are read (and consumed), outputs[0..1] receive the main mix and
    // outputs[2], when not null, the reverb send.
    // `inputPeak`, when not null, carries the peak of these inputs between the slots of a chain
    // that read the same block: below 0 it is not yet known, and the first slot that measures it
    // leaves it there for the next.
    void process(cBlockBuffer* const* inputs, cBlockBuffer* const* outputs, float* inputPeak = nullptr) noexcept;
    // For an overwriting slot in a chain: when this block would copy its input to its outputs
    // bit for bit (a pass-through effect, unit gains, a finite input), keeps the slot's level
    // and rest as process would, copies nothing and leaves the input unread, and returns true:
    // the next slot then reads the input itself. Otherwise does nothing and returns false.
    bool passOn(cBlockBuffer* const* inputs, float* inputPeak = nullptr) noexcept;

protected:
    // Builds a constructed, uninitialised effect of a type; the slot owns it. The default builds
    // it in the arena at hand (getBuildArena); one built elsewhere with new is deleted.
    virtual cEfx* newEffect(int type);
    cDspBufferArena& getBuildArena() noexcept { return *m_buildArena; }
    // Room reserved for each of the two effects (setup); an effect that does not fit borrows
    // from the stock, or failing that goes to the heap.
    virtual std::size_t getArenaBytes() const;

private:
    void createEffect();
    // The output mix of one block, returning the larger peak of the two mixed lines: with the
    // fades stepping per sample, or with all of them settled.
    float mixRamped(const float* const* in, const float* wetLeft, const float* wetRight, float* const* out,
                    bool add) noexcept;
    // The peak of both input lines, taken from `known` when a slot before measured the same block.
    static float measurePeak(const float* const* in, float* known) noexcept;
    float mixSettled(const float* const* in, float* wetLeft, float* wetRight, float* const* out, bool add) noexcept;
    // Writes the mixed lines through the steady output and send gains.
    void writeMix(const float* mixLeft, const float* mixRight, float* const* out, bool add) noexcept;
    // A pass-through effect with steady unit input and wet gains and a shut dry path: the mix
    // equals the input, so neither the effect nor the mix needs to run.
    bool mixesInputUnchanged(bool hasSend) const noexcept;
    void updateSwitchFades() noexcept;
    // Before the first block every ramp starts at its target.
    void settleIfIdle() noexcept;
    // The smoothed output level, and the final fade of a finishing slot.
    void followLevel(float peak) noexcept;
    void startFinalFade() noexcept;
    // Whether the slot may rest once it has been quiet long enough: an effect that rests on
    // silence, and no ramp or change under way that resting would hold up.
    bool mayRest(bool hasSend) const noexcept;
    // Counts a quiet block towards resting, or starts the count again.
    void countQuiet(bool silentInput, float peak, bool hasSend) noexcept;
    // Any setting may start a ramp or change the effect's tail: the slot runs again, and rests
    // only once it has been quiet for a whole window after it.
    void wake() noexcept
    {
        m_quietBlocks = 0;
        m_resting = false;
    }
    // Keeps a value for the new effect: the id's earlier waiting value goes, and the id moves
    // to the end of the order in which the values are handed on.
    void cachePrm(int id, int value) noexcept;
    void flushPrmCache() noexcept;
    void prepareNextEffect();
    void takeNextEffect() noexcept;
    void logEffectType() const;
    cEfx* buildEffect(int arenaIndex);
    static void destroyEffect(cEfx*& effect, cDspBufferArena& arena) noexcept;
    void destroyAllEffects() noexcept;

    int m_blockNumber = 0;
    int m_outputMode = 0;
    int m_type = 0;
    cEfx* m_effect = nullptr;
    // A type change builds the new effect when it is asked for, so the block that completes the
    // change only swaps pointers; the old effect is parked and ended at the next control call.
    cEfx* m_nextEffect = nullptr;
    cEfx* m_retiredEffect = nullptr;
    // The current effect lives in m_arenas[m_effectArena]; the next and the retired one in the
    // other arena, which a type change resets once both are gone.
    cDspBufferArena m_arenas[2];
    int m_effectArena = 0;
    cDspBufferArena* m_buildArena = &m_arenas[0];
    const EffectBytes* m_effectBytes = nullptr;
    bool m_switch = true;
    bool m_idle = true;
    bool m_pending = false;
    cDspFade m_inputFade;
    cDspFade m_wetFade;
    cDspFade m_dryFade;
    cDspFade m_outputFade;
    cDspFade m_sendFade;
    cDspInterpolator m_levelFollower;
    float m_level = 1.0f;
    float m_outputLevel = 1.0f;
    float m_sendLevel = 0.0f;
    int m_cacheCount = 0;
    bool m_levelWatch = false;
    bool m_terminate = false;
    bool m_underfloor = false;
    bool m_clearRequest = false;
    // The effect was emptied since the switch last went off (or was built since).
    bool m_clearedWhileOff = false;
    bool m_steadyPaths = true;
    bool m_resting = false;
    int m_quietBlocks = 0;
    // The waiting ids in the order of their last change, and each id's value.
    uint8_t m_cacheIds[kPrmIdCount] = {};
    int m_cacheValues[kPrmIdCount] = {};
    float m_scratch[4][kEngineBlockSize] = {};
};
