#include "plugin/cAppEnvironment.h"

#include <string>

#include "core/runtime/cLog.h"
#include "plugin/cPluginPath.h"
#include "plugin/cUserXml.h"

namespace
{
// A key goes into an HTTP header: anything beyond a printable token is refused rather than
// passed on.
bool isUsableKey(const juce::String& key)
{
    return key.isNotEmpty() && key.length() <= 256
        && key.containsOnly("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_.");
}
}

cAppEnvironment::cAppEnvironment() {}

cAppEnvironment::~cAppEnvironment() {}

juce::File cAppEnvironment::getConfigFile()
{
    return cPluginPath().getUserSettingFolder().getChildFile("environment.xml");
}

juce::String cAppEnvironment::readChatApiKey(const juce::File& configFile)
{
    auto& log = cLog::getInstance();
    if (!configFile.existsAsFile())
    {
        log.log(1, "No chat service key configured");
        return {};
    }
    auto root = cUserXml::parseFile(configFile);
    if (root == nullptr || !cUserXml::isNamed(*root, "environment"))
    {
        log.log(3, "Unreadable environment file, no chat service key");
        return {};
    }
    auto* element = cUserXml::findChild(*root, "chatApiKey");
    const auto key = element != nullptr ? element->getStringAttribute("value").trim() : juce::String();
    if (!isUsableKey(key))
    {
        log.log(3, "No usable chat service key in the environment file");
        return {};
    }
    return key;
}

const cAppEnvironment::Info* cAppEnvironment::getInfo()
{
    static const std::string chatApiKey = readChatApiKey(getConfigFile()).toStdString();
    static const Info info {
        "Q7RElectricPiano",
        "https://store.kestrano.com/en-gb/product/Q7R-Electric-Piano",
        "https://store.kestrano.com/API/version.php",
        chatApiKey.c_str(),
        "@preset/q7r-electric-piano-prod",
    };
    return &info;
}
