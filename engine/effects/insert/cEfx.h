#pragma once

#include <string>

// The insert-effect interface: a stereo processor of engine blocks with integer parameters
// addressed by a small id. An effect slot owns one and knows nothing of its internals.
class cEfx
{
public:
    cEfx();
    virtual ~cEfx();

    cEfx(const cEfx&) = delete;
    cEfx& operator=(const cEfx&) = delete;

    // Whether the slot applies its input ramp before process.
    virtual bool wantsInputFade() const noexcept { return true; }
    // Whether process copies its input unchanged and keeps no state, so a slot may skip it.
    virtual bool isPassThrough() const noexcept { return false; }
    // Called once right after creation: allocates buffers and sets the initial state.
    virtual void init() = 0;
    // Clears the signal state (delay lines, filter memories, ramps back to their start).
    virtual void clear() noexcept = 0;
    // Called just before deletion.
    virtual void stop() noexcept = 0;
    // Reads count samples of both inputs and overwrites count samples of both outputs.
    virtual void process(const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                         int count) noexcept = 0;
    // Sets one parameter; the value is clamped to its range and unknown ids are ignored.
    virtual void setPrm(int id, int value) noexcept = 0;
    // Seconds the effect keeps sounding after its input stops.
    virtual float getTailTime() const noexcept { return 0.0f; }
    // Whether, once its input has been silent and its output below hearing for a while, the
    // effect may be left unprocessed and still sound the same when input comes back: nothing in
    // it moves on by itself (no LFO, no envelope follower). Modulated effects keep running, so
    // their phase stays where the listener expects it.
    virtual bool restsOnSilence() const noexcept { return isPassThrough(); }

    // The name is kept by pointer (a literal), so building an effect allocates nothing for it.
    void setName(const char* name) noexcept;
    std::string getName() const { return m_name; }
    const char* getNameText() const noexcept { return m_name; }

private:
    const char* m_name;
};
