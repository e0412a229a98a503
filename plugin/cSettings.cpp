#include "plugin/cSettings.h"

#include "core/runtime/cLog.h"
#include "plugin/cPluginPath.h"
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
    return cUserXml::writeFile(root, getFile()) ? 0 : -1;
}

int cSettings::load()
{
    m_updateCheck = true;
    m_midiChannel = kAnyChannel;

    const auto file = getFile();
    auto root = cUserXml::parseFile(file);
    if (root == nullptr)
    {
        // No settings file until the first save: that is normal, not an error.
        cLog::getInstance().log(file.existsAsFile() ? 3 : 1, "Settings not read, defaults kept: %s",
                                file.getFullPathName().toRawUTF8());
        return 255;
    }
    if (!cUserXml::isNamed(*root, "settings"))
    {
        cLog::getInstance().log(3, "Settings file has the wrong root element <%s>, defaults kept",
                                root->getTagName().toRawUTF8());
        return 254;
    }

    if (auto* update = cUserXml::findChild(*root, "updatecheck"))
        m_updateCheck = cUserXml::getBool(*update, "value", true);

    if (auto* channel = cUserXml::findChild(*root, "channel"))
    {
        const int value = cUserXml::getInt(*channel, "value");
        if (value < 1 || value > kAnyChannel)
            cLog::getInstance().log(3, "Settings: MIDI channel %d out of range, %d kept", value, kAnyChannel);
        else if (m_locked == 0)
            m_midiChannel = value;
    }
    return 0;
}
