// libFuzzer target for the bank readers: an input that starts with the container magic is read
// through the container file, anything else as a plain SoundFont 2 file; what reads is built
// into a bank, as a load would.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "bank/files/cFileX.h"
#include "bank/files/cSfontFile.h"
#include "bank/model/cXfont.h"
#include "core/runtime/cFile.h"

namespace
{
// The readers only take paths: each input goes to one scratch file, in memory where possible.
const std::string& scratchPath()
{
    static const std::string path = std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp")
                                    + "/q7r_fuzz_bank_" + std::to_string(getpid()) + ".bin";
    return path;
}

// Every array the reader kept must describe ranges inside itself and the sample data.
void checkInvariants(const cSfontFile& reader)
{
    for (const cSfSampleHeader& h : reader.getSampleHeaders().getRecords())
    {
        if (h.end > reader.getSampleWordCount() || h.loopEnd > h.end)
            __builtin_trap();
    }
    if (reader.hasLowBytes() && reader.getLowByteCount() != ((reader.getSampleWordCount() + 1u) & ~1u))
        __builtin_trap();
    const auto& bags = reader.getPresetBags().getRecords();
    for (const cSfPresetHeader& p : reader.getPresetHeaders().getRecords())
    {
        if (p.bagIndex >= bags.size())
            __builtin_trap();
    }
    for (const cSfBag& b : bags)
    {
        if (b.generatorIndex >= reader.getPresetGenerators().getCount()
            || b.modulatorIndex >= reader.getPresetModulators().getCount())
            __builtin_trap();
    }
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& path = scratchPath();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return 0;
    const bool written = std::fwrite(data, 1, size, f) == size;
    std::fclose(f);
    if (!written)
        return 0;

    const bool container = size >= 4 && std::memcmp(data, "KQSF", 4) == 0;
    cFileX containerFile;
    cFile plainFile;
    cFile& file = container ? containerFile : plainFile;
    file.setPath(path);

    cSfontFile reader;
    if (reader.load(file) != 0)
        return 0;
    checkInvariants(reader);
    cXfont bank;
    reader.buildBank(bank);
    return 0;
}
