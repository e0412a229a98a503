// Writes the small seed corpus of the bank-reader fuzz target (tests/fixtures/fuzz-seeds).
#include <cstdio>
#include <string>
#include <vector>

#include "bank/files/cFileXWriter.h"
#include "bankwriter/Sf2Writer.h"

namespace
{
// Builds the small seed bank; bits24 switches both the writer and sample "A" to 24-bit output,
// while "B" is always a flat run of 24 equal 16-bit values at 22050 Hz. The instrument's first
// zone has a key range and a generator but no sample. The other two zones split the keyboard at
// 59/60 so that each sample is reached: 0–59 plays "A" and 60–127 plays "B".
sf2::Sf2Writer smallBank(bool bits24)
{
    sf2::Sf2Writer w;
    w.setName("Seed");
    w.setWrite24(bits24);
    const int a = w.addSample("A", sf2::Sf2Writer::sine(440.0, 8000.0, 40), 8000, 8, 32, 69, bits24);
    const int b = w.addSample("B", std::vector<int16_t>(24, 1200), 22050);
    const int inst = w.addInstrument("I");
    w.instrumentZone(inst).gen(sf2::ComponentType, 1).keyRange(0, 127);
    w.instrumentZone(inst).keyRange(0, 59).velRange(1, 90).gen(sf2::FilterType, 2).sample(a);
    w.instrumentZone(inst).keyRange(60, 127).mod({ 0x0502, 48, 960, 0, 0 }).sample(b);
    const int p = w.addPreset("P", 0, 0);
    w.presetZone(p).gen(sf2::PluginType, 3).gen(sf2::EffectSelectorA, 1).gen(sf2::Control + 2, 64);
    w.presetZone(p).instrument(inst);
    // The return value of this addPreset is dropped. The zone below reaches "Q" through the
    // literal preset number 1, so adding a preset before it changes which preset that zone lands
    // in.
    w.addPreset("Q", 1, 8);
    w.presetZone(1).keyRange(36, 96).instrument(inst);
    return w;
}

// Writes one seed into dir; on failure it prints the full path and returns false so that main can
// stop.
bool save(const std::string& dir, const char* name, const std::vector<uint8_t>& bytes)
{
    if (!sf2::writeFile(dir + "/" + name, bytes))
    {
        std::fprintf(stderr, "cannot write %s/%s\n", dir.c_str(), name);
        return false;
    }
    return true;
}
}

// Returns 2 on a wrong argument count and 1 if any write fails. The && chain stops at the first
// failed save, so no later seed is written after a failure.
int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: make_seeds <folder>\n");
        return 2;
    }
    const std::string dir = argv[1];
    const std::vector<uint8_t> bank = smallBank(false).bytes();
    const std::vector<uint8_t> bank24 = smallBank(true).bytes();
    // A writer given nothing at all, which seeds the reader with the least a writer produces.
    const std::vector<uint8_t> empty = sf2::Sf2Writer().bytes();
    // A sound-list text is packed as a container file too, so the container path also gets
    // contents that are not a bank.
    const std::string text = "<soundlist><bank file=\"a.kqs\"/></soundlist>";
    bool ok = save(dir, "bank.sf2", bank) && save(dir, "bank24.sf2", bank24) && save(dir, "empty.sf2", empty)
              && save(dir, "bank.kqs", cFileXWriter::pack(bank.data(), bank.size(), 4100))
              && save(dir, "empty.kqs", cFileXWriter::pack(empty.data(), empty.size(), 7))
              && save(dir, "text.kqs",
                      cFileXWriter::pack(reinterpret_cast<const uint8_t*>(text.data()), text.size(), 0));
    return ok ? 0 : 1;
}
