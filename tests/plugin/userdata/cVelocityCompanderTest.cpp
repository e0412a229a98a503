/*
 * Tests cVelocityCompander's catalogue of named nine-point curves, in which indexes 21 to 23 are
 * user slots backed by XML files in the sandbox's "Velocity Curve" folder. It also tests the
 * 128-entry velocity table built from a curve, and the fallback when a user file is missing or
 * bad. Each file test uses its own DataFolderSandbox, so saved curves do not carry over. Bad files
 * are checked both through loadFile directly and through getCurve on the same slot.
 */
#include <gtest/gtest.h>

#include "plugin/userdata/cVelocityCompander.h"
#include "support/Deadline.h"
#include "support/DataFolderSandbox.h"

namespace
{
using Curve = cVelocityCompander::Curve;

// Copies the listed values into p in order, narrowing each to uint8_t; points past the list keep
// whatever a default Curve holds.
Curve makeCurve(std::initializer_list<int> points)
{
    Curve c;
    int i = 0;
    for (int p : points)
        c.p[i++] = static_cast<uint8_t>(p);
    return c;
}

// Checks only as many points as are listed, naming the index of any mismatch.
void expectCurve(const Curve& c, std::initializer_list<int> points, const char* what)
{
    int i = 0;
    for (int p : points)
    {
        EXPECT_EQ(c.p[i], p) << what << " point " << i;
        ++i;
    }
}

// Nine points 16 apart, with the last held at 127: the curve that out-of-range indexes and empty
// user slots give.
const std::initializer_list<int> kLinear = { 0, 16, 32, 48, 64, 80, 96, 112, 127 };
}

TEST(cVelocityCompander, Catalogue)
{
    cVelocityCompander v;
    EXPECT_EQ(v.getName(0), "Linear");
    EXPECT_EQ(v.getName(7), "Compress High");
    EXPECT_EQ(v.getName(20), "Trig High");
    EXPECT_EQ(v.getName(21), "USER 1");
    EXPECT_EQ(v.getName(23), "USER 3");
    EXPECT_EQ(v.getName(24), "");
    EXPECT_EQ(v.getName(-1), "");

    // Names cover indexes 0 to 23 only; -1 and 24 give an empty string.
    Curve c;
    v.getCurve(4, c);
    expectCurve(c, { 17, 33, 48, 63, 78, 93, 106, 116, 121 }, "Compress Light");
    v.getCurve(14, c);
    expectCurve(c, { 46, 56, 68, 83, 103, 127, 127, 127, 127 }, "Lift Expand High");
    v.getCurve(-1, c);
    expectCurve(c, kLinear, "index -1");
    // The curve is filled with ones first, so the check proves index 24 overwrites it with linear
    // rather than leaving it as it was.
    c = makeCurve({ 1, 1, 1, 1, 1, 1, 1, 1, 1 });
    v.getCurve(24, c);
    expectCurve(c, kLinear, "index 24");
}

TEST(cVelocityCompander, VelocityMaps)
{
    struct Case
    {
        const char* name;
        Curve curve;
        std::vector<std::pair<int, int>> entries;
    };
    Curve trigHigh;
    cVelocityCompander().getCurve(20, trigHigh);
    // Every table entry must land in 1 to 127. Linear maps 0 to 1, not 0; points of 255 are capped
    // to 127; trig high holds 1 up to input 80.
    const Case cases[] = {
        { "linear", makeCurve(kLinear), { { 0, 1 }, { 1, 1 }, { 2, 2 }, { 64, 64 }, { 120, 120 }, { 121, 120 }, { 127, 126 } } },
        { "trig high", trigHigh, { { 0, 1 }, { 80, 1 }, { 81, 2 }, { 95, 23 }, { 96, 24 }, { 127, 123 } } },
        { "falling", makeCurve({ 100, 0, 0, 0, 0, 0, 0, 0, 0 }), { { 0, 100 }, { 1, 95 }, { 15, 7 }, { 16, 1 } } },
        { "over the top", makeCurve({ 255, 255, 255, 255, 255, 255, 255, 255, 255 }), { { 0, 127 }, { 127, 127 } } },
    };
    for (const auto& c : cases)
    {
        uint8_t map[128];
        cVelocityCompander::buildTable(c.curve, map);
        for (const auto& [in, out] : c.entries)
            EXPECT_EQ(map[in], out) << c.name << " input " << in;
        for (int v = 0; v < 128; ++v)
        {
            EXPECT_GE(map[v], 1) << c.name;
            EXPECT_LE(map[v], 127) << c.name;
            EXPECT_EQ(cVelocityCompander::mapVelocity(c.curve, static_cast<uint8_t>(v)), map[v]) << c.name;
        }
        // Input 200 lies past the table and must map as 127 does.
        EXPECT_EQ(cVelocityCompander::mapVelocity(c.curve, 200), map[127]) << c.name;
    }
}

TEST(cVelocityCompander, UserCurvesRoundTripThroughTheirFiles)
{
    DataFolderSandbox sandbox;
    cVelocityCompander v;
    const auto folder = sandbox.getUserRoot().getChildFile("Velocity Curve");
    // Slots 21 to 23 map to files numbered 1 to 3; any other index gives "unknow.xml" in the same
    // folder.
    EXPECT_EQ(juce::File(v.getUserFileName(21)), folder.getChildFile("velocity_curve_user_1.xml"));
    EXPECT_EQ(juce::File(v.getUserFileName(23)), folder.getChildFile("velocity_curve_user_3.xml"));
    EXPECT_EQ(juce::File(v.getUserFileName(5)), folder.getChildFile("unknow.xml"));

    const Curve saved = makeCurve({ 5, 20, 40, 60, 70, 90, 100, 120, 127 });
    // saveUserCurve returns 0 for a user slot and -1 for indexes 20 and 24. Those two write
    // nothing, so the folder ends with one file.
    EXPECT_EQ(v.saveUserCurve(22, saved), 0);
    EXPECT_EQ(v.saveUserCurve(20, saved), -1);
    EXPECT_EQ(v.saveUserCurve(24, saved), -1);
    EXPECT_EQ(folder.getNumberOfChildFiles(juce::File::findFiles), 1);

    Curve loaded;
    v.getCurve(22, loaded);
    expectCurve(loaded, { 5, 20, 40, 60, 70, 90, 100, 120, 127 }, "user 2");
    // An empty slot reads as linear.
    v.getCurve(21, loaded);
    expectCurve(loaded, kLinear, "user 1");

    // The saved file keeps the cUserXml text form: CRLF lines, a blank line after the declaration,
    // and points as point elements with id and value.
    const auto text = juce::File(v.getUserFileName(22)).loadFileAsString();
    EXPECT_TRUE(text.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n"
                                "<velocity_curve version=\"1.0\" name=\"curve\">\r\n"
                                "  <point id=\"0\" value=\"5\"/>\r\n"))
        << text;
}

TEST(cVelocityCompander, BadUserFilesFallBack)
{
    struct Case
    {
        const char* name;
        const char* text; // nullptr: no file
        int result;
        std::initializer_list<int> points;
        bool logged;
    };
    // loadFile returns 255 when the file is missing or unreadable, 254 for a root other than
    // velocity_curve, and 0 otherwise. The curve starts as linear, and the file's points are laid
    // over it. Out-of-range points are logged: a value of 300 is capped to 127, -5 is raised to 0,
    // and ids 9 and -1 are dropped. A later point with the same id wins, and elements not named
    // point are skipped.
    const Case cases[] = {
        { "missing", nullptr, 255, kLinear, false },
        { "truncated", "<velocity_curve version=\"1.0\"><point id=\"0\" value=\"9\"/>", 255, kLinear, true },
        { "text after an instruction", "<velocity_curve version=\"1.0\"><?p?>t<point id=\"0\" value=\"9\"/></velocity_curve>", 255,
          kLinear, true },
        { "wrong root", "<temperament><point id=\"0\" value=\"9\"/></temperament>", 254, kLinear, true },
        { "three points", "<velocity_curve><point id=\"0\" value=\"9\"/><point id=\"4\" value=\"70\"/><point id=\"8\" value=\"100\"/></velocity_curve>",
          0, { 9, 16, 32, 48, 70, 80, 96, 112, 100 }, false },
        { "out of range", "<velocity_curve><point id=\"1\" value=\"300\"/><point id=\"2\" value=\"-5\"/><point id=\"9\" value=\"1\"/><point id=\"-1\" value=\"1\"/></velocity_curve>",
          0, { 0, 127, 0, 48, 64, 80, 96, 112, 127 }, true },
        { "later wins, others skipped", "<velocity_curve><point id=\"3\" value=\"1\"/><curve id=\"3\" value=\"2\"/><point id=\"3\" value=\"50\"/></velocity_curve>",
          0, { 0, 16, 32, 50, 64, 80, 96, 112, 127 }, false },
    };
    for (const auto& c : cases)
    {
        DataFolderSandbox sandbox;
        cVelocityCompander v;
        const auto path = v.getUserFileName(23);
        if (c.text != nullptr)
            DataFolderSandbox::writeText(juce::File(path), c.text);

        // Filled with 1 to 9, so each check shows loadFile replaced every point, not only those
        // the file names.
        Curve curve = makeCurve({ 1, 2, 3, 4, 5, 6, 7, 8, 9 });
        testing::internal::CaptureStderr();
        {
            const testsupport::Deadline deadline(c.name, std::chrono::seconds(60));
            EXPECT_EQ(v.loadFile(path, curve), c.result) << c.name;
        }
        const std::string log = testing::internal::GetCapturedStderr();
        expectCurve(curve, c.points, c.name);
        EXPECT_EQ(!log.empty(), c.logged) << c.name << ": " << log;

        Curve viaCatalogue;
        v.getCurve(23, viaCatalogue);
        expectCurve(viaCatalogue, c.points, c.name);
    }
}
