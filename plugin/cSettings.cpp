#include "plugin/cSettings.h"

#include "core/runtime/cLog.h"
#include "plugin/cPluginPath.h"
#include "plugin/cUserFile.h"
#include "plugin/cUserXml.h"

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
}

juce::File cSettings::getFile()
{
    return cPluginPath().getPath(cPluginPath::kUserSetting).getChildFile("settings.xml");
}

int cSettings::save()
{
    juce::XmlElement root("settings");
    root.setAttribute("version", "1.0");
    root.createNewChildElement("channel")->setAttribute("value", m_midiChannel.load());
    root.createNewChildElement("updatecheck")->setAttribute("value", m_updateCheck ? 1 : 0);
    const auto file = getFile();
    if (m_damaged)
    {
        // The file that could not be read is kept before anything replaces it.
        juce::String why;
        const auto copy = cUserFile::keepCopy(file, "damaged", &why);
        if (copy == juce::File() && cUserFile::read(file).status != cUserFile::ReadStatus::missing)
        {
            cLog::getInstance().log(3, "Settings not saved: no copy of the unreadable %s could be kept (%s)",
                                    file.getFullPathName().toRawUTF8(), why.toRawUTF8());
            return -1;
        }
        if (copy != juce::File())
            cLog::getInstance().log(2, "Unreadable settings kept as %s", copy.getFullPathName().toRawUTF8());
    }
    if (!cUserXml::writeFile(root, file))
        return -1;
    m_damaged = false;
    return 0;
}

void cSettings::apply(const juce::XmlElement& element)
{
    if (cUserXml::isNamed(element, "updatecheck"))
        m_updateCheck = cUserXml::getBool(element, "value", true);
    if (cUserXml::isNamed(element, "channel"))
    {
        const int value = cUserXml::getInt(element, "value");
        if (value < 1 || value > kAnyChannel)
            cLog::getInstance().log(3, "Settings: MIDI channel %d out of range, %d kept", value, kAnyChannel);
        else if (m_locked == 0)
            m_midiChannel = value;
    }
}

void cSettings::salvage(const juce::File& file)
{
    const auto read = cUserFile::read(file);
    juce::String text;
    if (!read.ok() || !cUserXml::decodeText(read.data.getData(), read.data.getSize(), text))
        return;
    // Each entry on its own: a damaged neighbour does not take the others with it.
    for (const char* name : { "channel", "updatecheck" })
    {
        const int start = text.indexOf("<" + juce::String(name) + " ");
        if (start < 0)
            continue;
        const int end = text.indexOfChar(start, '>');
        if (end < 0)
            continue;
        auto tag = text.substring(start, end + 1);
        if (!tag.endsWith("/>"))
            tag = tag.dropLastCharacters(1) + "/>";
        if (auto element = cUserXml::parseText(tag, file.getFullPathName()))
        {
            apply(*element);
            cLog::getInstance().log(2, "Settings: <%s> read from the damaged file", name);
        }
    }
}

int cSettings::load()
{
    m_updateCheck = true;
    m_midiChannel = kAnyChannel;
    m_damaged = false;

    const auto file = getFile();
    auto root = cUserXml::parseFile(file);
    if (root == nullptr)
    {
        // No settings file until the first save: that is normal, not an error.
        const bool missing = cUserFile::read(file, 0).status == cUserFile::ReadStatus::missing;
        cLog::getInstance().log(missing ? 1 : 3, "Settings not read, defaults kept: %s",
                                file.getFullPathName().toRawUTF8());
        if (!missing)
        {
            m_damaged = true;
            salvage(file);
        }
        return 255;
    }
    if (!cUserXml::isNamed(*root, "settings"))
    {
        m_damaged = true;
        cLog::getInstance().log(3, "Settings file has the wrong root element <%s>, defaults kept",
                                root->getTagName().toRawUTF8());
        return 254;
    }

    if (auto* update = cUserXml::findChild(*root, "updatecheck"))
        apply(*update);
    if (auto* channel = cUserXml::findChild(*root, "channel"))
        apply(*channel);
    return 0;
}
