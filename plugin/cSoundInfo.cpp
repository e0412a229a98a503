/*
 * Builds the sound list from a bank container or a plain XML file. load picks a reader by
 * extension, checks the root element and hands it to readDocument, which appends the bank entries
 * and, through readTone, one tone per element in document order. Numbers read from attributes are
 * cut to 16 bits on the way in. Effect slot and parameter indices are clamped, so no element can
 * index outside the fixed arrays. The lookups return pointers into the lists, which the next load
 * replaces.
 */
#include "plugin/cSoundInfo.h"

#include "bank/files/cFileX.h"
#include "core/runtime/cLog.h"
#include "plugin/userdata/cUserXml.h"

namespace
{
// Indexed by control kind; getControlKindName falls back to entry 0 for any index outside 0 to
// kControlKindCount - 1.
const char* const kControlKindNames[cSoundInfo::kControlKindCount] = {
    "None",          "Hammer Noise", "Key Off Noise", "Damper Noise",  "String Resonance", "Off Noise",
    "Bell",          "Growl",        "Cabinet Reso",  "Click On",      "Click Off",        "Percussion",
    "Ride",          "Attack",       "Hold",          "Decay",         "Sustain",          "Release",
    "On Noise",      "Damper Reso",  "Polyphonic",    "Pluck",         "String Noise",     "Amp Noise",
    "Blow",          "Key Noise",    "Cutoff",        "Resonance",     "Line",             "Mic",
    "Crescendo",
};

// Keeps the low 16 bits and reads them as signed: 40000 becomes -24536, 65537 becomes 1, and -1
// stays -1.
int16_t to16(int value)
{
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<unsigned int>(value) & 0xFFFFu));
}

// Keeps the low 16 bits as unsigned: -1 becomes 65535 and 70000 becomes 4464.
uint16_t toU16(int value)
{
    return static_cast<uint16_t>(static_cast<unsigned int>(value) & 0xFFFFu);
}
}

cSoundInfo::cSoundInfo()
{
    setDefaults();
}

cSoundInfo::~cSoundInfo() {}

void cSoundInfo::setDefaults()
{
    version = "0.0";
    plugin = "none";
    soundfonts.clear();
    tones.clear();
}

const cSoundInfo::cSoundfontInfo* cSoundInfo::getSoundfont(int index) const
{
    // The pointer is into the vector, so it holds only until the lists are cleared or appended to.
    return index >= 0 && index < getSoundfontCount() ? &soundfonts[static_cast<size_t>(index)] : nullptr;
}

const cSoundInfo::cToneInfo* cSoundInfo::getTone(int index) const
{
    return index >= 0 && index < getToneCount() ? &tones[static_cast<size_t>(index)] : nullptr;
}

int cSoundInfo::findToneIndex(int id) const
{
    // Tones may share an id; the earliest in file order wins.
    for (size_t i = 0; i < tones.size(); ++i)
        if (tones[i].id == id)
            return static_cast<int>(i);
    return -1;
}

const char* cSoundInfo::getControlKindName(int kind)
{
    return kind >= 0 && kind < kControlKindCount ? kControlKindNames[kind] : kControlKindNames[0];
}

int cSoundInfo::load(const juce::File& file)
{
    // readDocument only appends, so without this reset a second load would add to the first load's
    // lists.
    setDefaults();
    auto& log = cLog::getInstance();
    const auto path = file.getFullPathName();
    const auto extension = file.getFileExtension();

    std::unique_ptr<juce::XmlElement> root;
    // Compared case-sensitively, so ".XML" is refused as an unsupported type.
    if (extension == ".xml")
        root = cUserXml::parseFile(file);
    else if (extension == ".kql")
        root = readContainer(file);
    else
    {
        log.log(3, "Sound list %s: unsupported file type", path.toRawUTF8());
        return kWrongExtension;
    }

    if (root == nullptr)
    {
        log.log(3, "Sound list %s not read, no banks and no tones", path.toRawUTF8());
        return kNoDocument;
    }
    if (!cUserXml::isNamed(*root, "soundinfo"))
    {
        log.log(3, "Sound list %s has the wrong root element <%s>", path.toRawUTF8(),
                root->getTagName().toRawUTF8());
        return kWrongRoot;
    }
    readDocument(*root);
    return kOk;
}

std::unique_ptr<juce::XmlElement> cSoundInfo::readContainer(const juce::File& file)
{
    auto& log = cLog::getInstance();
    const auto path = file.getFullPathName();
    cFileX container;
    container.setPath(path.toStdString());
    if (container.open() < 0)
    {
        log.log(3, "Cannot open sound list container %s", path.toRawUTF8());
        return nullptr;
    }
    const int64_t size = container.getSize();
    // An empty container, or one above the XML size cap, is refused before any buffer is
    // allocated.
    if (size <= 0 || size > cUserXml::kMaxFileSize)
    {
        log.log(3, "Sound list container %s holds %lld bytes", path.toRawUTF8(), static_cast<long long>(size));
        container.close();
        return nullptr;
    }
    juce::MemoryBlock bytes(static_cast<size_t>(size));
    // One item of the full size is requested, so any short read returns a count other than 1.
    if (container.read(bytes.getData(), static_cast<size_t>(size), 1) != 1)
    {
        log.log(3, "Short read in sound list container %s", path.toRawUTF8());
        container.close();
        return nullptr;
    }
    container.close();
    return cUserXml::parseBytes(bytes.getData(), bytes.getSize(), path);
}

void cSoundInfo::readDocument(const juce::XmlElement& root)
{
    version = root.getStringAttribute("version");
    plugin = root.getStringAttribute("plugin");

    // Only the first soundfontlist child is read, and elements of other names inside it are
    // skipped.
    if (auto* list = cUserXml::findChild(root, "soundfontlist"))
    {
        for (auto* e = list->getFirstChildElement(); e != nullptr; e = e->getNextElement())
        {
            if (!cUserXml::isNamed(*e, "soundfont"))
                continue;
            cSoundfontInfo info;
            info.filename = e->getStringAttribute("filename");
            // A missing block attribute reads as 0.
            info.block = to16(cUserXml::getInt(*e, "block"));
            soundfonts.push_back(info);
        }
    }

    if (auto* list = cUserXml::findChild(root, "tonelist"))
        for (auto* e = list->getFirstChildElement(); e != nullptr; e = e->getNextElement())
            if (cUserXml::isNamed(*e, "tone"))
                readTone(*e);
}

void cSoundInfo::readTone(const juce::XmlElement& element)
{
    cToneInfo tone;
    tone.name = element.getStringAttribute("name");
    tone.soundfont = element.getStringAttribute("soundfont");
    tone.group = element.getStringAttribute("group");
    tone.id = toU16(cUserXml::getInt(element, "id"));
    tone.cc00 = toU16(cUserXml::getInt(element, "cc00"));
    tone.cc32 = toU16(cUserXml::getInt(element, "cc32"));
    tone.pc = toU16(cUserXml::getInt(element, "pc"));
    tone.icon = toU16(cUserXml::getInt(element, "icon"));

    for (auto* efx = element.getFirstChildElement(); efx != nullptr; efx = efx->getNextElement())
    {
        if (!cUserXml::isNamed(*efx, "efx"))
            continue;
        // Slot indices are clamped rather than rejected: block 7 writes slot 2 and -1 writes slot
        // 0. Two efx elements can therefore land in the same slot, and the later one overwrites
        // its type and switch and the parameters it names.
        auto& block = tone.efx[juce::jlimit(0, kEfxBlockCount - 1, cUserXml::getInt(*efx, "block"))];
        block.type = to16(cUserXml::getInt(*efx, "type"));
        block.efxSwitch = to16(cUserXml::getInt(*efx, "switch"));
        for (auto* prm = efx->getFirstChildElement(); prm != nullptr; prm = prm->getNextElement())
        {
            if (!cUserXml::isNamed(*prm, "prm"))
                continue;
            // Likewise, parameter id 20 writes parameter 15; parameters that no prm names keep
            // their earlier value, 0 in a new tone.
            const int id = juce::jlimit(0, kEfxPrmCount - 1, cUserXml::getInt(*prm, "id"));
            block.prm[id] = to16(cUserXml::getInt(*prm, "value"));
        }
    }
    tones.push_back(tone);
}
