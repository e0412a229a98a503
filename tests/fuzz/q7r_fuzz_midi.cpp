// libFuzzer target for the render tool's Standard MIDI File reader: any bytes are read or refused
// without reading outside them, and what is read is in time order.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "midifile/SmfReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const smf::Result result = smf::read(data, size);
    if (!result.ok() && !result.events.empty())
        std::abort();
    for (size_t i = 1; i < result.events.size(); ++i)
        if (result.events[i].seconds < result.events[i - 1].seconds)
            std::abort();
    return 0;
}
