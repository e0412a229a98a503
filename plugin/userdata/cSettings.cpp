#include "plugin/userdata/cSettings.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

#include "core/runtime/cLog.h"
#include "plugin/cPluginPath.h"
#include "plugin/userdata/cUserFile.h"
#include "plugin/cUtf8.h"
#include "plugin/userdata/cUserXml.h"

cSettings::cSettings() {}

cSettings::~cSettings() {}

void cSettings::reset()
{
    m_midiChannel = kAnyChannel;
    m_updateCheck = true;
}

void cSettings::setMidiChannel(int channel)
{
    if (channel == m_midiChannel || m_locked != 0)
        return;
    m_midiChannel = channel;
    m_changed = true;
    m_channelChanged = true;
}

juce::String cSettings::getMidiChannelName(int channel)
{
    return channel == kAnyChannel ? juce::String("Any") : juce::String(channel);
}

void cSettings::setUpdateCheck(bool on)
{
    if (on == m_updateCheck)
        return;
    m_updateCheck = on;
    m_changed = true;
    m_updateCheckChanged = true;
}

juce::File cSettings::getFile()
{
    return cPluginPath().getPath(cPluginPath::kUserSetting).getChildFile("settings.xml");
}

juce::File cSettings::getLastGoodFile()
{
    return getFile().getSiblingFile("settings.xml.lastgood");
}

juce::File cSettings::getLockFile()
{
    return getFile().getSiblingFile(".settings.lock");
}

namespace
{
int indexOf(const juce::XmlElement& root, const juce::XmlElement* element)
{
    int index = 0;
    for (auto* child = root.getFirstChildElement(); child != nullptr; child = child->getNextElement(), ++index)
        if (child == element)
            return index;
    return -1;
}

// Puts a fresh entry in place of the first one of that name (or at index when there is none)
// and drops any later ones; the element's index.
int setEntry(juce::XmlElement& root, const juce::String& name, int value, int index)
{
    auto* entry = new juce::XmlElement(name);
    entry->setAttribute("value", value);
    auto* existing = cUserXml::findChild(root, name);
    if (existing == nullptr)
        root.insertChildElement(entry, index);
    else
        root.replaceChildElement(existing, entry);
    for (auto* child = entry->getNextElement(); child != nullptr;)
    {
        auto* next = child->getNextElement();
        if (cUserXml::isNamed(*child, name))
            root.removeChildElement(child, true);
        child = next;
    }
    return indexOf(root, entry);
}
}

int cSettings::save()
{
    m_saveError = {};
    const auto file = getFile();
    // Programs that close together save one after the other, each over what the last one wrote.
    const cUserFile::ScopedLock lock(getLockFile(), kLockWaitMs);
    if (lock.getSetAside() != juce::File())
        cLog::getInstance().log(2, "Settings lock file was not a file; moved aside to %s",
                                lock.getSetAside().getFullPathName().toRawUTF8());
    if (!lock.isLocked())
        cLog::getInstance().log(2, "Settings saved without their lock (%s): the file is read again before it is replaced",
                                lock.getReason().isNotEmpty() ? lock.getReason().toRawUTF8() : "another program holds it");
    // A program that holds the lock too long, or one that saves without it, may replace the file
    // between this one's read and its write: the file is replaced only while it still holds what
    // was read, and otherwise read and merged again, so that no save lands over a newer one.
    for (int attempt = 0; attempt < 16; ++attempt)
    {
        juce::String why;
        const auto read = cUserFile::read(file, cUserXml::kMaxFileSize);
        const int result = saveOver(read, why);
        if (result == 0)
        {
            // Saved: a later save writes only what changes after this.
            m_changed = m_channelChanged = m_updateCheckChanged = false;
            return 0;
        }
        if (why != cUserFile::changedMeanwhile)
        {
            m_saveError = why;
            return -1;
        }
    }
    m_saveError = "other programs kept changing it";
    cLog::getInstance().log(3, "Settings not saved: %s", m_saveError.toRawUTF8());
    return -1;
}

int cSettings::saveOver(const cUserFile::ReadResult& read, juce::String& why)
{
    const auto file = getFile();
    // What the file holds now, so that entries this instance did not change (the channel of a
    // locked plug-in instance, what another program saved meanwhile, entries of other versions)
    // stay as they are.
    std::unique_ptr<juce::XmlElement> root;
    const auto fromFile = readEntries(read, &root);
    if (root != nullptr && !root->getTagName().equalsIgnoreCase("settings"))
        root.reset();
    const auto inFile = root != nullptr ? fromFile : Entries();
    const auto stored = readStored(read, fromFile);
    // A file or entry that stopped reading since load (another instance, an editor) is kept too.
    const bool keepDamaged = m_damaged || root == nullptr || (inFile.channelSeen && !inFile.channel)
                             || (inFile.updateCheckSeen && !inFile.updateCheck);
    if (root == nullptr)
        root = std::make_unique<juce::XmlElement>("settings");
    root->setTagName("settings");
    root->setAttribute("version", "1.0");
    int channelIndex = -1;
    if (m_locked == 0 && m_channelChanged)
        channelIndex = setEntry(*root, "channel", m_midiChannel.load(), 0);
    else if (inFile.channel)
        channelIndex = indexOf(*root, cUserXml::findChild(*root, "channel"));
    else
        // The file lost its channel since load (or never parsed): the last good one stands.
        channelIndex = setEntry(*root, "channel", stored.channel.value_or(m_storedChannel), 0);
    if (m_updateCheckChanged)
        setEntry(*root, "updatecheck", m_updateCheck ? 1 : 0, channelIndex + 1);
    else if (!inFile.updateCheck)
        // Unchanged here: as a load would read it now (off where the file's cannot be read).
        setEntry(*root, "updatecheck", stored.updateCheck.value_or(m_updateCheck) ? 1 : 0, channelIndex + 1);

    if (keepDamaged && read.status != cUserFile::ReadStatus::missing)
    {
        // The file that could not be read is kept before anything replaces it.
        const auto copy = cUserFile::keepCopy(file, "damaged", &why);
        if (copy == juce::File() && cUserFile::read(file).status != cUserFile::ReadStatus::missing)
        {
            why = "no copy of the unreadable file could be kept (" + why + ")";
            cLog::getInstance().log(3, "Settings not saved: %s: %s", file.getFullPathName().toRawUTF8(), why.toRawUTF8());
            return -1;
        }
        if (copy != juce::File())
            cLog::getInstance().log(2, "Unreadable settings kept as %s", copy.getFullPathName().toRawUTF8());
    }
    const auto text = cUserXml::toText(*root);
    why = cUserXml::checkText(juce::String::fromUTF8(text.data(), static_cast<int>(text.size())));
    if (why.isNotEmpty())
        why = "the document would be " + why + ", beyond what is read back";
    const auto unchanged = [&read, &file] {
        const auto now = cUserFile::read(file, cUserXml::kMaxFileSize);
        return now.status == read.status && now.data == read.data;
    };
    if (why.isNotEmpty() || !cUserFile::replace(file, text.data(), text.size(), &why, 0644, unchanged))
    {
        if (why != cUserFile::changedMeanwhile)
            cLog::getInstance().log(3, "Settings not saved: %s (%s)", file.getFullPathName().toRawUTF8(), why.toRawUTF8());
        return -1;
    }
    m_damaged = false;
    // What was just written is what a later damage falls back on.
    if (!cUserXml::writeFile(*root, getLastGoodFile()))
        cLog::getInstance().log(2, "No last good copy of the settings kept");
    return 0;
}

namespace
{
bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool isNameChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'
           || c == ':' || c == '.';
}

// A start tag whose name ends at pos, read to its end as far as it is intact.
struct Tag
{
    std::optional<std::string> value; // its "value" attribute, when its quotes close in the tag
    size_t end = 0;                   // just past it, or where it broke off
    bool closed = false;              // ends with "/>" or ">"; false: broken off or cut short
    bool empty = false;               // "/>"
};

Tag readTag(const std::string& bytes, size_t pos)
{
    Tag tag;
    for (;;)
    {
        while (pos < bytes.size() && isBlank(bytes[pos]))
            ++pos;
        tag.end = pos;
        if (pos >= bytes.size())
            return tag;
        if (bytes[pos] == '>' || bytes.compare(pos, 2, "/>") == 0)
        {
            tag.empty = bytes[pos] == '/';
            tag.end = pos + (tag.empty ? 2 : 1);
            tag.closed = true;
            return tag;
        }
        const auto nameStart = pos;
        while (pos < bytes.size() && isNameChar(bytes[pos]))
            ++pos;
        const auto name = bytes.substr(nameStart, pos - nameStart);
        while (pos < bytes.size() && isBlank(bytes[pos]))
            ++pos;
        if (name.empty() || pos >= bytes.size() || bytes[pos] != '=')
            return tag;
        ++pos;
        while (pos < bytes.size() && isBlank(bytes[pos]))
            ++pos;
        if (pos >= bytes.size() || (bytes[pos] != '"' && bytes[pos] != '\''))
            return tag;
        const char quote = bytes[pos++];
        const auto end = bytes.find_first_of(std::string(1, quote) + "<>", pos);
        if (end == std::string::npos || bytes[end] != quote)
            return tag;
        if (name == "value" && !tag.value)
            tag.value = bytes.substr(pos, end - pos);
        pos = end + 1;
    }
}

std::optional<bool> readSwitch(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return std::nullopt;
    const char c = text[first];
    if (c == '1' || c == 't' || c == 'T' || c == 'y' || c == 'Y')
        return true;
    if (c == '0' || c == 'f' || c == 'F' || c == 'n' || c == 'N')
        return false;
    return std::nullopt;
}
}

cSettings::Entries cSettings::scan(const std::string& bytes)
{
    Entries entries;
    // The elements open around the current place, the root first. An entry is a child of the
    // root; where damage hides the nesting (a tag broken off, an end tag that closes no open
    // element, markup after the root), no later element can be placed, and an entry there is
    // seen but cannot be read.
    std::vector<std::string> open;
    bool rootSeen = false;
    bool placeable = true;
    size_t pos = 0;
    while ((pos = bytes.find('<', pos)) != std::string::npos)
    {
        // Comments, CDATA sections and declarations hold no entry; an unterminated one ends the
        // text.
        const auto skipPast = [&bytes, &pos](const char* end) {
            const auto found = bytes.find(end, pos);
            pos = found == std::string::npos ? bytes.size() : found + std::strlen(end);
        };
        if (bytes.compare(pos, 4, "<!--") == 0)
        {
            pos += 4;
            skipPast("-->");
            continue;
        }
        if (bytes.compare(pos, 9, "<![CDATA[") == 0)
        {
            pos += 9;
            skipPast("]]>");
            continue;
        }
        if (bytes.compare(pos, 2, "<?") == 0)
        {
            skipPast("?>");
            continue;
        }
        if (bytes.compare(pos, 2, "<!") == 0)
        {
            // A document type's internal subset holds markup of its own.
            const auto subset = bytes.find('[', pos);
            if (subset != std::string::npos && subset < bytes.find('>', pos))
            {
                pos = subset;
                skipPast("]");
            }
            skipPast(">");
            continue;
        }
        const bool endTag = bytes.compare(pos, 2, "</") == 0;
        pos += endTag ? 2 : 1;
        const auto nameStart = pos;
        while (pos < bytes.size() && isNameChar(bytes[pos]))
            ++pos;
        const auto name = bytes.substr(nameStart, pos - nameStart);
        if (name.empty())
        {
            // A '<' that starts no markup: the text is not XML from here on.
            placeable = false;
            continue;
        }
        if (endTag)
        {
            const auto close = bytes.find_first_of("<>", pos);
            const auto match = std::find(open.rbegin(), open.rend(), name);
            if (close == std::string::npos || bytes[close] != '>' || match != open.rbegin())
                placeable = false;
            if (match != open.rend())
                open.erase(std::prev(match.base()), open.end());
            if (open.empty())
                placeable = false;
            pos = close == std::string::npos ? bytes.size() : close + (bytes[close] == '>' ? 1 : 0);
            continue;
        }
        if (pos < bytes.size() && !isBlank(bytes[pos]) && bytes[pos] != '/' && bytes[pos] != '>')
        {
            placeable = false;
            continue;
        }
        const auto tag = readTag(bytes, pos);
        pos = tag.end;
        if (!rootSeen)
        {
            rootSeen = true;
            entries.rootFound = juce::String(name).equalsIgnoreCase("settings");
        }
        else
        {
            const bool entry = placeable && open.size() == 1;
            if (name == "channel" && !entries.channel && (entry || (!placeable && !entries.channelSeen)))
            {
                entries.channelSeen = true;
                // A value that is not strict UTF-8 must never become a string: it stays unread.
                if (entry && tag.value && cUtf8::isStrict(tag.value->data(), tag.value->size()))
                {
                    const int channel
                        = cUserXml::parseInt(juce::String::fromUTF8(tag.value->data(), static_cast<int>(tag.value->size())));
                    if (channel >= 1 && channel <= kAnyChannel)
                        entries.channel = channel;
                }
            }
            else if (name == "updatecheck" && !entries.updateCheck && (entry || (!placeable && !entries.updateCheckSeen)))
            {
                entries.updateCheckSeen = true;
                if (entry && tag.value)
                    entries.updateCheck = readSwitch(*tag.value);
            }
        }
        if (!tag.closed)
            placeable = false;
        else if (!tag.empty)
            open.push_back(name);
    }
    if (!entries.rootFound)
        return {};
    return entries;
}

cSettings::Entries cSettings::readLastGood(bool* found)
{
    const auto read = cUserFile::read(getLastGoodFile(), cUserXml::kMaxFileSize);
    if (found != nullptr)
        *found = read.status != cUserFile::ReadStatus::missing;
    if (!read.ok())
        return {};
    return scan(std::string(static_cast<const char*>(read.data.getData()), read.data.getSize()));
}

cSettings::Entries cSettings::readEntries(const cUserFile::ReadResult& read, std::unique_ptr<juce::XmlElement>* parsed)
{
    std::unique_ptr<juce::XmlElement> root;
    juce::String text;
    if (read.ok() && cUserXml::decodeText(read.data.getData(), read.data.getSize(), text))
        root = cUserXml::parseText(text, getFile().getFullPathName());
    Entries entries;
    if (root != nullptr && root->getTagName().equalsIgnoreCase("settings"))
        entries = entriesOf(*root);
    else if (read.ok())
    {
        // Of a damaged file, what it still holds (a text that is not UTF-8 is scanned as bytes:
        // the entries are ASCII).
        const auto* bytes = static_cast<const char*>(read.data.getData());
        entries = text.isNotEmpty() ? scan(text.toStdString()) : scan(std::string(bytes, read.data.getSize()));
    }
    if (parsed != nullptr)
        *parsed = std::move(root);
    return entries;
}

cSettings::Stored cSettings::readStored(const cUserFile::ReadResult& read, const Entries& fromFile)
{
    Stored stored;
    bool lastGoodFound = false;
    const auto lastGood = readLastGood(&lastGoodFound);
    if (read.status == cUserFile::ReadStatus::missing)
    {
        stored.channel = lastGood.channel;
        if (lastGoodFound)
            stored.updateCheck = lastGood.updateCheck.value_or(false);
        return stored;
    }
    stored.channel = fromFile.channel ? fromFile.channel : lastGood.channel;
    stored.updateCheck = fromFile.updateCheck.value_or(false);
    return stored;
}

cSettings::Entries cSettings::entriesOf(const juce::XmlElement& root)
{
    Entries entries;
    entries.rootFound = true;
    if (auto* channel = cUserXml::findChild(root, "channel"))
    {
        entries.channelSeen = true;
        if (channel->hasAttribute("value"))
            if (const int value = cUserXml::parseInt(channel->getStringAttribute("value")); value >= 1 && value <= kAnyChannel)
                entries.channel = value;
    }
    if (auto* update = cUserXml::findChild(root, "updatecheck"))
    {
        entries.updateCheckSeen = true;
        if (update->hasAttribute("value"))
            entries.updateCheck = readSwitch(update->getStringAttribute("value").toStdString());
    }
    return entries;
}

void cSettings::take(const Entries& entries)
{
    if (entries.updateCheck)
        m_updateCheck = *entries.updateCheck;
    if (entries.channel)
    {
        m_storedChannel = *entries.channel;
        if (m_locked == 0)
            m_midiChannel = *entries.channel;
    }
}

juce::String cSettings::takeLoadReport()
{
    auto report = m_loadReport;
    m_loadReport = {};
    return report;
}

int cSettings::load()
{
    m_updateCheck = true;
    m_midiChannel = kAnyChannel;
    m_storedChannel = kAnyChannel;
    m_damaged = false;
    m_loadReport = {};

    removeLeftovers();
    const auto file = getFile();
    const auto read = cUserFile::read(file, cUserXml::kMaxFileSize);
    if (read.status == cUserFile::ReadStatus::missing)
        return loadLastGood();

    std::unique_ptr<juce::XmlElement> root;
    const auto fromFile = readEntries(read, &root);
    const bool intact = root != nullptr && root->getTagName().equalsIgnoreCase("settings");
    const bool channelRead = fromFile.channel.has_value();
    const bool updateRead = fromFile.updateCheck.has_value();
    // An entry there that cannot be read is kept as it was before a save replaces it.
    m_damaged = !intact || (fromFile.channelSeen && !channelRead) || (fromFile.updateCheckSeen && !updateRead);
    Entries lastGood;
    if (!channelRead)
    {
        lastGood = readLastGood();
        lastGood.updateCheck.reset();
        take(lastGood);
    }
    take(fromFile);
    // A file is there, so the musician chose; a choice that cannot be read keeps the check off.
    if (!updateRead)
        m_updateCheck = false;
    // The channel is not a plug-in instance's to use: nothing to tell there.
    const bool channelTold = !channelRead && m_locked == 0;
    if (intact && updateRead && !channelTold)
    {
        if (!channelRead)
            cLog::getInstance().log(2, "Settings: no readable MIDI channel in %s; it is not used in a plug-in",
                                    file.getFullPathName().toRawUTF8());
        return 0;
    }

    const auto entryState = [](bool seen, bool readable) {
        return juce::String(readable ? "read" : seen ? "cannot be read" : "is missing");
    };
    juce::String report;
    report << "The settings file " << file.getFullPathName();
    if (intact)
    {
        juce::StringArray entries;
        if (!updateRead)
            entries.add("its update check " + entryState(fromFile.updateCheckSeen, false));
        if (channelTold)
            entries.add("its MIDI channel " + entryState(fromFile.channelSeen, false));
        report << " is incomplete (" << entries.joinIntoString(", ") << ")";
    }
    else
        report << " is damaged ("
               << (!read.ok() ? read.reason
                   : root != nullptr ? "its root element is <" + cUtf8::shortened(root->getTagName(), 40) + ">"
                                     : juce::String("it is not well-formed XML"))
               << ")";
    const auto origin = [](bool inFile, bool inCopy) {
        return juce::String(inFile ? "from the file" : inCopy ? "from the last good copy" : "not readable");
    };
    report << ".\nKept: MIDI channel " << getMidiChannelName(m_midiChannel) << " ("
           << (m_locked != 0 ? juce::String("fixed in a plug-in") : origin(channelRead, lastGood.channel.has_value()))
           << "), update check " << (m_updateCheck ? "on" : "off") << " (" << origin(updateRead, false) << ").";
    if (!updateRead)
        report << "\nThe update check stays off until you switch it on.";
    m_loadReport = report;
    cLog::getInstance().log(3, "%s", report.replace("\n", " ").toRawUTF8());
    if (intact)
        return 0;
    return root != nullptr ? 254 : 255;
}

void cSettings::removeLeftovers()
{
    const auto folder = getFile().getParentDirectory();
    if (!folder.isDirectory())
        return;
    // Only while no other program saves (its temporary file would be in use), and never waiting.
    const cUserFile::ScopedLock lock(getLockFile(), 0);
    if (!lock.isLocked())
        return;
    for (const auto& child : folder.findChildFiles(juce::File::findFiles, false, ".q7r-*"))
        if (!child.isSymbolicLink() && cUserFile::isTemporaryName(child.getFileName()) && child.deleteFile())
            cLog::getInstance().log(2, "Removed the temporary file of an interrupted settings save: %s",
                                    child.getFullPathName().toRawUTF8());
}

int cSettings::loadLastGood()
{
    const auto file = getFile();
    bool found = false;
    const auto lastGood = readLastGood(&found);
    if (!found)
    {
        // No settings file until the first save: that is normal, not an error.
        cLog::getInstance().log(1, "Settings not read, defaults kept: %s", file.getFullPathName().toRawUTF8());
        return 255;
    }
    // The file went since a save: the copy of that save holds what the musician chose, and an
    // update check it does not hold readably stays off.
    take(lastGood);
    m_updateCheck = lastGood.updateCheck.value_or(false);
    const auto origin = [](bool read) { return juce::String(read ? "from the last good copy" : "not readable"); };
    juce::String report;
    report << "The settings file " << file.getFullPathName() << " is missing.\nKept: MIDI channel "
           << getMidiChannelName(m_midiChannel) << " ("
           << (m_locked != 0 ? juce::String("fixed in a plug-in") : origin(lastGood.channel.has_value()))
           << "), update check " << (m_updateCheck ? "on" : "off") << " (" << origin(lastGood.updateCheck.has_value())
           << "), as " << getLastGoodFile().getFullPathName() << " holds them.";
    if (!m_updateCheck)
        report << "\nThe update check stays off until you switch it on.";
    m_loadReport = report;
    cLog::getInstance().log(3, "%s", report.replace("\n", " ").toRawUTF8());
    return 255;
}
