/*
 * Fills the system parameter map item by item: fixed master, reverb and equaliser entries, then
 * one tuning entry per key, with label lists for the indexed equaliser settings. One instance is
 * shared and built during static initialisation.
 */
#include "core/protocol/cPrmMapQ7RSysPrm.h"

#include <cstdio>

namespace
{
// Label lists split by '|' hold one label per index of their item's range (12, 12, 27 and 8), with
// Hz trailing the frequency lists.
const char* const kEqLowFreqNames = "40|60|80|100|120|150|200|250|300|400|500|600|Hz";
const char* const kEqHighFreqNames = "400|600|800|1K|1.5K|2K|3K|4K|5K|6K|8K|10K|Hz";
const char* const kEqMidFreqNames =
    "100|150|200|250|300|350|400|450|500|550|600|650|700|750|800|850|900|950|1K|1.5K|2K|3K|4K|5K|6K|7K|8K|Hz";
const char* const kEqMidQNames = "0.5|0.7|1.0|1.5|2.0|4.0|8.0|12.0";

// Built before the program's own code runs, so no caller ever builds it on the audio thread.
[[maybe_unused]] const cPrmMapQ7RSysPrm& s_sharedAtStart = cPrmMapQ7RSysPrm::getShared();
}

cPrmMapQ7RSysPrm::cPrmMapQ7RSysPrm()
{
    // Items with this offset take signed values: a wire value of 1048576 - 3 stores -3 for Master
    // Key Shift, while items with offset 0 go out as stored.
    const int off = kWireOffset;
    addItem(cPrmItem(0, 0, 511, 0, 511, 0, "raw", "Master Volume", ""));
    // A little over a semitone either way: the processor's Master Tune reaches 413.9 Hz, 105.86
    // cents under 440, and a narrower range would play every pitch below 415.3 Hz at 415.3.
    addItem(cPrmItem(0, 1, 0, -12000, 12000, off, "ccent", "Master Tuning", ""));
    addItem(cPrmItem(0, 2, 0, -12, 12, off, "raw", "Master Key Shift", ""));
    addItem(cPrmItem(0, 3, 0, -10000, 10000, off, "ccent", "Master Key Tune", ""));
    addItem(cPrmItem(0, 10, 0, 0, 127, 0, "raw", "Reverb Level", ""));
    addItem(cPrmItem(0, 11, 0, 0, 127, 0, "raw", "Reverb Damp", ""));
    addItem(cPrmItem(0, 12, 0, 0, 127, 0, "raw", "Reverb Room Size", ""));
    addItem(cPrmItem(0, 13, 0, 0, 127, 0, "raw", "Reverb Width", ""));
    addItem(cPrmItem(0, 14, 0, 0, 127, 0, "raw", "Reverb Pre Delay", ""));
    addItem(cPrmItem(0, 15, 0, 0, 127, 0, "raw", "Reverb Gain Level", ""));
    addItem(cPrmItem(0, 16, 1, 0, 1, 0, "raw", "Reverb Switch", ""));
    // Defaults are label indices: 3 reads as 100 in the low list, 8 as 5K in the high list, 14 as
    // 800 in the mid list and 2 as 1.0 in the Q list.
    addItem(cPrmItem(0, 20, 3, 0, 11, 0, "tbl", "Eq Low Freq", kEqLowFreqNames));
    addItem(cPrmItem(0, 21, 0, -12, 12, off, "db", "Eq Low Gain", ""));
    addItem(cPrmItem(0, 22, 8, 0, 11, 0, "tbl", "Eq High Freq", kEqHighFreqNames));
    addItem(cPrmItem(0, 23, 0, -12, 12, off, "db", "Eq High Gain", ""));
    addItem(cPrmItem(0, 24, 14, 0, 26, 0, "tbl", "Eq Mid1 Freq", kEqMidFreqNames));
    addItem(cPrmItem(0, 25, 0, -12, 12, off, "db", "Eq Mid1 Gain", ""));
    addItem(cPrmItem(0, 26, 2, 0, 7, 0, "tbl", "Eq Mid1 Q", kEqMidQNames));
    // Key k gets id 128 + k, so keys 0 to 127 take ids 128 to 255.
    for (int key = 0; key < 128; ++key)
    {
        char name[32];
        std::snprintf(name, sizeof(name), "Temp Tuning of key %d", key);
        addItem(cPrmItem(0, kKeyTuningFirstId + key, 0, -10000, 10000, off, "ccent", name, ""));
    }
}

const cPrmMapQ7RSysPrm& cPrmMapQ7RSysPrm::getShared()
{
    static const cPrmMapQ7RSysPrm shared;
    return shared;
}
