#pragma once

namespace harness
{
class EngineHarness;
}

// A texture two hands play on a piano, one 64-frame block at a time, for the benchmarks: a
// left-hand arpeggio (a note every 6 blocks), a right-hand chord of four notes every 48 blocks
// with a melody note between, and the sustain pedal lifted and pressed again every 2 s, so
// released notes pile up under the pedal and then die together.
namespace pianotexture
{
// halfPedalFirst: the pedal goes to half depth first and all the way down 30 blocks later.
void playBlock(harness::EngineHarness& h, long block, bool halfPedalFirst = false);

// CPU time of the calling thread, so figures on a busy machine leave out time spent waiting.
double threadCpuSeconds();
}
