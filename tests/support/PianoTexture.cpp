/*
 * Plays a fixed two-hand piano texture, one 64-frame block per call, with every event chosen from
 * the block index alone, so the same block numbers always replay the same notes and pedal moves.
 * The sustain pedal runs on a 1500-block cycle, the bass steps every 6 blocks, and chords and
 * melody notes follow a 48-block cycle. threadCpuSeconds reads the calling thread's CPU clock for
 * timing the benchmarks.
 */
#include "support/PianoTexture.h"

#include <ctime>

#include "support/EngineHarness.h"

namespace pianotexture
{
void playBlock(harness::EngineHarness& h, long block, bool halfPedalFirst)
{
    static const int kBass[] = { 36, 43, 48, 52, 55, 60, 55, 52 };
    static const int kChords[][4] = { { 60, 64, 67, 72 }, { 62, 65, 69, 74 }, { 64, 67, 71, 76 }, { 65, 69, 72, 77 } };
    // 1500 blocks × 64 frames = 96000 frames, which is 2 s at 48 kHz.
    const long pedalPeriod = 1500; // blocks, 2 s
    const long phase = block % pedalPeriod;
    if (phase == 0)
        h.controlChange(0, 64, halfPedalFirst ? 40 : 127);
    if (halfPedalFirst && phase == 30)
        h.controlChange(0, 64, 127);
    // The pedal is lifted 20 blocks before the cycle ends and pressed again at the next phase 0,
    // so notes held under it die during those 20 blocks.
    if (phase == pedalPeriod - 20)
        h.controlChange(0, 64, 0);
    if (block % 6 == 0)
    {
        const int step = static_cast<int>(block / 6);
        // The note goes an octave up on every second round of 8 steps, and velocity cycles through
        // 60..99. At step 8 this plays 36+12 = 48 and releases kBass[7] = 52, the note from step
        // 7.
        h.noteOn(0, kBass[step % 8] + 12 * ((step / 8) % 2), 60 + step % 40);
        h.noteOff(0, kBass[(step + 7) % 8] + 12 * (((step - 1) / 8) % 2));
    }
    if (block % 48 == 0)
    {
        // The four chords take turns, an octave above the table, with velocities 70, 80, 90 and
        // 100.
        const int* chord = kChords[(block / 48) % 4];
        for (int i = 0; i < 4; ++i)
            h.noteOn(0, chord[i] + 12, 70 + i * 10);
    }
    // The chord is released at block 40 of its 48-block cycle, before the next chord starts at 48.
    if (block % 48 == 40)
    {
        const int* chord = kChords[(block / 48) % 4];
        for (int i = 0; i < 4; ++i)
            h.noteOff(0, chord[i] + 12);
    }
    if (block % 48 == 24)
        h.noteOn(0, 84 + static_cast<int>((block / 48) % 7), 90);
    if (block % 48 == 47)
        h.noteOff(0, 84 + static_cast<int>((block / 48) % 7));
}

double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}
}
