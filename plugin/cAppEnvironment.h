#pragma once

#include <juce_core/juce_core.h>

// The one process-wide record of product constants read by the AI assistant and the update
// checker. The chat service's API key is not built in: it is a value of the user's
// configuration (the "chatApiKey" child of "environment.xml" in the user Setting folder), read
// once on first use and empty when not configured. The key is never logged.
class cAppEnvironment
{
public:
    struct Info
    {
        const char* productId;
        const char* productPageUrl;
        const char* versionCheckUrl;
        const char* chatApiKey;
        const char* chatModelId;
    };

    cAppEnvironment();
    virtual ~cAppEnvironment();

    // The same record every time, in every processor instance; never freed.
    static const Info* getInfo();

    // The configured API key in the given configuration file; empty (with a log line that does
    // not show the key) when the file is missing, broken or holds no usable key.
    static juce::String readChatApiKey(const juce::File& configFile);
    static juce::File getConfigFile();
};
