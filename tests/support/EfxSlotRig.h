#pragma once

// One insert-effect slot built at a chosen sample rate and driven block by block with a
// generated stereo input: what the effect-type tests and benchmarks share.
#include <functional>
#include <memory>
#include <vector>

#include "core/mixer/cBlockBuffer.h"
#include "effects/insert/cEfxBlock.h"

namespace efxrig
{
struct Stereo
{
    std::vector<float> left;
    std::vector<float> right;
};

// Input sample of one channel (0 left, 1 right) at a frame.
using Source = std::function<float(int channel, long frame)>;

Source sine(double frequency, double rate, double amplitude = 0.5, bool leftOnly = false);
// Unit impulse at a frame, on the left only or on both channels.
Source impulse(long at, bool leftOnly = false);
Source silence();
// A square wave of the given amplitude (constant magnitude, for level detectors).
Source square(double frequency, double rate, double amplitude);

class EfxSlotRig
{
public:
    // The slot and its effect read the engine rate when built; the rig restores it afterwards.
    // Every parameter of the type starts at its default.
    explicit EfxSlotRig(int type, float rate = 48000.0f);
    ~EfxSlotRig();

    EfxSlotRig(const EfxSlotRig&) = delete;
    EfxSlotRig& operator=(const EfxSlotRig&) = delete;

    // Reaches the effect at once before the first block; afterwards as the engine delivers it.
    void set(int id, int value) { m_slot->setPrm(id, value); }
    cEfxBlock& slot() { return *m_slot; }
    float rate() const { return m_rate; }
    long frame() const { return m_frame; }

    // Renders at least `frames` frames (whole blocks) of the source; frames count on from
    // earlier calls.
    Stereo run(const Source& source, long frames);
    void runInto(const Source& source, long frames, Stereo& out);
    // Seconds to whole frames at the rig's rate.
    long frames(double seconds) const { return static_cast<long>(seconds * m_rate); }

private:
    float m_rate;
    float m_savedRate;
    std::unique_ptr<cEfxBlock> m_slot;
    cBlockBuffer m_in[2];
    cBlockBuffer m_out[2];
    long m_frame = 0;
};

// Output RMS over input RMS of the left channel in dB, measured over the last `window` frames of
// a steady sine at that frequency; `settle` seconds are rendered first.
double gainDb(EfxSlotRig& rig, double frequency, double settle = 0.3, double window = 0.2);
}

namespace efxrig
{
// The rate (Hz) at which a signal's level rises and falls: the repetition rate of its 5 ms
// RMS envelope. The signal should hold at least two periods.
double modulationHz(const std::vector<float>& signal, double rate);
// Largest over smallest 5 ms RMS of a signal, in dB.
double modulationDepthDb(const std::vector<float>& signal, double rate);
}
