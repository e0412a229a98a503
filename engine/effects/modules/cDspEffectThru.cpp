/*
 * Adds each of the two incoming line blocks onto the matching output block. Both connectLines and
 * reset hand off to the base's own-line-pair helpers.
 */
#include "effects/modules/cDspEffectThru.h"

#include "core/runtime/EngineConfig.h"
#include "core/mixer/cBlockBuffer.h"

cDspEffectThru::cDspEffectThru()
{
    setName("Thru");
}

void cDspEffectThru::connectLines() noexcept
{
    connectOwnLinePair();
}

void cDspEffectThru::reset() noexcept
{
    clearOwnLinePair();
}

void cDspEffectThru::render(cBlockBuffer** inputs, cBlockBuffer** outputs) noexcept
{
    // Both inputs are taken before any output is written. A missing input leaves its pointer null,
    // so its output gets nothing added.
    const float* in[2] = { nullptr, nullptr };
    for (int c = 0; c < 2; ++c)
    {
        if (inputs[c] != nullptr)
            in[c] = inputs[c]->takeData();
    }
    for (int c = 0; c < 2; ++c)
    {
        if (outputs[c] == nullptr)
            continue;
        float* out = outputs[c]->beginWrite();
        if (in[c] == nullptr)
            continue;
        // The input is added, not copied, so whatever the output block already holds stays beneath
        // it.
        for (int i = 0; i < kEngineBlockSize; ++i)
            out[i] += in[c][i];
    }
}
