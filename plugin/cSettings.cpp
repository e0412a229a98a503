/*
 * Loads and saves the MIDI channel and the update-check preference in settings.xml, keeping a last
 * good copy and a damaged copy beside it. load resets to defaults and parses the file with
 * cUserXml. When the file is not intact, it recovers entries by scanning the raw text, takes a
 * missing channel from the last good copy, and leaves a report for takeLoadReport. save rereads
 * the file so that entries it does not own survive. It writes the channel only when unlocked,
 * copies a damaged file aside first, then writes the file and the last good copy. m_damaged, set
 * by load and cleared by a successful save, links the two, while m_storedChannel carries the
 * channel load found to a locked instance's save.
 */
#include "plugin/cSettings.h"

#include <cstring>

#include "core/runtime/cLog.h"
#include "plugin/cPluginPath.h"
#include "plugin/cUserFile.h"
#include "plugin/cUtf8.h"
#include "plugin/cUserXml.h"

cSettings::cSettings() {}

cSettings::~cSettings() {}

// The stored channel and the damage flag are left alone, so a later save still treats the file as
// load found it.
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
}

juce::String cSettings::getMidiChannelName(int channel)
{
    return channel == kAnyChannel ? juce::String("Any") : juce::String(channel);
}

// Unlike the channel, this is not held back by the lock.
void cSettings::setUpdateCheck(bool on)
{
    if (on == m_updateCheck)
        return;
    m_updateCheck = on;
    m_changed = true;
}

// getPath creates the user Setting folder when it is missing, so the file's parent exists for a
// write.
juce::File cSettings::getFile()
{
    return cPluginPath().getPath(cPluginPath::kUserSetting).getChildFile("settings.xml");
}

juce::File cSettings::getLastGoodFile()
{
    return getFile().getSiblingFile("settings.xml.lastgood");
}

// Null when the file is missing, unreadable, not decodable, not well-formed, or has a root not
// named settings in any case. save takes null to mean the file is not intact now.
std::unique_ptr<juce::XmlElement> cSettings::readIntact(const juce::File& file)
{
    const auto read = cUserFile::read(file, cUserXml::kMaxFileSize);
    juce::String text;
    if (!read.ok() || !cUserXml::decodeText(read.data.getData(), read.data.getSize(), text))
        return {};
    auto root = cUserXml::parseText(text, file.getFullPathName());
    if (root == nullptr || !root->getTagName().equalsIgnoreCase("settings"))
        return {};
    return root;
}

namespace
{
// Counts child elements only; -1 when the element is not a child of root.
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
    // JUCE appends when the index is past the last child, so index 1 on an empty root still works.
    if (existing == nullptr)
        root.insertChildElement(entry, index);
    else
        root.replaceChildElement(existing, entry);
    // Only entries after the fresh one can share its name, since it took the first one's place.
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
    const auto file = getFile();
    // What the file holds now, so that entries this instance does not own (the channel of a
    // locked plug-in instance, entries of other versions) stay as they are.
    auto root = readIntact(file);
    // A file that stopped reading since load (another instance, an editor) is kept as well.
    const bool keepDamaged = m_damaged || root == nullptr;
    if (root == nullptr)
        root = std::make_unique<juce::XmlElement>("settings");
    // Also rewrites a root read in another case, such as "SETTINGS", in lower case.
    root->setTagName("settings");
    root->setAttribute("version", "1.0");
    int channelIndex = -1;
    // A locked instance never writes its own channel. It keeps the file's entry and only notes its
    // position, so the update check can follow it.
    if (m_locked == 0)
        channelIndex = setEntry(*root, "channel", m_midiChannel.load(), 0);
    else if (auto* kept = cUserXml::findChild(*root, "channel"))
        channelIndex = indexOf(*root, kept);
    else
    {
        // The file lost its channel since load (or never parsed): what load found stands.
        const auto read = cUserFile::read(file, cUserXml::kMaxFileSize);
        // A file that no longer parses may still hold a channel entry byte by byte; scan recovers
        // it before the stored channel is used.
        auto channel = read.ok() ? scan(std::string(static_cast<const char*>(read.data.getData()), read.data.getSize())).channel
                                 : std::nullopt;
        channelIndex = setEntry(*root, "channel", channel.value_or(m_storedChannel), 0);
    }
    // Placed right after the channel when missing; an existing entry is replaced where it stands.
    setEntry(*root, "updatecheck", m_updateCheck ? 1 : 0, channelIndex + 1);

    if (keepDamaged)
    {
        // The file that could not be read is kept before anything replaces it.
        juce::String why;
        const auto copy = cUserFile::keepCopy(file, "damaged", &why);
        // keepCopy gives an empty File on failure. Saving stops only when the file is still there
        // to be lost, so a file that vanished since load is simply written anew.
        if (copy == juce::File() && cUserFile::read(file).status != cUserFile::ReadStatus::missing)
        {
            cLog::getInstance().log(3, "Settings not saved: no copy of the unreadable %s could be kept (%s)",
                                    file.getFullPathName().toRawUTF8(), why.toRawUTF8());
            return -1;
        }
        if (copy != juce::File())
            cLog::getInstance().log(2, "Unreadable settings kept as %s", copy.getFullPathName().toRawUTF8());
    }
    // m_damaged stays set on failure, so the next save tries the copy again.
    if (!cUserXml::writeFile(*root, file))
        return -1;
    // Cleared after the write, so a later save does not copy the file just written as damaged.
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
    // The four XML whitespace characters.
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool isNameChar(char c)
{
    // ASCII only: any other byte, including UTF-8 lead bytes, ends a name.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'
           || c == ':' || c == '.';
}

// The "value" attribute of an entry whose name ends at pos, when its quotes close before the
// tag does.
std::optional<std::string> valueAttribute(const std::string& bytes, size_t pos)
{
    // Walks the attributes in order: blanks, a name, '=', blanks, then a quoted value. The first
    // "value" wins. A malformed attribute stops the walk with whatever was found before it, so
    // <channel value="5" x=y> still gives "5".
    std::optional<std::string> value;
    for (;;)
    {
        while (pos < bytes.size() && isBlank(bytes[pos]))
            ++pos;
        if (pos >= bytes.size() || bytes[pos] == '>' || bytes[pos] == '/' || bytes[pos] == '<')
            return value;
        const auto nameStart = pos;
        while (pos < bytes.size() && isNameChar(bytes[pos]))
            ++pos;
        const auto name = bytes.substr(nameStart, pos - nameStart);
        while (pos < bytes.size() && isBlank(bytes[pos]))
            ++pos;
        if (name.empty() || pos >= bytes.size() || bytes[pos] != '=')
            return value;
        ++pos;
        while (pos < bytes.size() && isBlank(bytes[pos]))
            ++pos;
        if (pos >= bytes.size() || (bytes[pos] != '"' && bytes[pos] != '\''))
            return value;
        const char quote = bytes[pos++];
        // A value that meets < or > before its closing quote counts as broken, so a missing quote
        // cannot swallow the following tags.
        const auto end = bytes.find_first_of(std::string(1, quote) + "<>", pos);
        if (end == std::string::npos || bytes[end] != quote)
            return value;
        if (name == "value" && !value)
            value = bytes.substr(pos, end - pos);
        pos = end + 1;
    }
}

std::optional<bool> readSwitch(const std::string& text)
{
    // Only the first nonblank character counts: "true", "yes" and "10" give true, "no" gives
    // false, and "2" or blank give none.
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
    bool rootSeen = false;
    size_t pos = 0;
    // Each '<' starts a candidate tag; the search resumes after whatever the previous step
    // consumed.
    while ((pos = bytes.find('<', pos)) != std::string::npos)
    {
        // Comments, declarations and end tags hold no entry; an unterminated one ends the text.
        const auto skipPast = [&bytes, &pos](const char* end) {
            const auto found = bytes.find(end, pos);
            pos = found == std::string::npos ? bytes.size() : found + std::strlen(end);
        };
        if (bytes.compare(pos, 4, "<!--") == 0)
        {
            // Skipping the opening first keeps "<!-->" from closing on its own dashes.
            pos += 4;
            skipPast("-->");
            continue;
        }
        if (bytes.compare(pos, 2, "<?") == 0)
        {
            skipPast("?>");
            continue;
        }
        if (bytes.compare(pos, 2, "<!") == 0 || bytes.compare(pos, 2, "</") == 0)
        {
            skipPast(">");
            continue;
        }
        // The name is read straight after '<', so "< channel" has an empty name and is passed
        // over.
        const auto nameStart = ++pos;
        while (pos < bytes.size() && isNameChar(bytes[pos]))
            ++pos;
        const auto name = bytes.substr(nameStart, pos - nameStart);
        if (name.empty())
            continue;
        // Only the first element's name decides the root; its attributes are not scanned.
        if (!rootSeen)
        {
            rootSeen = true;
            entries.rootFound = juce::String(name).equalsIgnoreCase("settings");
            continue;
        }
        // A name followed by any other byte, as in <channel" or a longer non-ASCII name, is not
        // taken as that entry.
        if (pos < bytes.size() && !isBlank(bytes[pos]) && bytes[pos] != '/' && bytes[pos] != '>')
            continue;
        // A later channel element is still read when earlier ones gave no valid value; channelSeen
        // records that one was there at all.
        if (name == "channel" && !entries.channel)
        {
            entries.channelSeen = true;
            // A value that is not strict UTF-8 must never become a string: it stays unread.
            if (const auto value = valueAttribute(bytes, pos); value && cUtf8::isStrict(value->data(), value->size()))
            {
                const int channel = cUserXml::parseInt(juce::String::fromUTF8(value->data(), static_cast<int>(value->size())));
                // A value outside 1 to 17 leaves the channel unread.
                if (channel >= 1 && channel <= kAnyChannel)
                    entries.channel = channel;
            }
        }
        else if (name == "updatecheck" && !entries.updateCheck)
        {
            entries.updateCheckSeen = true;
            if (const auto value = valueAttribute(bytes, pos))
                entries.updateCheck = readSwitch(*value);
        }
    }
    // Without a settings root nothing counts, not even the seen flags.
    if (!entries.rootFound)
        return {};
    return entries;
}

cSettings::Entries cSettings::readLastGood()
{
    // The copy is scanned rather than parsed, so a last good copy that is itself damaged still
    // yields its entries.
    const auto read = cUserFile::read(getLastGoodFile(), cUserXml::kMaxFileSize);
    if (!read.ok())
        return {};
    return scan(std::string(static_cast<const char*>(read.data.getData()), read.data.getSize()));
}

cSettings::Entries cSettings::entriesOf(const juce::XmlElement& root)
{
    Entries entries;
    entries.rootFound = true;
    // Only the first channel child is read. A missing value attribute or a value out of range
    // marks the entry seen but unread, which load treats as damage.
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
        // Stored even while locked, so save can write back what the file held; only an unlocked
        // instance uses it.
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
    // Defaults first: every path below, a missing file included, starts from these.
    m_updateCheck = true;
    m_midiChannel = kAnyChannel;
    m_storedChannel = kAnyChannel;
    m_damaged = false;
    m_loadReport = {};

    const auto file = getFile();
    const auto read = cUserFile::read(file, cUserXml::kMaxFileSize);
    // Returns before any report is built, so takeLoadReport stays empty and m_damaged stays false.
    if (read.status == cUserFile::ReadStatus::missing)
    {
        // No settings file until the first save: that is normal, not an error.
        cLog::getInstance().log(1, "Settings not read, defaults kept: %s", file.getFullPathName().toRawUTF8());
        return 255;
    }

    std::unique_ptr<juce::XmlElement> root;
    juce::String text;
    // When decoding fails, text stays empty, and that selects the raw-byte scan below.
    if (read.ok() && cUserXml::decodeText(read.data.getData(), read.data.getSize(), text))
        root = cUserXml::parseText(text, file.getFullPathName());
    const bool intact = root != nullptr && root->getTagName().equalsIgnoreCase("settings");

    // Entry by entry: of a damaged file, what it still holds (a text that is not UTF-8 is
    // scanned as bytes: the entries are ASCII).
    Entries fromFile;
    if (intact)
        fromFile = entriesOf(*root);
    else if (read.ok())
    {
        const auto* bytes = static_cast<const char*>(read.data.getData());
        // Decoded text is scanned as UTF-8; otherwise the raw bytes are scanned, where the
        // entries' ASCII can still be found.
        fromFile = text.isNotEmpty() ? scan(text.toStdString()) : scan(std::string(bytes, read.data.getSize()));
    }
    const bool channelRead = fromFile.channel.has_value();
    const bool updateRead = fromFile.updateCheck.has_value();
    // An entry there that cannot be read is kept as it was before a save replaces it.
    m_damaged = !intact || (fromFile.channelSeen && !channelRead) || (fromFile.updateCheckSeen && !updateRead);
    Entries lastGood;
    // The last good copy only fills the channel. Its update check is dropped, so the update choice
    // comes from the file alone.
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
    // The clean path: intact, the update check read, and the channel read or not this instance's
    // concern. Only the locked case with no channel is logged, at level 2.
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
                   : root != nullptr ? "its root element is <" + root->getTagName() + ">"
                                     : juce::String("it is not well-formed XML"))
               << ")";
    const auto origin = [](bool inFile, bool inCopy) {
        return juce::String(inFile ? "from the file" : inCopy ? "from the last good copy" : "not readable");
    };
    // Example: "The settings file … is incomplete (its MIDI channel cannot be read).\nKept: MIDI
    // channel 5 (from the last good copy), update check on (from the file)."
    report << ".\nKept: MIDI channel " << getMidiChannelName(m_midiChannel) << " ("
           << (m_locked != 0 ? juce::String("fixed in a plug-in") : origin(channelRead, lastGood.channel.has_value()))
           << "), update check " << (m_updateCheck ? "on" : "off") << " (" << origin(updateRead, false) << ").";
    if (!updateRead)
        report << "\nThe update check stays off until you switch it on.";
    m_loadReport = report;
    // Logged on one line at level 3; the multi-line text is kept for takeLoadReport.
    cLog::getInstance().log(3, "%s", report.replace("\n", " ").toRawUTF8());
    if (intact)
        return 0;
    // An intact but incomplete file still returns 0. 255 covers a read failure as well as text
    // that is not well-formed.
    return root != nullptr ? 254 : 255;
}
