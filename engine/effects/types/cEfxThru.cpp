/*
 * Copies each input channel to its output unchanged.
 */
#include "effects/types/cEfxThru.h"

#include <cstring>

cEfxThru::cEfxThru()
{
    setName("THRU");
}

cEfxThru::~cEfxThru() = default;

void cEfxThru::process(const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                       int count) noexcept
{
    // A zero or negative count copies nothing. memmove also lets an output share or overlap its
    // input buffer.
    if (count < 1)
        return;
    const size_t bytes = static_cast<size_t>(count) * sizeof(float);
    std::memmove(outLeft, inLeft, bytes);
    std::memmove(outRight, inRight, bytes);
}
