#pragma once

#include <juce_core/juce_core.h>

// The one process-wide record of product constants read by the AI assistant and the update
// checker, and the user's chat-service key. The key is not built in: it is a user setting kept
// in a file of its own ("environment.xml", child "chatApiKey", in the user Setting folder) that
// only its owner may read (mode 0600). It is read when a request needs it, never logged, shown
// or put into the processor's saved state.
class cAppEnvironment
{
public:
    struct Info
    {
        const char* productId;
        const char* productPageUrl;
        const char* versionCheckUrl;
        const char* chatServiceUrl;
        const char* chatModelId;
    };

    cAppEnvironment();
    virtual ~cAppEnvironment();

    // The same record every time, in every processor instance; never freed.
    static const Info* getInfo();

    // The addresses requests go to: the record's, or the loopback override below.
    static juce::String getChatServiceUrl();
    static juce::String getVersionCheckUrl();
    // The host the product page and the downloads live on ("store.kestrano.com").
    static juce::String getMakerHost();

    // Test seam: points both services at a local server. Only plain-HTTP addresses on
    // 127.0.0.1 are accepted (false otherwise, nothing changes), so no build can be turned
    // to another host by it.
    static bool setServiceAddressOverride(const juce::String& chatUrl, const juce::String& versionUrl);
    static void clearServiceAddressOverride();

    // The configured key; empty when none is configured or the file is unusable.
    static juce::String getChatApiKey();
    static bool hasChatApiKey() { return getChatApiKey().isNotEmpty(); }
    // Stores the key (an empty one removes the file). False, with nothing changed, for a key that
    // is not a plain token or when the file could not be written.
    static bool setChatApiKey(const juce::String& key);

    // The configured key in the given configuration file; empty (with a log line that does not
    // show the key) when the file is missing, not a regular file, broken or holds no usable key.
    // A file in the Setting folder that others may read and that holds a key is made owner-only
    // first (through its own descriptor); a link's target is never changed, and a key others
    // may read through a link is not used.
    static juce::String readChatApiKey(const juce::File& configFile);
    // Writes the key through an owner-only temporary file that then replaces the target, so the
    // key is never on disk where others can read it.
    static bool writeChatApiKey(const juce::File& configFile, const juce::String& key);
    static juce::File getConfigFile();

    // A key goes into an HTTP header: anything beyond a printable token is refused.
    static bool isUsableKey(const juce::String& key);

private:
    // False when the key file is, or leads to, a file that others may read and cannot be made
    // owner-only.
    static bool makeOwnerOnly(const juce::File& configFile);
};
