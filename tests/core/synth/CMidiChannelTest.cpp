/*
 * Checks CMidiChannel's controller state. The tests cover the defaults at construction, the
 * clamping of values, and that controller numbers outside 0..127 are dropped. They also cover
 * parameter selection through controllers 98 to 101, with data entry on 6 and 38 and increment and
 * decrement on 96 and 97. The last test covers Reset All Controllers on 121. The table-driven test
 * plays each sequence into a fresh channel with a DelegateSpy attached. It then compares the
 * derived bend range, tuning, level and the number of delegate notifications.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>
#include <vector>

#include "core/synth/CMidiChannel.h"
#include "core/synth/cMidiChannelDelegate.h"

namespace
{
// Keeps every level the channel reports and counts its tuning notifications, so the tests can tell
// which data entries notify.
class DelegateSpy : public cMidiChannelDelegate
{
public:
    std::vector<float> levels;
    int tuningCalls = 0;
    void onChannelLevelChanged(float level) override { levels.push_back(level); }
    void onChannelTuningChanged() override { ++tuningCalls; }
};

using Sequence = std::vector<std::pair<int, int>>;

void send(CMidiChannel& channel, const Sequence& sequence)
{
    for (const auto& cc : sequence)
        channel.controlChange(cc.first, cc.second);
}

// A registered parameter is chosen by controller 101 (high part) and then 100 (low part); low
// parts 0, 1 and 2 drive bend range, fine tune and coarse tune.
const Sequence kRpn0 = { { 101, 0 }, { 100, 0 } };
const Sequence kRpn1 = { { 101, 0 }, { 100, 1 } };
const Sequence kRpn2 = { { 101, 0 }, { 100, 2 } };
// A non-registered selection on 99 and 98; the cases show that this pair drives the channel level.
const Sequence kLevelNrpn = { { 99, 82 }, { 98, 0 } };

// Returns a copy of a with b appended, which puts data bytes after a selection prefix.
Sequence join(const Sequence& a, std::initializer_list<std::pair<int, int>> b)
{
    Sequence out = a;
    out.insert(out.end(), b);
    return out;
}
}

TEST(CMidiChannel, StartsWithMidiDefaults)
{
    const CMidiChannel channel;
    for (int cc = 0; cc < 128; ++cc)
    {
        int expected = 0;
        // Volume 7 and expression 11 start at 127, pan and the sound controllers at 64, and the
        // four selection controllers at 127, which selects nothing.
        if (cc == 7 || cc == 11)
            expected = 127;
        else if (cc == 10 || (cc >= 70 && cc <= 79) || (cc >= 106 && cc <= 111))
            expected = 64;
        else if (cc >= 98 && cc <= 101)
            expected = 127;
        EXPECT_EQ(channel.getController(cc), expected) << "controller " << cc;
    }
    // The bend is centred at 8192 in 0..16383, with a default range of 2 semitones and full level.
    EXPECT_EQ(channel.getPitchBend(), 8192);
    EXPECT_EQ(channel.getPitchBendSensitivity(), 2);
    EXPECT_EQ(channel.getFineTune(), 0.0);
    EXPECT_EQ(channel.getCoarseTune(), 0);
    EXPECT_FLOAT_EQ(channel.getLevel(), 1.0f);
    EXPECT_FALSE(channel.isNrpnSelected());
}

TEST(CMidiChannel, ValuesAreClampedAndBadControllersIgnored)
{
    CMidiChannel channel;
    // Values clamp to 0..127 rather than wrapping.
    channel.controlChange(1, 200);
    EXPECT_EQ(channel.getController(1), 127);
    channel.controlChange(1, -5);
    EXPECT_EQ(channel.getController(1), 0);

    // A fresh channel serves as reference: controllers 128, -1 and 1000000 must leave all 128
    // stored values alone, and reads outside the range give 0.
    const CMidiChannel before;
    channel.controlChange(1, 0);
    channel.controlChange(128, 5);
    channel.controlChange(-1, 5);
    channel.controlChange(1000000, 5);
    for (int cc = 0; cc < 128; ++cc)
        EXPECT_EQ(channel.getController(cc), before.getController(cc)) << cc;
    EXPECT_EQ(channel.getController(-1), 0);
    EXPECT_EQ(channel.getController(128), 0);

    channel.setProgram(300);
    EXPECT_EQ(channel.getProgram(), 127);
    channel.setPitchBend(-1);
    EXPECT_EQ(channel.getPitchBend(), 0);
    channel.setPitchBend(20000);
    EXPECT_EQ(channel.getPitchBend(), 16383);
    channel.setChannelPressure(999);
    EXPECT_EQ(channel.getChannelPressure(), 127);
    // Key 200 is outside the key range, so nothing is stored and reading it gives 0; the negative
    // pressure clamps to 0.
    channel.setPolyphonicPressure(200, 50); // not stored
    channel.setPolyphonicPressure(60, -3);
    EXPECT_EQ(channel.getPolyphonicPressure(60), 0);
    EXPECT_EQ(channel.getPolyphonicPressure(200), 0);
    // setLevel returns the level after clamping to 0..1.
    EXPECT_FLOAT_EQ(channel.setLevel(-10), 0.0f);
    EXPECT_FLOAT_EQ(channel.setLevel(50000), 1.0f);
}

TEST(CMidiChannel, RegisteredAndNonRegisteredParameters)
{
    struct Case
    {
        const char* name;
        Sequence sequence;
        // The bend range clamps to 24, ignores controller 38 and stops at 0 on decrement.
        int sensitivity;
        // Cents equal (6·128 + 38 − 8192)·100/8192; for example 96 and 0 give 12288 − 8192 = 4096,
        // which is 50 cents, and 0 and 0 give −100.
        double fineCents;
        // Coarse tune is the data-entry value minus 64: 52 gives −12, and 127 stays at 63 after an
        // increment.
        int coarse;
        // Level is the 14-bit value over 16384: 64 and 0 give 8192/16384 = 0.5.
        float level;
        // Counts only the entries that change the fine tune: for centre 64 and 0 the value stays
        // 0, so there is no call, and 127 then 127 changes it twice.
        int tuningCalls;
        // Level notifies on every data-entry byte, even one that leaves the value unchanged, so
        // each level case expects 2.
        int levelCalls;
        // Controller 6 as stored; after an increment it holds the raised value, for example 10
        // becomes 11.
        int cc6;
    };
    // Cases for the selection itself: an unknown NRPN or RPN high part selects nothing, 127/127
    // ends a selection, and a later RPN replaces an NRPN. In all three, data entry is still stored
    // on controller 6.
    const Case cases[] = {
        { "bend range clamped to 24", join(kRpn0, { { 6, 30 } }), 24, 0.0, 0, 1.0f, 0, 0, 30 },
        { "bend range 12", join(kRpn0, { { 6, 12 }, { 38, 99 } }), 12, 0.0, 0, 1.0f, 0, 0, 12 },
        // The delegate hears of each data entry that moves the fine tune, and only of those.
        { "fine tune centre", join(kRpn1, { { 6, 64 }, { 38, 0 } }), 2, 0.0, 0, 1.0f, 0, 0, 64 },
        { "fine tune +50", join(kRpn1, { { 6, 96 }, { 38, 0 } }), 2, 50.0, 0, 1.0f, 1, 0, 96 },
        { "fine tune -100", join(kRpn1, { { 6, 0 }, { 38, 0 } }), 2, -100.0, 0, 1.0f, 1, 0, 0 },
        { "fine tune top", join(kRpn1, { { 6, 127 }, { 38, 127 } }), 2, 8191 * 100.0 / 8192, 0, 1.0f, 2, 0, 127 },
        { "fine tune sent again", join(kRpn1, { { 6, 96 }, { 38, 0 }, { 6, 96 }, { 38, 0 } }), 2, 50.0, 0, 1.0f, 1, 0,
          96 },
        { "coarse -12", join(kRpn2, { { 6, 52 } }), 2, 0.0, -12, 1.0f, 0, 0, 52 },
        { "coarse bottom", join(kRpn2, { { 6, 0 } }), 2, 0.0, -64, 1.0f, 0, 0, 0 },
        { "coarse top by increment", join(kRpn2, { { 6, 127 }, { 96, 0 } }), 2, 0.0, 63, 1.0f, 0, 0, 127 },
        { "increment re-applies", join(kRpn0, { { 6, 10 }, { 96, 0 } }), 11, 0.0, 0, 1.0f, 0, 0, 11 },
        { "decrement stops at 0", join(kRpn0, { { 6, 0 }, { 97, 0 } }), 0, 0.0, 0, 1.0f, 0, 0, 0 },
        { "level nearly 1", join(kLevelNrpn, { { 6, 127 }, { 38, 127 } }), 2, 0.0, 0, 16383.0f / 16384, 0, 2, 127 },
        { "level half", join(kLevelNrpn, { { 6, 64 }, { 38, 0 } }), 2, 0.0, 0, 0.5f, 0, 2, 64 },
        { "other NRPN ignored", { { 99, 1 }, { 98, 0 }, { 6, 10 } }, 2, 0.0, 0, 1.0f, 0, 0, 10 },
        { "other RPN MSB ignored", { { 101, 1 }, { 100, 0 }, { 6, 10 } }, 2, 0.0, 0, 1.0f, 0, 0, 10 },
        { "no parameter selected at start", { { 6, 10 } }, 2, 0.0, 0, 1.0f, 0, 0, 10 },
        { "null RPN ends the selection", join(kRpn0, { { 101, 127 }, { 100, 127 }, { 6, 10 } }), 2, 0.0, 0, 1.0f, 0,
          0, 10 },
        { "RPN after NRPN", join(kLevelNrpn, { { 101, 0 }, { 100, 0 }, { 6, 5 } }), 5, 0.0, 0, 1.0f, 0, 0, 5 },
    };
    // Each case uses its own channel and spy, so the counts start at zero.
    for (const Case& c : cases)
    {
        CMidiChannel channel;
        DelegateSpy spy;
        channel.setDelegate(&spy);
        send(channel, c.sequence);
        EXPECT_EQ(channel.getPitchBendSensitivity(), c.sensitivity) << c.name;
        EXPECT_NEAR(channel.getFineTune(), c.fineCents, 1e-9) << c.name;
        EXPECT_EQ(channel.getCoarseTune(), c.coarse) << c.name;
        EXPECT_FLOAT_EQ(channel.getLevel(), c.level) << c.name;
        EXPECT_EQ(spy.tuningCalls, c.tuningCalls) << c.name;
        EXPECT_EQ(static_cast<int>(spy.levels.size()), c.levelCalls) << c.name;
        if (!spy.levels.empty())
        {
            // The last reported level must match the final getLevel.
            EXPECT_FLOAT_EQ(spy.levels.back(), c.level) << c.name;
        }
        EXPECT_EQ(channel.getController(6), c.cc6) << c.name;
    }
}

TEST(CMidiChannel, FineTuneWithoutDelegateStillApplies)
{
    CMidiChannel channel;
    send(channel, join(kRpn1, { { 6, 96 }, { 38, 0 } }));
    // The raw signed fine-tune value is 96·128 − 8192 = 4096, and it applies with no delegate set.
    EXPECT_EQ(channel.getFineTuneValue(), 4096);
    EXPECT_DOUBLE_EQ(channel.getFineTune(), 50.0);
}

TEST(CMidiChannel, ResetAllControllersOnlyWithValueZero)
{
    CMidiChannel channel;
    const Sequence setUp = { { 1, 100 }, { 7, 50 }, { 10, 20 }, { 11, 30 }, { 64, 127 }, { 65, 127 }, { 66, 127 },
                             { 67, 127 }, { 71, 0 },  { 107, 3 }, { 99, 82 },  { 98, 0 },    { 101, 0 },   { 100, 1 } };
    send(channel, setUp);
    channel.setChannelPressure(90);
    channel.setPolyphonicPressure(60, 70);
    channel.setPitchBend(100);

    // Only value 0 resets; any other value is stored as plain controller 121 and changes nothing
    // else.
    channel.controlChange(121, 5);
    EXPECT_EQ(channel.getController(121), 5);
    EXPECT_EQ(channel.getController(1), 100);
    EXPECT_EQ(channel.getController(64), 127);
    EXPECT_EQ(channel.getChannelPressure(), 90);
    EXPECT_EQ(channel.getPitchBend(), 100);

    // The reset clears modulation, the pedals on 64 to 67, both pressures and the bend, restores
    // expression to 127 and deselects the NRPN through 98 to 101 = 127.
    channel.controlChange(121, 0);
    EXPECT_EQ(channel.getController(1), 0);
    EXPECT_EQ(channel.getController(11), 127);
    for (int cc = 64; cc <= 67; ++cc)
        EXPECT_EQ(channel.getController(cc), 0) << cc;
    for (int cc = 98; cc <= 101; ++cc)
        EXPECT_EQ(channel.getController(cc), 127) << cc;
    EXPECT_FALSE(channel.isNrpnSelected());
    EXPECT_EQ(channel.getChannelPressure(), 0);
    EXPECT_EQ(channel.getPolyphonicPressure(60), 0);
    EXPECT_EQ(channel.getPitchBend(), 8192);
    // Volume, pan and the sound controllers stay.
    EXPECT_EQ(channel.getController(7), 50);
    EXPECT_EQ(channel.getController(10), 20);
    EXPECT_EQ(channel.getController(71), 0);
    EXPECT_EQ(channel.getController(107), 3);

    // With the selection gone, data entry no longer reaches the fine tune.
    channel.controlChange(6, 0);
    // With no selection, data entry 0, which under the earlier fine-tune selection would mean −100
    // cents, leaves the tune at 0.
    EXPECT_EQ(channel.getFineTune(), 0.0);

    // A separate call resets 106 to 111 to 64, including 107, which had been set to 3.
    channel.resetSoundControllers();
    for (int cc = 106; cc <= 111; ++cc)
        EXPECT_EQ(channel.getController(cc), 64) << cc;
}
