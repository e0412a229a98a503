/*
 * Maps MIDI velocities through piecewise-linear curves, each given by kPointCount points spaced 16
 * velocities apart. A curve comes either from the fixed catalogue or, for the user slots, from an
 * XML file that loadFile reads and saveFile writes through cUserXml. getCurve picks the source by
 * index, and buildTable or mapVelocity then apply the curve. Any index that is neither built-in
 * nor a user slot gets the linear curve.
 */
#include "plugin/userdata/cVelocityCompander.h"

#include "core/runtime/cLog.h"
#include "plugin/cPluginPath.h"
#include "plugin/userdata/cUserXml.h"

namespace
{
struct Entry
{
    const char* name;
    uint8_t p[cVelocityCompander::kPointCount];
};

// Indexed by curve number, which getName also uses for the names. Entry 0 doubles as the linear
// curve for setLinear. The USER rows supply the slot names; their points are never read, because
// getCurve loads those slots from their files.
const Entry kCatalogue[cVelocityCompander::kCurveCount] = {
    { "Linear", { 0, 16, 32, 48, 64, 80, 96, 112, 127 } },
    { "Cap Low", { 0, 15, 29, 44, 58, 72, 86, 99, 112 } },
    { "Cap Medium", { 0, 13, 25, 37, 49, 60, 71, 81, 90 } },
    { "Cap High", { 0, 10, 19, 28, 38, 48, 58, 68, 78 } },
    { "Compress Light", { 17, 33, 48, 63, 78, 93, 106, 116, 121 } },
    { "Compress Low", { 24, 43, 58, 71, 83, 93, 100, 107, 112 } },
    { "Compress Medium", { 32, 44, 55, 66, 76, 85, 92, 98, 100 } },
    { "Compress High", { 46, 53, 60, 66, 71, 76, 81, 85, 88 } },
    { "Expand Low", { 0, 16, 32, 48, 64, 80, 101, 127, 127 } },
    { "Expand Medium", { 0, 16, 32, 48, 64, 88, 127, 127, 127 } },
    { "Expand High", { 0, 16, 32, 48, 75, 127, 127, 127, 127 } },
    { "Lift Expand Light", { 16, 22, 32, 46, 62, 81, 101, 127, 127 } },
    { "Lift Expand Low", { 23, 30, 41, 55, 71, 94, 127, 127, 127 } },
    { "Lift Expand Medium", { 33, 48, 64, 80, 96, 111, 127, 127, 127 } },
    { "Lift Expand High", { 46, 56, 68, 83, 103, 127, 127, 127, 127 } },
    { "Lift Low", { 17, 28, 39, 52, 66, 80, 96, 112, 127 } },
    { "Lift Medium", { 27, 33, 42, 52, 66, 80, 96, 112, 127 } },
    { "Lift High", { 35, 38, 44, 54, 66, 80, 96, 112, 127 } },
    { "Trig Low", { 0, 0, 0, 22, 42, 63, 83, 104, 127 } },
    { "Trig Medium", { 0, 0, 0, 0, 24, 48, 72, 97, 127 } },
    { "Trig High", { 0, 0, 0, 0, 0, 0, 24, 60, 127 } },
    { "USER 1", { 0, 16, 32, 48, 64, 80, 96, 112, 127 } },
    { "USER 2", { 0, 16, 32, 48, 64, 80, 96, 112, 127 } },
    { "USER 3", { 0, 16, 32, 48, 64, 80, 96, 112, 127 } },
};

// Picks segment d = v / 16 and interpolates between points d and d + 1 with rounding (+8 before
// /16). For example, on Cap Low with v = 40: d = 2, a = 29, b = 44, so 29 + (8 * 15 + 8) / 16 =
// 37. v must be 0..127 so that d + 1 stays in range. The result is clamped to 1..127, so even
// velocity 0 maps to at least 1.
int segmentValue(const cVelocityCompander::Curve& curve, int v) noexcept
{
    const int d = v / 16;
    const int a = curve.p[d];
    const int b = curve.p[d + 1];
    const int out = a + ((v - 16 * d) * (b - a) + 8) / 16;
    return out < 1 ? 1 : (out > 127 ? 127 : out);
}
}

cVelocityCompander::cVelocityCompander() {}

cVelocityCompander::~cVelocityCompander() {}

juce::String cVelocityCompander::getName(int index) const
{
    return index >= 0 && index < kCurveCount ? juce::String(kCatalogue[index].name) : juce::String();
}

void cVelocityCompander::getCurve(int index, Curve& curve) const
{
    if (index >= 0 && index < kBuiltInCount)
    {
        for (int i = 0; i < kPointCount; ++i)
            curve.p[i] = kCatalogue[index].p[i];
        return;
    }
    if (index >= kFirstUser && index <= kLastUser)
    {
        loadFile(getUserFileName(index), curve);
        return;
    }
    setLinear(curve);
}

// Fills 128 entries, one per input velocity, so map must hold at least 128 bytes.
void cVelocityCompander::buildTable(const Curve& curve, uint8_t* map) noexcept
{
    for (int v = 0; v < 128; ++v)
        map[v] = static_cast<uint8_t>(segmentValue(curve, v));
}

// Velocities above 127 are treated as 127 before mapping.
uint8_t cVelocityCompander::mapVelocity(const Curve& curve, uint8_t velocity) noexcept
{
    return static_cast<uint8_t>(segmentValue(curve, velocity > 127 ? 127 : velocity));
}

void cVelocityCompander::setLinear(Curve& curve) noexcept
{
    for (int i = 0; i < kPointCount; ++i)
        curve.p[i] = kCatalogue[0].p[i];
}

juce::String cVelocityCompander::getUserFileName(int index) const
{
    const auto folder = cPluginPath().getPath(cPluginPath::kUserVelocityCurve);
    if (index < kFirstUser || index > kLastUser)
        return folder.getChildFile("unknow.xml").getFullPathName();
    // Slots are numbered from 1 in the file name: kFirstUser gives velocity_curve_user_1.xml.
    return folder.getChildFile("velocity_curve_user_" + juce::String(index - kFirstUser + 1) + ".xml")
        .getFullPathName();
}

int cVelocityCompander::loadFile(const juce::String& path, Curve& curve) const
{
    // Starting from linear means that points the file leaves out keep their linear values. On any
    // failure return, the caller also receives the linear curve.
    setLinear(curve);
    auto& log = cLog::getInstance();
    auto root = cUserXml::parseFile(juce::File(path));
    if (root == nullptr)
    {
        // A user slot never saved has no file: that is normal, not an error.
        log.log(juce::File(path).existsAsFile() ? 3 : 1, "Velocity curve %s not read, linear curve used", path.toRawUTF8());
        return kNoDocument;
    }
    if (!cUserXml::isNamed(*root, "velocity_curve"))
    {
        log.log(3, "Velocity curve %s has the wrong root element <%s>, linear curve used", path.toRawUTF8(),
                root->getTagName().toRawUTF8());
        return kWrongRoot;
    }
    int ignored = 0;
    int limited = 0;
    // Children other than point are skipped. When an id appears twice, the later value wins.
    for (auto* e = root->getFirstChildElement(); e != nullptr; e = e->getNextElement())
    {
        if (!cUserXml::isNamed(*e, "point"))
            continue;
        // getInt returns 0 for a missing attribute, so a point without an id overwrites point 0,
        // and one without a value sets it to 0.
        const int id = cUserXml::getInt(*e, "id");
        const int value = cUserXml::getInt(*e, "value");
        if (id < 0 || id >= kPointCount)
        {
            ++ignored;
            continue;
        }
        if (value < 0 || value > 127)
            ++limited;
        // An out-of-range value is still applied, clamped to 0..127, and only counted for the log
        // line.
        curve.p[id] = static_cast<uint8_t>(juce::jlimit(0, 127, value));
    }
    if (ignored != 0 || limited != 0)
        log.log(3, "Velocity curve %s: %d points with an unknown id ignored, %d values limited to 0..127",
                path.toRawUTF8(), ignored, limited);
    return kOk;
}

int cVelocityCompander::saveFile(const juce::String& path, const Curve& curve) const
{
    // Writes every point with its id, in the same layout that loadFile reads back.
    juce::XmlElement root("velocity_curve");
    root.setAttribute("version", "1.0");
    root.setAttribute("name", "curve");
    for (int i = 0; i < kPointCount; ++i)
    {
        auto* point = root.createNewChildElement("point");
        point->setAttribute("id", i);
        point->setAttribute("value", static_cast<int>(curve.p[i]));
    }
    return cUserXml::writeFile(root, juce::File(path)) ? kOk : kWriteFailed;
}

int cVelocityCompander::saveUserCurve(int index, const Curve& curve) const
{
    if (index < kFirstUser || index > kLastUser)
        return kWriteFailed;
    return saveFile(getUserFileName(index), curve);
}
