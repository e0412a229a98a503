#pragma once

#include <benchmark/benchmark.h>

#include "core/mixer/cBlockBuffer.h"
#include "core/mixer/cDspBusLine.h"
#include "core/mixer/cDspMixerBuffer.h"
#include "core/mixer/cDspMixerLine.h"
#include "effects/modules/cDspEffectEfxArray.h"

// An instrument's three-slot effect chain on a mixer of its own (main left, main right and the
// send on lines 0 to 2), run block by block as the block processor runs it. Built at the engine
// rate of the moment; the caller resets the module where its set-up wants it.
struct EfxChainRig
{
    cDspMixerBuffer mixer;
    cDspMixerLine lines;
    cDspEffectEfxArray module;

    EfxChainRig()
    {
        for (int line = 0; line < 3; ++line)
            lines.allocate();
        module.setMixerBuffer(&mixer);
        module.setMixerLine(&lines);
        module.setOutputLine(cDspBusLine(0, 1, 2));
        module.connectLines();
    }

    // The first voice line of a channel (0 left, 1 right), to write a block of input into.
    cBlockBuffer& voiceLine(int channel) { return *mixer.getThreadLine(module.getVoiceLine(0)[channel], 0); }

    // One block through the chain; its outputs are dropped.
    void process()
    {
        benchmark::DoNotOptimize(module.process(0));
        for (int line = 0; line < 3; ++line)
            mixer.clearLine(line);
    }
};
