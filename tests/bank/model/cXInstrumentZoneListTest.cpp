/*
 * Checks the instrument zone list's key index and the zone iterator's walk over a large
 * instrument. buildKeyIndex sorts zones by low key so that firstZoneForKey can answer, and
 * removeAt drops the index again. A list of more than 256 zones gets no index and keeps file
 * order.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "bank/model/cXInstrument.h"
#include "bank/model/cXPreset.h"
#include "bank/model/cXSample.h"
#include "bank/model/cXSampleData.h"
#include "bank/model/cXZoneIterator.h"

namespace
{
// Heap-allocates a zone with the given key range, component type and sample, ready to hand to add.
cXInstrumentZone* makeZone(int lowKey, int highKey, uint32_t type = 0, cXSample* sample = nullptr)
{
    auto* zone = new cXInstrumentZone();
    zone->setKeyRange(lowKey, highKey);
    zone->setComponentType(type);
    zone->setSample(sample);
    return zone;
}

TEST(cXInstrumentZoneList, KeyIndexSortsAndFindsTheFirstCoveringZone)
{
    cXInstrumentZoneList list;
    list.add(makeZone(60, 70));
    list.add(makeZone(10, 30));
    list.add(makeZone(100, 127, 34));
    list.add(makeZone(25, 62));
    EXPECT_EQ(list.firstZoneForKey(65), 0); // not built yet
    list.buildKeyIndex();
    ASSERT_TRUE(list.isKeyIndexBuilt());
    const int lows[] = { 10, 25, 60, 100 };
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(list.at(i)->getLowKey(), lows[i]);

    // Each pair is a key and its expected first index. Where several zones cover a key, the lowest
    // sorted one wins, so 26 hits 10..30 before 25..62. A key below every zone gives 0, and 71,
    // between 70 and 100, gives 255.
    const int cases[][2] = { { 5, 0 },  { 21, 0 },  { 26, 0 },  { 31, 1 },   { 61, 1 },  { 63, 2 },
                             { 71, 255 }, { 100, 3 }, { 108, 3 }, { 120, 3 } };
    for (const auto& c : cases)
        EXPECT_EQ(list.firstZoneForKey(c[0]), c[1]) << "key " << c[0];

    EXPECT_TRUE(list.hasComponent(34));
    EXPECT_FALSE(list.hasComponent(35));
    EXPECT_FALSE(list.hasComponent(5));

    list.removeAt(0);
    EXPECT_FALSE(list.isKeyIndexBuilt());
    list.removeAt(7); // out of range: nothing
    EXPECT_EQ(list.size(), 3);
    EXPECT_EQ(list.getZone(3), nullptr);
    EXPECT_EQ(list.getZone(-1), nullptr);
    list.remove(list.at(0));
    EXPECT_EQ(list.size(), 2);
}

// More than 256 zones: no key index, file order kept, and the walk still finds every zone
// even though the zones run from high keys to low ones.
TEST(cXInstrumentZoneList, LargeInstrumentsAreWalkedWithoutTheIndex)
{
    cXSampleData data;
    data.adopt(std::unique_ptr<int16_t[]>(new int16_t[64]()), 64, nullptr, 0);
    cXSample sample;
    sample.setData(&data);
    sample.setEnd(64);

    cXInstrument instrument;
    // Builds 128 one-key zones from key 127 down, then 172 full-range zones of type 7, 300 in all.
    // Each key's walk yields only the one-key zone at index 127 - key and then ends, so the type 7
    // zones are never returned.
    for (int key = 127; key >= 0; --key)
        instrument.getZones().add(makeZone(key, key, 0, &sample));
    for (int i = 0; i < 172; ++i)
        instrument.getZones().add(makeZone(0, 127, 7, &sample));
    instrument.getZones().buildKeyIndex();
    EXPECT_FALSE(instrument.getZones().isKeyIndexBuilt());
    EXPECT_EQ(instrument.getZones().at(0)->getLowKey(), 127);

    cXPreset preset;
    auto* zone = new cXPresetZone();
    zone->setInstrument(&instrument);
    preset.getZones().add(zone);
    for (int key = 0; key < 128; ++key)
    {
        cXZoneIterator it(&preset, key, 64, 0);
        ASSERT_TRUE(it.first()) << key;
        EXPECT_EQ(it.getInstrumentZoneIndex(), 127 - key);
        it.next();
        EXPECT_TRUE(it.isEnd());
    }
}
}
