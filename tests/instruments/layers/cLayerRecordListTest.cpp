/*
 * Exercises cLayerRecordList with a Record type that counts its live instances in s_alive, so each
 * test can see whether the list made or freed records. Records are started through startRecord
 * with a callback that adds one voice reference (startOne) or none (startNone). keys() prints the
 * kept records in list order as key/velocity pairs. The cases cover the pool made up front,
 * dropping the oldest record when the limit is reached, returning records that started no voice,
 * restrike take-off by velocity, and records given back beyond the spare room.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "instruments/layers/cLayerRecordList.h"

namespace
{
// A record that counts its instances, so the tests see every allocation and free.
struct Record
{
    // clear keeps a vector's capacity, so a reused record holds up to four voice references
    // without allocating again.
    Record()
    {
        m_voices.reserve(4);
        ++s_alive;
    }
    ~Record() { --s_alive; }
    void clear() noexcept { m_voices.clear(); }

    int32_t m_key = 0;
    int32_t m_velocity = 0;
    std::vector<cPluginVoiceRef> m_voices;
    static int s_alive;
};
int Record::s_alive = 0;

// One voice reference per start; a reference to no voice is released harmlessly.
int startOne(std::vector<cPluginVoiceRef>& voices)
{
    voices.emplace_back();
    return 1;
}

// Returning 0 means no voice started, which makes startRecord return null and take the record back
// unkept.
int startNone(std::vector<cPluginVoiceRef>&)
{
    return 0;
}

std::string keys(const cLayerRecordList<Record>& list)
{
    std::string text;
    for (const Record* record : list)
        text += std::to_string(record->m_key) + "/" + std::to_string(record->m_velocity) + ",";
    return text;
}
}

TEST(cLayerRecordList, AFullListGivesUpItsOldestAndReusesItsOwnRecords)
{
    {
        // Four records exist right after construction, so the list makes its pool up front.
        cLayerRecordList<Record> list(4, 4);
        ASSERT_EQ(Record::s_alive, 4);
        for (int key = 1; key <= 9; ++key)
        {
            // With a limit of 3, each strike from the fourth on gives up the oldest record. After
            // keys 1 to 9, only 7, 8 and 9 remain.
            const Record* record = list.startRecord(key, 100, 3, 64, startOne);
            ASSERT_NE(record, nullptr);
            EXPECT_EQ(record->m_voices.size(), 1u) << "a reused record starts empty";
        }
        EXPECT_EQ(keys(list), "7/100,8/100,9/100,");
        EXPECT_EQ(Record::s_alive, 4) << "no record was made while playing";
        EXPECT_EQ(list.getRecord(0)->m_key, 7);
        // Index 3 is past the three kept records and -1 is negative, and both give null.
        EXPECT_EQ(list.getRecord(3), nullptr);
        EXPECT_EQ(list.getRecord(-1), nullptr);
    }
    EXPECT_EQ(Record::s_alive, 0) << "kept and spare records are freed with the list";
}

TEST(cLayerRecordList, ARecordThatStartedNoVoiceGoesBack)
{
    cLayerRecordList<Record> list(2, 2);
    ASSERT_NE(list.startRecord(60, 100, 2, 64, startOne), nullptr);
    // More failed strikes than the pool holds: each gives its record back and gives up nothing.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(list.startRecord(61, 100, 1, 64, startNone), nullptr);
    EXPECT_EQ(keys(list), "60/100,");
    ASSERT_NE(list.startRecord(62, 90, 2, 64, startOne), nullptr);
    EXPECT_EQ(keys(list), "60/100,62/90,");
    // With both records kept and none spare, a strike under a higher limit finds no record.
    EXPECT_EQ(list.startRecord(63, 80, 5, 64, startOne), nullptr);
    EXPECT_EQ(keys(list), "60/100,62/90,");
    // Failed strikes neither made nor lost records: the two made at construction are still the
    // only ones alive.
    EXPECT_EQ(Record::s_alive, 2);
}

TEST(cLayerRecordList, ARestrikeTakesOffTheKeysSofterRecordsOldestFirst)
{
    cLayerRecordList<Record> list(8, 8);
    for (const auto& strike : { std::pair<int, int>(60, 100), { 61, 50 }, { 60, 70 }, { 60, 90 }, { 60, 91 } })
        list.startRecord(strike.first, strike.second, 8, 64, startOne);

    std::string offered;
    // Key-60 records are offered oldest first when they are at most 20 louder than 70. 90 is
    // exactly 20 louder and is offered, while 91 is 21 louder and is not. The callback releases
    // each offered record at its index, so the list shrinks during the walk.
    list.takeOffRestruck(60, 70, 20, [&](size_t index) {
        offered += std::to_string(list[index]->m_velocity) + ",";
        list.releaseAt(index, 64);
    });
    EXPECT_EQ(offered, "70,90,") << "100 and 91 are more than 20 louder than 70";
    EXPECT_EQ(keys(list), "60/100,61/50,60/91,");

    // A layer that keeps a record in place is not offered it again.
    int calls = 0;
    list.takeOffRestruck(61, 50, 0, [&](size_t) { ++calls; });
    // The count stays 3 because this callback released nothing.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(list.getCount(), 3);
}

TEST(cLayerRecordList, RecordsMadeOnDemandAreKeptUpToTheRoomAndFreedBeyondIt)
{
    {
        // A spare count of 0 means nothing is made up front, so takeSpare finds nothing yet. Room
        // for two given-back records remains.
        cLayerRecordList<Record> list(2, 0);
        EXPECT_EQ(list.takeSpare(), nullptr);
        Record* made[3] = { new Record(), new Record(), new Record() };
        for (Record* record : made)
        {
            record->m_voices.emplace_back();
            list.giveBack(record);
        }
        EXPECT_EQ(Record::s_alive, 2) << "the third record had no room and was freed";
        Record* reused = list.takeSpare();
        ASSERT_NE(reused, nullptr);
        // This record was given back holding a voice reference, yet it comes out of the spares
        // empty.
        EXPECT_TRUE(reused->m_voices.empty());
        list.append(reused);
        EXPECT_EQ(list.getCount(), 1);
        list.removeAll();
        EXPECT_TRUE(list.empty());
    }
    EXPECT_EQ(Record::s_alive, 0);
}
