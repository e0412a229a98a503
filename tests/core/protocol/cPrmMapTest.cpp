/*
 * Checks the system, channel and patch parameter tables: row counts, names, limits, wire offsets,
 * clamping, unit texts, and the errors logged for missing or duplicate ids. A value travels on the
 * wire as the stored value plus the row's offset, and it is clamped to the row's min and max when
 * stored. The tests therefore compare wire, stored and logged forms side by side. logged turns on
 * level-1 logging only around one call and returns its stderr text.
 */
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>

#include "core/runtime/cLog.h"
#include "core/protocol/cPrmMapQ7RChlPrm.h"
#include "core/protocol/cPrmMapQ7RPatPrm.h"
#include "core/protocol/cPrmMapQ7RSysPrm.h"

namespace
{
// Runs `action` with info and error lines on and returns what it logged.
std::string logged(const std::function<void()>& action)
{
    // Level 1 is switched off again afterwards so later tests do not print info lines.
    cLog& log = cLog::getInstance();
    log.setLevel(1, true);
    testing::internal::CaptureStderr();
    action();
    const std::string text = testing::internal::GetCapturedStderr();
    log.setLevel(1, false);
    return text;
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}
}

TEST(cPrmMap, SystemMapStoresWireValuesWithoutOffsetAndClamped)
{
    cPrmMapQ7RSysPrm map;
    EXPECT_EQ(map.getCount(), 146);

    // 1048476 minus the 1048576 offset gives -100, while getExcValue returns the wire form
    // unchanged.
    const std::string line = logged([&] { map.setExcValue(1, 1048476); });
    EXPECT_EQ(map.getValue(1), -100);
    EXPECT_EQ(map.getExcValue(1), 1048476);
    EXPECT_TRUE(contains(line, "Set EXC parameter \"Master Tuning\": -100 (ID=1) [-1.00 [cent]]")) << line;

    // For example, id 2 with wire 1048596 is 20 after the offset and clamps to 12. Id 0 has offset
    // 0, so 600 clamps to 511. INT_MIN and INT_MAX for id 128 land on -10000 and 10000.
    const struct
    {
        int id;
        int wire;
        int stored;
    } cases[] = {
        { 2, 0, -12 },           { 2, 1048576 + 20, 12 },   { 0, 600, 511 },          { 0, 255, 255 },
        { 16, 5, 1 },            { 26, 100, 7 },            { 21, 1048576 - 13, -12 }, { 255, 1048576 + 250, 250 },
        { 128, INT_MIN, -10000 }, { 128, INT_MAX, 10000 },   { 3, 1048576, 0 },
    };
    for (const auto& c : cases)
    {
        map.setExcValue(c.id, c.wire);
        EXPECT_EQ(map.getValue(c.id), c.stored) << c.id << " " << c.wire;
    }

    // setValue takes the stored form directly and clamps the same way: -20000 for id 1 becomes
    // -12000.
    map.setValue(0, 600);
    EXPECT_EQ(map.getValue(0), 511);
    map.setValue(1, -20000);
    EXPECT_EQ(map.getValue(1), -12000);
}

TEST(cPrmMap, MissingIdsLogAndReadAsZero)
{
    cPrmMapQ7RSysPrm map;
    std::string name;
    // A missing id reads as the name "---" and logs; numeric getters give 0.
    std::string line = logged([&] { name = map.getName(7); });
    EXPECT_EQ(name, "---");
    EXPECT_TRUE(contains(line, "Cannot get parameter ID=7 !!!")) << line;

    line = logged([&] { EXPECT_EQ(map.getExcValue(4), 0); });
    EXPECT_TRUE(contains(line, "Cannot get EXC parameter ID=4 !!!")) << line;
    line = logged([&] { EXPECT_FALSE(map.setExcValue(4, 1)); });
    EXPECT_TRUE(contains(line, "Cannot set EXC parameter ID=4 !!!")) << line;
    line = logged([&] { EXPECT_FALSE(map.setValue(256, 1)); });
    EXPECT_TRUE(contains(line, "Cannot set parameter ID=256 !!!")) << line;
    EXPECT_EQ(map.getOffset(-1), 0);
    EXPECT_EQ(map.getCount(), 146); // nothing added on a miss

    // A duplicate id is refused and logged, and the first row keeps its name.
    line = logged([&] { map.addItem(cPrmItem(0, 0, 5, 0, 5, 0, "raw", "Other", "")); });
    EXPECT_TRUE(contains(line, "Cannot add same parameter ID=0 !!!")) << line;
    EXPECT_STREQ(map.getName(0), "Master Volume");
}

TEST(cPrmMap, ValueTextsByUnit)
{
    cPrmMapQ7RSysPrm map;
    // Text depends on the row's unit. Frequency rows map an index to a label, dB rows append the
    // unit, cent rows divide by 100 with two decimals (250 gives 2.50), and unitless rows print
    // the number.
    const struct
    {
        int id;
        int value;
        const char* text;
    } cases[] = {
        { 22, 0, "400Hz" },   { 22, 11, "10KHz" },        { 20, 3, "100Hz" },     { 24, 26, "8KHz" },
        { 26, 2, "1.0" },     { 26, 7, "12.0" },          { 21, -3, "-3 [dB]" },  { 129, 250, "2.50 [cent]" },
        { 0, 511, "511" },    { 1, -10000, "-100.00 [cent]" },
    };
    for (const auto& c : cases)
    {
        map.setValue(c.id, c.value);
        EXPECT_EQ(map.findItem(c.id)->getValueText(), c.text) << c.id << " " << c.value;
    }
    EXPECT_STREQ(map.getName(200), "Temp Tuning of key 72");

    // A "tbl" row gives an empty text and an unknown unit prints the raw value; a default item has
    // id and family -1.
    const cPrmItem odd(0, 1, 0, 0, 3, 0, "tbl", "Odd", "");
    EXPECT_EQ(odd.getValueText(), "");
    const cPrmItem other(0, 1, 42, 0, 100, 0, "percent", "Other", "");
    EXPECT_EQ(other.getValueText(), "42");
    const cPrmItem blank;
    EXPECT_EQ(blank.getId(), -1);
    EXPECT_EQ(blank.getFamily(), -1);
}

TEST(cPrmMap, ChannelAndPatchMapsHoldExactlyTheirRows)
{
    const cPrmMapQ7RChlPrm channel;
    EXPECT_EQ(channel.getCount(), 166);
    // Ids between the effect groups are absent, for example 6 to 99 after COM5 and 116 onward
    // after PRM15.
    for (int id : { 6, 99, 116, 206, 316, 406, 516, 600, 999, 1100 })
        EXPECT_FALSE(channel.contains(id)) << id;
    const struct
    {
        int id;
        const char* name;
    } rows[] = { { 0, "EFXA_COM0" },   { 5, "EFXA_COM5" },   { 115, "EFXA_PRM15" }, { 200, "EFXB_COM0" },
                 { 315, "EFXB_PRM15" }, { 405, "EFXC_COM5" }, { 500, "EFXC_PRM0" },  { 1099, "PGIN_PRM99" } };
    // Every channel row shares the same 16-bit limits and the 1048576 offset.
    for (const auto& row : rows)
    {
        EXPECT_STREQ(channel.getName(row.id), row.name);
        EXPECT_EQ(channel.getMin(row.id), -32768);
        EXPECT_EQ(channel.getMax(row.id), 32767);
        EXPECT_EQ(channel.getOffset(row.id), 1048576);
    }

    cPrmMapQ7RPatPrm patch;
    EXPECT_EQ(patch.getCount(), 7);
    EXPECT_STREQ(patch.getName(0), "PRM_CONTROL1");
    EXPECT_STREQ(patch.getName(5), "PRM_CONTROL6");
    EXPECT_STREQ(patch.getName(6), "PRM_PLUGIN_TYPE");
    // The patch control rows clamp at 30 and the plugin-type row at 100.
    patch.setValue(3, 31);
    EXPECT_EQ(patch.getValue(3), 30);
    patch.setValue(6, 101);
    EXPECT_EQ(patch.getValue(6), 100);
    EXPECT_FALSE(patch.contains(7));

    // The shared maps the builders use carry the same offsets.
    EXPECT_EQ(cPrmMapQ7RSysPrm::getShared().getOffset(0), 0);
    // Offsets differ by row within the system map: id 0 has none, while id 129 is biased by
    // 1048576.
    EXPECT_EQ(cPrmMapQ7RSysPrm::getShared().getOffset(129), 1048576);
    EXPECT_EQ(cPrmMapQ7RChlPrm::getShared().getOffset(1000), 1048576);
}
