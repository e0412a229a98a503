// libFuzzer target for the bank readers: an input that starts with the container magic is read
// through the container file, anything else as a plain SoundFont 2 file; what reads is built
// into a bank, as a load would.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <sys/mman.h>
#include <unistd.h>

#include "bank/files/cFileX.h"
#include "bank/files/cSfontFile.h"
#include "bank/model/cXfont.h"
#include "core/runtime/cFile.h"

namespace
{
// The readers only take paths, so each input is written to one file that exists only in memory
// and goes with the process: an anonymous memory file, or where the kernel has none, a scratch
// file removed as soon as it is open. Either is reached through this process's descriptor.
class MemoryInput
{
public:
    MemoryInput()
    {
        m_fd = memfd_create("q7r_fuzz_bank", MFD_CLOEXEC);
        if (m_fd < 0)
        {
            char name[] = "/tmp/q7r_fuzz_bank_XXXXXX";
            m_fd = mkstemp(name);
            if (m_fd >= 0)
                unlink(name);
        }
        if (m_fd >= 0)
            m_path = "/proc/self/fd/" + std::to_string(m_fd);
    }
    ~MemoryInput()
    {
        if (m_fd >= 0)
            close(m_fd);
    }

    // The path that reads exactly these bytes; empty when they could not be written.
    const std::string& hold(const uint8_t* data, size_t size)
    {
        static const std::string none;
        if (m_fd < 0 || ftruncate(m_fd, 0) != 0)
            return none;
        size_t done = 0;
        while (done < size)
        {
            const ssize_t n = pwrite(m_fd, data + done, size - done, static_cast<off_t>(done));
            if (n <= 0)
                return none;
            done += static_cast<size_t>(n);
        }
        return m_path;
    }

private:
    int m_fd = -1;
    std::string m_path;
};

// After the repairs every index chain of a level runs forwards and stays inside its target.
template <typename tHeader>
void checkLevel(const std::vector<tHeader>& headers, const std::vector<cSfBag>& bags, uint32_t gens, uint32_t mods)
{
    uint32_t bag = 0, gen = 0, mod = 0;
    for (const tHeader& h : headers)
    {
        if (h.bagIndex >= bags.size() || h.bagIndex < bag)
            __builtin_trap();
        bag = h.bagIndex;
    }
    for (const cSfBag& b : bags)
    {
        if (b.generatorIndex >= gens || b.modulatorIndex >= mods || b.generatorIndex < gen || b.modulatorIndex < mod)
            __builtin_trap();
        gen = b.generatorIndex;
        mod = b.modulatorIndex;
    }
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
    checkLevel(reader.getPresetHeaders().getRecords(), reader.getPresetBags().getRecords(),
               reader.getPresetGenerators().getCount(), reader.getPresetModulators().getCount());
    checkLevel(reader.getInstrumentHeaders().getRecords(), reader.getInstrumentBags().getRecords(),
               reader.getInstrumentGenerators().getCount(), reader.getInstrumentModulators().getCount());
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static MemoryInput input;
    const std::string& path = input.hold(data, size);
    if (path.empty())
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
