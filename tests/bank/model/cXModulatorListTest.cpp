/*
 * Checks modulator sources, keys and lists against a fake voice that serves raw values by source
 * kind. A source turns a raw value into a float through its curve, polarity and direction. A key
 * multiplies its source and amount-source values by an amount, applies its transform and saturates
 * the result into a generator amount. A list merges modulators with 16-bit amounts and adds up the
 * contributions for one generator. The default list shapes attenuation, pan and pitch, the disable
 * list holds a single plugin-volume modulator, and update flags are read only inside the caller's
 * table.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <map>
#include <string>

#include "bank/model/cXModulatorList.h"
#include "bank/model/cXModulatorListDefault.h"
#include "bank/model/cXModulatorListDisable.h"
#include "bank/model/cXModulatorSourceGet.h"
#include "core/runtime/cLog.h"

namespace
{
using S = cXModulatorSource;

constexpr int32_t kAttenuation = 10;
constexpr int32_t kFineTune = 12;
constexpr int32_t kPanpot = 23;
constexpr int32_t kVibLfoToPitch = 49;

// A voice stand-in: raw values by kind, counting reads.
class FakeVoice : public cXModulatorSourceGet
{
public:
    // Every call counts as a read, so tests can tell whether a source or key asked the voice at
    // all; kinds never set read as 0.
    int16_t getSourceValue(int32_t kind) override
    {
        ++m_reads;
        auto it = m_values.find(kind);
        return it == m_values.end() ? 0 : it->second;
    }

    std::map<int32_t, int16_t> m_values;
    int m_reads = 0;
};

float valueOf(const S& source, int16_t raw)
{
    FakeVoice voice;
    voice.m_values[source.m_kind] = raw;
    return source.getValue(voice);
}

// Reference concave curve: -(20/96) × log10(j²/127²) with j = 127 - i, pinned to 0 and 1 at the
// ends. For i = 63, j = 64 and j²/16129 ≈ 0.254, whose log10 is ≈ -0.595, giving ≈ 0.1240 as
// checked below.
double concaveRef(int i)
{
    if (i <= 0)
        return 0.0;
    if (i >= 127)
        return 1.0;
    const int j = 127 - i;
    return -(20.0 / 96.0) * std::log10(double(j) * j / 16129.0);
}

cXGenerator applied(const cXModulatorList& list, int32_t id, FakeVoice& voice)
{
    // The generator starts at 0, so its amount afterwards is exactly the sum the list contributes
    // for that id.
    cXGenerator g(id, 0);
    list.applyToGenerator(g, voice);
    return g;
}
} // namespace

TEST(cXModulatorSource, CurveTablesFollowTheirFormula)
{
    const S any;  // fills the tables
    const float* concave = S::getConcaveTable();
    const float* convex = S::getConvexTable();
    for (int i = 0; i < 128; ++i)
    {
        EXPECT_NEAR(concave[i], concaveRef(i), 1e-6) << i;
        // Convex mirrors concave as convex[i] = 1 - concave[127 - i], except convex[0], which
        // stays 0; both tables must rise strictly.
        EXPECT_NEAR(convex[i], i == 0 ? 0.0 : 1.0 - concaveRef(127 - i), 1e-6) << i;
        if (i > 0)
        {
            EXPECT_GT(concave[i], concave[i - 1]) << i;
            EXPECT_GT(convex[i], convex[i - 1]) << i;
        }
    }
    EXPECT_NEAR(concave[1], 0.0014, 1e-4);
    EXPECT_NEAR(concave[63], 0.1240, 1e-4);
    EXPECT_NEAR(concave[126], 0.8766, 1e-4);
    EXPECT_NEAR(convex[1], 0.1234, 1e-4);
    EXPECT_NEAR(convex[126], 0.9986, 1e-4);
}

TEST(cXModulatorSource, CurvesPolaritiesAndDirections)
{
    const float* concave = S::getConcaveTable();
    const float* convex = S::getConvexTable();
    struct Case
    {
        int32_t curve, polarity, direction, kind;
        int16_t raw;
        double expected;
    };
    // Bipolar linear maps the 14-bit bender to raw / 8192 - 1, so 8192 is the centre. Concave and
    // convex index the 0..127 scale whatever the kind, so bender 8192 saturates to 1. Bipolar
    // folds around 64 with index 2 × (raw - 64), so 96 reads concave[64], 32 reads its negative,
    // and convex at 100 reads convex[72]. Negative unipolar indexes 127 - raw, so convex at 10
    // reads convex[117].
    const Case cases[] = {
        // Linear, normalised by 127 (16384 for the pitch bender), unclamped.
        { S::kLinear, S::kUnipolar, S::kPositive, 129, 127, 1.0 },
        { S::kLinear, S::kUnipolar, S::kNegative, 129, 127, 0.0 },
        { S::kLinear, S::kUnipolar, S::kNegative, 129, 0, 1.0 },
        { S::kLinear, S::kBipolar, S::kPositive, S::kPitchBender, 8192, 0.0 },
        { S::kLinear, S::kBipolar, S::kPositive, S::kPitchBender, 0, -1.0 },
        { S::kLinear, S::kBipolar, S::kPositive, S::kPitchBender, 16383, 16383.0 / 8192.0 - 1.0 },
        { S::kLinear, S::kBipolar, S::kNegative, S::kPitchBender, 0, 1.0 },
        { S::kLinear, S::kUnipolar, S::kPositive, 129, 254, 2.0 },
        // Concave / convex on the 0..127 scale, saturating outside it.
        { S::kConcave, S::kUnipolar, S::kPositive, S::kVelocity, 64, concave[64] },
        { S::kConcave, S::kUnipolar, S::kPositive, S::kVelocity, -3, 0.0 },
        { S::kConcave, S::kUnipolar, S::kPositive, S::kVelocity, 200, 1.0 },
        { S::kConcave, S::kUnipolar, S::kNegative, S::kVelocity, 127, 0.0 },
        { S::kConcave, S::kUnipolar, S::kNegative, S::kVelocity, 0, 1.0 },
        { S::kConcave, S::kUnipolar, S::kNegative, S::kVelocity, 300, 0.0 },
        { S::kConcave, S::kBipolar, S::kPositive, 130, 96, concave[64] },
        { S::kConcave, S::kBipolar, S::kPositive, 130, 32, -concave[64] },
        { S::kConcave, S::kBipolar, S::kPositive, 130, 64, 0.0 },
        { S::kConcave, S::kBipolar, S::kPositive, S::kPitchBender, 8192, 1.0 },
        { S::kConcave, S::kBipolar, S::kNegative, 130, 32, concave[64] },
        { S::kConcave, S::kBipolar, S::kNegative, 130, 96, -concave[64] },
        { S::kConvex, S::kUnipolar, S::kPositive, 130, 10, convex[10] },
        { S::kConvex, S::kUnipolar, S::kNegative, 130, 10, convex[117] },
        { S::kConvex, S::kBipolar, S::kPositive, 130, 100, convex[72] },
        { S::kConvex, S::kBipolar, S::kNegative, 130, 100, -convex[72] },
        // Switches split at 64.
        { S::kSwitch, S::kUnipolar, S::kPositive, 192, 63, 0.0 },
        { S::kSwitch, S::kUnipolar, S::kPositive, 192, 64, 1.0 },
        { S::kSwitch, S::kUnipolar, S::kNegative, 192, 63, 1.0 },
        { S::kSwitch, S::kUnipolar, S::kNegative, 192, 64, 0.0 },
        { S::kSwitch, S::kBipolar, S::kPositive, 192, 10, -1.0 },
        { S::kSwitch, S::kBipolar, S::kPositive, 192, 127, 1.0 },
        { S::kSwitch, S::kBipolar, S::kNegative, 192, 10, 1.0 },
        { S::kSwitch, S::kBipolar, S::kNegative, 192, 127, -1.0 },
        // Unknown curve index passes the raw value through.
        { 4, 0, 0, 130, 77, 77.0 },
        { -1, 0, 0, 130, 77, 77.0 },
        { INT_MAX, INT_MAX, INT_MAX, 130, 77, 77.0 },
    };
    for (const Case& c : cases)
    {
        const S source(c.curve, c.polarity, c.direction, c.kind);
        EXPECT_NEAR(valueOf(source, c.raw), c.expected, 1e-6)
            << source.getCurveName() << " kind " << c.kind << " raw " << c.raw;
    }
}

TEST(cXModulatorSource, KindsDecideReadsNamesAndNoteOnFixing)
{
    struct Case
    {
        int32_t kind;
        bool read;
        float valueAt127;
        bool noteOn;
        const char* name;
    };
    // At raw 127, None yields 1 without asking the voice, and the bender is scaled by 16384.
    // Unnamed kinds either yield 0 unread (5, 21, 256, -1) or, like 127, are read but named
    // invalid. Velocity, key number, None and Shortening are the note-on sources, and kinds
    // 128..255 are named Control Change 0..127.
    const Case cases[] = {
        { 0, false, 1.0f, true, "None" },
        { 2, true, 1.0f, true, "Velocity" },
        { 3, true, 1.0f, true, "Key Number" },
        { 5, false, 0.0f, false, "invalid source" },
        { 14, true, 127.0f / 16384.0f, false, "Pitch Bender" },
        { 19, true, 1.0f, true, "Shortening" },
        { 20, true, 1.0f, false, "Plugin Volume" },
        { 21, false, 0.0f, false, "invalid source" },
        { 127, true, 1.0f, false, "invalid source" },
        { 128, true, 1.0f, false, "Control Change 0" },
        { 255, true, 1.0f, false, "Control Change 127" },
        { 256, false, 0.0f, false, "invalid source" },
        { -1, false, 0.0f, false, "invalid source" },
    };
    for (const Case& c : cases)
    {
        FakeVoice voice;
        voice.m_values[c.kind] = 127;
        const S source(S::kLinear, S::kUnipolar, S::kPositive, c.kind);
        EXPECT_FLOAT_EQ(source.getValue(voice), c.valueAt127) << c.kind;
        EXPECT_EQ(voice.m_reads, c.read ? 1 : 0) << c.kind;
        EXPECT_EQ(source.isNoteOnSource(), c.noteOn) << c.kind;
        EXPECT_EQ(source.getSourceName(), c.name) << c.kind;
    }
    // Curve names are fixed-width, so convex carries a leading space to line up with concave; an
    // unknown curve index gets its own name.
    EXPECT_STREQ(S(S::kConcave, S::kBipolar, S::kNegative, 2).getCurveName(), "concave, bipolar, negative");
    EXPECT_STREQ(S(S::kConvex, S::kBipolar, S::kPositive, 2).getCurveName(), " convex, bipolar, positive");
    EXPECT_STREQ(S(4, 0, 0, 2).getCurveName(), "invalid curve");
}

TEST(cXModulatorKey, EvaluateTruncatesSaturatesAndSkipsZeroAmounts)
{
    FakeVoice voice;
    voice.m_values[S::kPitchBender] = 16383;
    voice.m_values[S::kPitchBenderSensitivity] = 2;
    const cXModulatorKey bend(S(S::kLinear, S::kBipolar, S::kPositive, S::kPitchBender),
                              S(S::kLinear, S::kUnipolar, S::kPositive, S::kPitchBenderSensitivity), 0, kFineTune);
    // Bender at 16383 gives 16383/8192 - 1 ≈ 0.99988, and sensitivity 2 gives 2/127. Multiplied by
    // 12700 that is ≈ 199.98, truncated toward zero to 199.
    const cXGenerator g = bend.evaluate(voice, 12700);
    EXPECT_EQ(g.m_id, kFineTune);
    EXPECT_EQ(g.m_amount, 199);

    voice.m_reads = 0;
    // A zero amount returns 0 before either source is read.
    EXPECT_EQ(bend.evaluate(voice, 0).m_amount, 0);
    EXPECT_EQ(voice.m_reads, 0);

    // Hostile raw values through unclamped linear curves: 32767 × 258 × 258 leaves 32 bits.
    voice.m_values[129] = 32767;
    voice.m_values[130] = 32767;
    const cXModulatorKey huge(S(S::kLinear, S::kUnipolar, S::kPositive, 129),
                              S(S::kLinear, S::kUnipolar, S::kPositive, 130), 0, kAttenuation);
    // The overflowing product is clamped to INT32_MAX, or to INT32_MIN for a negative amount,
    // rather than wrapped.
    EXPECT_EQ(huge.evaluate(voice, 32767).m_amount, INT32_MAX);
    EXPECT_EQ(huge.evaluate(voice, -32768).m_amount, INT32_MIN);

    // The absolute-value transform folds negative contributions.
    voice.m_values[S::kPitchBender] = 0;
    const cXModulatorKey absolute(bend.m_source, bend.m_amountSource, cXModulatorKey::kAbsoluteValue, kFineTune);
    // Bender 0 reads -1, so the plain key gives -1 × 2/127 × 12700 = -200 and the absolute-value
    // key gives 200.
    EXPECT_EQ(bend.evaluate(voice, 12700).m_amount, -200);
    EXPECT_EQ(absolute.evaluate(voice, 12700).m_amount, 200);
    EXPECT_STREQ(absolute.getTransformName(), "Absolute Value");
    EXPECT_STREQ(cXModulatorKey(bend.m_source, bend.m_amountSource, 1, kFineTune).getTransformName(), "invalid trasformer");
}

TEST(cXModulatorListDefault, DefaultModulatorsShapeVelocityVolumePanAndBend)
{
    const cXModulatorListDefault& defaults = cXModulatorListDefault::getInstance();
    ASSERT_EQ(defaults.size(), 8u);
    const float* concave = S::getConcaveTable();

    struct Case
    {
        const char* what;
        std::map<int32_t, int16_t> values;
        int32_t id;
        int32_t expected;
    };
    // Controllers 7 and 11 at 127 and plugin volume 127 contribute nothing to attenuation.
    const std::map<int32_t, int16_t> full = { { 135, 127 }, { 139, 127 }, { S::kPluginVolume, 127 } };
    auto with = [&full](std::map<int32_t, int16_t> extra) {
        extra.insert(full.begin(), full.end());
        return extra;
    };
    // Velocity goes through a negative concave curve on 960, so 127 gives 0, 0 gives 960 and 64
    // gives 960 × concave[63]. With nothing set, each of velocity, kinds 135 and 139 and plugin
    // volume adds 960. Pan 64 reads 128/127 - 1 on the bipolar scale, and 1000 times that
    // truncates to 7. The bender minimum at range 12 gives -1200.
    const Case cases[] = {
        { "velocity 127", with({ { S::kVelocity, 127 } }), kAttenuation, 0 },
        { "velocity 0", with({ { S::kVelocity, 0 } }), kAttenuation, 960 },
        { "velocity 64", with({ { S::kVelocity, 64 } }), kAttenuation, int32_t(960.0f * concave[63]) },
        { "volume 0 at velocity 127", { { S::kVelocity, 127 }, { 135, 0 }, { 139, 127 }, { S::kPluginVolume, 127 } }, kAttenuation, 960 },
        { "all four silent", {}, kAttenuation, 4 * 960 },
        { "pan centre", { { 138, 64 } }, kPanpot, int32_t(1000.0f * (128.0f / 127.0f - 1.0f)) },
        { "pan left", { { 138, 0 } }, kPanpot, -1000 },
        { "bend max, range 2", { { S::kPitchBender, 16383 }, { S::kPitchBenderSensitivity, 2 } }, kFineTune, 199 },
        { "bend centre", { { S::kPitchBender, 8192 }, { S::kPitchBenderSensitivity, 2 } }, kFineTune, 0 },
        { "bend min, range 12", { { S::kPitchBender, 0 }, { S::kPitchBenderSensitivity, 12 } }, kFineTune, -1200 },
        { "wheel and pressure", { { 129, 127 }, { S::kChannelPressure, 127 } }, kVibLfoToPitch, 100 },
    };
    // 960 × 0.1240 truncates to 119.
    EXPECT_EQ(cases[2].expected, 119);
    for (const Case& c : cases)
    {
        FakeVoice voice;
        voice.m_values = c.values;
        EXPECT_EQ(applied(defaults, c.id, voice).m_amount, c.expected) << c.what;
    }

    // Only velocity is fixed at note-on; the controllers follow live.
    FakeVoice voice;
    voice.m_values = with({ { S::kVelocity, 0 }, { 135, 0 } });
    // Velocity 0 and kind 135 at 0 would total 1920 together, but the note-on pass applies only
    // the velocity modulator and the realtime pass only the controller ones, 960 each.
    cXGenerator noteOn(kAttenuation, 0);
    defaults.applyNoteOnModulators(noteOn, voice);
    EXPECT_EQ(noteOn.m_amount, 960);
    cXGenerator live(kAttenuation, 0);
    defaults.applyRealtimeModulators(live, voice);
    EXPECT_EQ(live.m_amount, 960);

    // The disable list's one modulator reads only plugin volume, so velocity 0 adds nothing and
    // plugin volume 0 adds its full 960.
    const cXModulatorListDisable& disable = cXModulatorListDisable::getInstance();
    ASSERT_EQ(disable.size(), 1u);
    FakeVoice quiet;
    quiet.m_values = { { S::kVelocity, 0 }, { S::kPluginVolume, 0 } };
    EXPECT_EQ(applied(disable, kAttenuation, quiet).m_amount, 960);
    EXPECT_FALSE(disable.usesSource(S::kVelocity));
    EXPECT_TRUE(disable.usesSource(S::kPluginVolume));
}

TEST(cXModulatorList, MergeRulesAndSixteenBitAmounts)
{
    const cXModulatorKey key(S(S::kLinear, S::kUnipolar, S::kPositive, 129), S(), 0, kAttenuation);
    const cXModulatorKey other(S(S::kLinear, S::kUnipolar, S::kPositive, 130), S(), 0, kAttenuation);

    cXModulatorList list;
    list.setModulator(cXModulator(key, 100));
    list.setModulator(cXModulator(key, 300));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list.begin()->m_amount, 300);

    cXModulatorList big;
    // Amounts are 16-bit: 30000 + 30000 = 60000 wraps to 60000 - 65536 = -5536, and a constructor
    // amount of 70000 keeps 70000 - 65536 = 4464.
    big.setModulator(cXModulator(key, 30000));
    cXModulatorList sum = big;
    sum.addFrom(big);
    EXPECT_EQ(sum.findModulator(key)->m_amount, -5536);
    EXPECT_EQ(cXModulator(key, 70000).m_amount, 4464);

    // Override replaces identical keys and keeps the rest; add inserts missing keys from 0.
    cXModulatorList instrument;
    instrument.setModulator(cXModulator(key, 10));
    cXModulatorList overriding;
    overriding.setModulator(cXModulator(key, 20));
    overriding.setModulator(cXModulator(other, 5));
    instrument.overrideWith(overriding);
    EXPECT_EQ(instrument.findModulator(key)->m_amount, 20);
    EXPECT_EQ(instrument.findModulator(other)->m_amount, 5);
    cXModulatorList preset;
    preset.setModulator(cXModulator(other, -7));
    const cXModulatorKey third(S(), S(), 0, kPanpot);
    preset.setModulator(cXModulator(third, 3));
    // addFrom sums keys that both lists hold (5 + -7 = -2), inserts missing ones from 0 (third
    // becomes 3) and leaves keys held only by the receiver untouched.
    instrument.addFrom(preset);
    EXPECT_EQ(instrument.findModulator(other)->m_amount, -2);
    EXPECT_EQ(instrument.findModulator(third)->m_amount, 3);
    EXPECT_EQ(instrument.findModulator(key)->m_amount, 20);

    // Key order: destination first.
    int32_t lastDestination = INT32_MIN;
    for (const cXModulator& m : instrument)
    {
        EXPECT_GE(m.m_key.m_destination, lastDestination);
        lastDestination = m.m_key.m_destination;
    }
}

TEST(cXModulatorList, UpdateFlagsStayInsideTheCallersTable)
{
    cXModulatorList list = cXModulatorListDefault::getInstance();
    // Two extra modulators from kind 129 aim at destinations 5000 and -3, outside the 62-entry
    // flag table, so the calls below must skip them.
    list.setModulator(cXModulator(S(S::kLinear, S::kUnipolar, S::kPositive, 129), S(), 100, 0, 5000));
    list.setModulator(cXModulator(S(S::kLinear, S::kUnipolar, S::kPositive, 129), S(), 100, 0, -3));
    uint8_t flags[62] = {};
    flags[kAttenuation] = 1;
    flags[kPanpot] = 1;
    flags[kFineTune] = 4;
    flags[kVibLfoToPitch] = 4;

    // Each call returns the flags of the destinations fed by the given source. Kind 135 reaches
    // attenuation (1), while the bender sensitivity and kind 129 reach pitch ids (4), and an
    // unused kind gives 0. A count of 11 leaves fine tune at 12 outside the table, and a null
    // table gives 0.
    EXPECT_EQ(list.collectUpdateFlags(flags, 62, 135), 1);
    EXPECT_EQ(list.collectUpdateFlags(flags, 62, S::kPitchBenderSensitivity), 4);
    EXPECT_EQ(list.collectUpdateFlags(flags, 62, 129), 4);
    EXPECT_EQ(list.collectUpdateFlags(flags, 62, 200), 0);
    EXPECT_EQ(list.collectUpdateFlags(flags, 11, S::kPitchBender), 0);
    EXPECT_EQ(list.collectUpdateFlags(nullptr, 62, 135), 0);
    EXPECT_TRUE(list.isSourceUsed(flags, 62, 138));
    EXPECT_FALSE(list.isSourceUsed(flags, 62, S::kVelocity + 1));
    EXPECT_TRUE(list.hasModulator(kFineTune, S::kPitchBenderSensitivity));
    EXPECT_FALSE(list.hasModulator(kPanpot, S::kPitchBender));
}

TEST(cXModulatorList, DumpShowsEveryModulator)
{
    cLog& log = cLog::getInstance();
    log.setLevel(1, true);
    testing::internal::CaptureStderr();
    cXModulatorListDisable::getInstance().dump();
    const std::string out = testing::internal::GetCapturedStderr();
    log.setLevel(1, false);
    // The disable list's single entry dumps both sources with their names and curves, then the
    // amount, the transform and the destination name.
    for (const char* line : { "Found Modulator :", " Source[1]: Plugin Volume", " Curve [1]: concave, unipolar, negative",
                              " Source[2]: None", " Curve [2]: linear, unipolar, positive", " Amount: 960",
                              " Trasformer: Linear Value", " Destination: \"Attenuation\"" })
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
}
