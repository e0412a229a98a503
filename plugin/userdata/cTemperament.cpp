/*
 * Maps a temperament index to one offset per MIDI key. Indices 1 and 2 copy a fixed table onto
 * keys 21 to 108, and indices 3 to 22 repeat a twelve-entry row, shifted by the root note, over
 * all 128 keys. Indices 23 to 25 read a user XML file, and any other index, 0 included, leaves
 * every key at zero. getTuning and loadFile clear the tuning first, so a failed or partial read
 * gives zeros on every key it did not set. saveFile writes one tuning child per key under a root
 * of type "normal", which is the form loadFile reads back.
 */
#include "plugin/userdata/cTemperament.h"

#include "core/runtime/cLog.h"
#include "plugin/cPluginPath.h"
#include "plugin/userdata/cUserXml.h"

namespace
{
// Indexed directly by temperament index 0 to 25, and kCount sizes it, so getName's range check
// keeps every read inside the array.
const char* const kNames[cTemperament::kCount] = {
    "Equal Flat",
    "Equal Stretch",
    "Tavu Stretch",
    "Just Major",
    "Phytagorean",
    "Meantone b(-1/4)",
    "Meantone #(-1/4)",
    "Salinas",
    "Werckmeister I (III)",
    "Werckmeister II (IV)",
    "Werckmeister III (V)",
    "Werckmeister IV (VI)",
    "Young I",
    "Young II",
    "Kirnberger I",
    "Kirnberger II",
    "Kirnberger III",
    "Rameau",
    "Bach (Kellner)",
    "Silberman (-1/6)",
    "Silberman (1/6)",
    "Zarlino",
    "Vallotti",
    "USER 1",
    "USER 2",
    "USER 3",
};

// Row index minus 3 of kTwelve belongs to each twelve-note temperament, so temperament 3 uses row
// 0 and temperament 22 uses the last of the 20 rows.
constexpr int kFirstTwelve = 3;

// Offsets of C to B for the twelve-note temperaments 3 to 22.
const int16_t kTwelve[20][12] = {
    { 1564, -1369, 1955, 3128, 196, 1369, 586, 1760, 2933, 0, 3324, 3910 },
    { -587, 782, -196, -1173, 196, -782, 587, -391, -1369, 0, -978, 391 },
    { 1027, 2737, 342, 2053, -342, 1369, 3079, 684, 2396, 0, 1711, -684 },
    { 1027, -1369, 342, -2053, -342, 342, 684, -1711, 0, -2396, -684, 0 },
    { 1564, -2086, 521, 3128, -521, 2086, -1564, 1043, -2607, 0, 2607, -1043 },
    { 1173, 196, 391, 587, 196, 978, 0, 782, 391, 0, 782, 391 },
    { 978, -782, 587, 391, 196, 782, -196, 391, -587, 0, 1369, -391 },
    { 0, -391, 391, 0, -391, 391, 0, 196, -782, 0, 196, -196 },
    { 754, -224, -531, 503, 196, 558, 251, 609, -28, 0, 698, 391 },
    { 587, 0, 196, 391, -196, 587, -196, 391, 196, 0, 587, -196 },
    { 587, -391, 196, 0, -196, 391, -587, 391, -196, 0, 196, -391 },
    { 1564, 587, 1956, 978, 196, 1369, 587, 1760, 782, 0, 1173, 391 },
    { 489, -489, 880, -98, -880, 293, -489, 684, -293, 0, 98, -684 },
    { 1026, 49, 342, 440, -342, 831, 49, 684, 244, 0, 635, -147 },
    { 1173, -391, 391, 0, -391, 1564, -587, 782, -196, 0, 782, -782 },
    { 821, -156, 274, 235, -274, 626, -352, 547, 39, 0, 430, -78 },
    { 489, -652, 163, 978, -163, 652, -489, 326, -815, 0, 815, -326 },
    { 587, -782, 196, 1173, -196, 782, -587, 391, -978, 0, 978, -391 },
    { 1257, -1676, 419, 2514, -419, 1676, -1257, 838, -2095, 0, 2095, -838 },
    { 587, 0, 196, 391, -196, 782, -196, 391, 196, 0, 587, -391 },
};

// Keys 21 to 108 of the two stretch tunings; the other keys are 0.
constexpr int kStretchFirstKey = 21;
// The last key written is 21 + 88 - 1 = 108, which stays inside the 128-entry offset array.
constexpr int kStretchKeyCount = 88;

const int16_t kEqualStretch[kStretchKeyCount] = {
    -300, -245, -270, -240, -190, -180, -155, -140, -20,  -30,  0,    -70,
    -80,  -30,  0,    -90,  -89,  -70,  -70,  -70,  -120, -40,  -40,  -200,
    -145, -60,  -170, -182, -160, 120,  131,  61,   17,   70,   150,  -30,
    65,   131,  80,   40,   130,  120,  0,    63,   140,  230,  300,  50,
    131,  80,   150,  90,   250,  300,  310,  380,  480,  630,  650,  630,
    660,  740,  400,  600,  600,  800,  800,  870,  770,  1000, 1060, 1100,
    1200, 1300, 1400, 1400, 1600, 1700, 1800, 1901, 2200, 2500, 2700, 3400,
    3500, 3600, 4000, 4300,
};

const int16_t kTavuStretch[kStretchKeyCount] = {
    -600, -400, -1000, -1200, -1000, -900, -1070, -690, -460, -450, -430, -320,
    -380, -370, -120,  -180,  -20,   -240, -180,  -190, -40,  -130, -90,  -110,
    -120, -140, -460,  -440,  -140,  -30,  -110,  -110, -120, 190,  60,   -140,
    80,   80,   -90,   -120,  20,    70,   310,   240,  190,  210,  490,  -60,
    220,  260,  260,   510,   520,   460,  340,   420,  560,  820,  930,  550,
    560,  840,  930,   860,   1160,  1130, 1170,  1280, 1390, 1340, 1280, 1740,
    1730, 1330, 1440,  1680,  2070,  2010, 2020,  2400, 3700, 3700, 3600, 3500,
    3700, 3700, 3800,  3100,
};
}

cTemperament::cTemperament() {}

cTemperament::~cTemperament() {}

juce::String cTemperament::getName(int index) const
{
    // An index outside 0 to 25 gives an empty name rather than reading past kNames.
    return index >= 0 && index < kCount ? juce::String(kNames[index]) : juce::String();
}

bool cTemperament::needsRootNote(int index) const
{
    // With kBuiltInCount at 23 this is 3 to 22, so indices 0 to 2 and the user slots give the same
    // offsets whatever root is passed.
    return index >= kFirstTwelve && index < kBuiltInCount;
}

void cTemperament::clearTuning(Tuning& tuning) noexcept
{
    for (auto& o : tuning.offset)
        o = 0;
}

void cTemperament::getTuning(int index, Tuning& tuning, int root) const
{
    clearTuning(tuning);
    // Index 0 matches no branch below and stays the cleared, all-zero tuning.
    if (index == 1 || index == 2)
    {
        const int16_t* table = index == 1 ? kEqualStretch : kTavuStretch;
        for (int i = 0; i < kStretchKeyCount; ++i)
            tuning.offset[kStretchFirstKey + i] = table[i];
    }
    else if (needsRootNote(index))
    {
        // A root outside 0 to 11 is folded into the octave rather than read past the row.
        const int r = ((root % 12) + 12) % 12;
        // Each key reads column (k + r) mod 12, so every octave repeats the row shifted by the
        // root. With root 2, key 0 takes column 2 and key 10 takes column 0, and a root of -1
        // folds to r = 11.
        for (int k = 0; k < kKeyCount; ++k)
            tuning.offset[k] = kTwelve[index - kFirstTwelve][(k + r) % 12];
    }
    else if (index >= kFirstUser && index <= kLastUser)
        loadFile(getUserFileName(index), tuning);
}

juce::String cTemperament::getUserFileName(int index) const
{
    const auto folder = cPluginPath().getPath(cPluginPath::kUserTemperament);
    if (index < kFirstUser || index > kLastUser)
        return folder.getChildFile("unknow.xml").getFullPathName();
    // The slot number in the file name starts at 1: index 23 gives temperament_user_1.xml and
    // index 25 gives temperament_user_3.xml.
    return folder.getChildFile("temperament_user_" + juce::String(index - kFirstUser + 1) + ".xml")
        .getFullPathName();
}

int cTemperament::loadFile(const juce::String& path, Tuning& tuning) const
{
    // Cleared before parsing, so each early return below hands back a flat tuning, and keys
    // without a valid entry stay 0.
    clearTuning(tuning);
    auto& log = cLog::getInstance();
    auto root = cUserXml::parseFile(juce::File(path));
    if (root == nullptr)
    {
        // A user slot never saved has no file: that is normal, not an error.
        log.log(juce::File(path).existsAsFile() ? 3 : 1, "Temperament %s not read, flat tuning used", path.toRawUTF8());
        return kNoDocument;
    }
    if (!cUserXml::isNamed(*root, "temperament"))
    {
        log.log(3, "Temperament %s has the wrong root element <%s>, flat tuning used", path.toRawUTF8(),
                root->getTagName().toRawUTF8());
        return kWrongRoot;
    }
    // Any other type returns kOk with the tuning left all zeros; only the log tells this apart
    // from a normal file.
    if (root->getStringAttribute("type") != "normal")
    {
        log.log(3, "Temperament %s is of type \"%s\", flat tuning used", path.toRawUTF8(),
                root->getStringAttribute("type").toRawUTF8());
        return kOk;
    }
    int ignored = 0;
    // Children not named tuning are skipped. A key listed more than once keeps its last valid
    // value, since each entry overwrites the one before.
    for (auto* e = root->getFirstChildElement(); e != nullptr; e = e->getNextElement())
    {
        if (!cUserXml::isNamed(*e, "tuning"))
            continue;
        const int key = cUserXml::getInt(*e, "key");
        const int value = cUserXml::getInt(*e, "value");
        // The range is checked before the cast, so a value within ±10000 always fits int16_t. An
        // entry out of range is counted and not applied, and its key keeps its earlier value or 0.
        if (key < 0 || key >= kKeyCount || value < -kMaxOffset || value > kMaxOffset)
        {
            ++ignored;
            continue;
        }
        tuning.offset[key] = static_cast<int16_t>(value);
    }
    if (ignored != 0)
        log.log(3, "Temperament %s: %d entries out of range ignored", path.toRawUTF8(), ignored);
    return kOk;
}

int cTemperament::saveFile(const juce::String& path, const Tuning& tuning) const
{
    // All 128 keys are written, zeros included, so a reload reproduces the tuning exactly,
    // whatever entries the old file held.
    juce::XmlElement root("temperament");
    root.setAttribute("type", "normal");
    for (int k = 0; k < kKeyCount; ++k)
    {
        auto* e = root.createNewChildElement("tuning");
        e->setAttribute("key", k);
        e->setAttribute("value", static_cast<int>(tuning.offset[k]));
    }
    return cUserXml::writeFile(root, juce::File(path)) ? kOk : kWriteFailed;
}

int cTemperament::saveUserTemperament(int index, const Tuning& tuning) const
{
    // Checked here, so a non-user index never writes to the "unknow.xml" path that getUserFileName
    // gives it.
    if (index < kFirstUser || index > kLastUser)
        return kWriteFailed;
    return saveFile(getUserFileName(index), tuning);
}
