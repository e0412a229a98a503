#pragma once

#include <functional>

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include "online/WebRequestThread.h"

class PresetDatabase;

// Turns a musician's request in plain words into one preset of the library: it sends the request
// with the instruction text and the preset list to the chat-completion service and publishes the
// reply's preset name and reason. The reply's preset is selected through selectPreset before
// the listeners (the assistant view) read `presetName` and `reason` after the change message;
// both are empty after a failure and whenever no preset was selected. Message thread only.
class AIAssistantModel : public juce::ChangeBroadcaster, public WebRequestThreadOwner
{
public:
    // The whole request, from the start to the reply's last byte: a stalled reply ends there.
    static constexpr int kRequestTimeoutMs = 25000;
    // Deeper JSON than a chat reply has is refused before it is parsed.
    static constexpr int kMaxReplyDepth = 32;
    // A server's words in an error alert, the reason's bubble and a log line stop here, with
    // "...": what shows them stays on the screen.
    static constexpr int kMaxErrorCharacters = 600;
    static constexpr int kMaxErrorLines = 12;

    explicit AIAssistantModel(PresetDatabase* library);
    ~AIAssistantModel() override;

    // Starts a request. False when nothing was sent: an empty prompt (silently), no API key
    // configured, or a request still running (both told to the user).
    bool sendPrompt(const juce::String& prompt);
    // True from an accepted prompt until its reply has been announced.
    bool isRequestRunning() const { return requestRunning; }
    // The process ends with the model alive: a request in flight is cancelled, unanswered.
    void stopForProcessEnd() { webRequestThread.stopForProcessEnd(); }

    void requestFinished(const WebRequestResult& result) override;

    // The instruction text: the embedded resource when the build carries it.
    static juce::String getSystemPrompt();
    // The preset list that goes with every request.
    juce::String getPresetListText() const;
    // The exact request body for a prompt (compact JSON, keys in byte order).
    juce::String buildRequestBody(const juce::String& prompt) const;
    static juce::String getStatusMessage(int statusCode);
    // The four extra header lines, joined by line feeds.
    static juce::String getRequestHeaders(const juce::String& apiKey);

    // The user's messages; the last one stays readable.
    juce::String getLastError() const { return lastError; }

    static constexpr const char* kInvalidResponse = "Invalid response";
    static constexpr const char* kUnknownPreset =
        "The AI assistant suggested a preset that is not in your library, please try again.";
    static constexpr const char* kNotConfigured =
        "The AI assistant is not set up yet: enter your API key in the settings.";
    static constexpr const char* kStillRunning =
        "The AI assistant is still answering your last request, please wait.";
    static constexpr const char* kNoAnswerInTime = "The AI assistant did not answer in time, please try again.";
    static constexpr const char* kNoPreset = "The AI assistant chose no preset, please try other words.";

    // Selects the preset a reply names (the processor loads it); false when it was not
    // selected. Without it a name the library holds counts as selected.
    std::function<bool(const juce::String& name)> selectPreset;
    // Alerts are shown only while a view of the assistant is open: one that comes after the
    // editor has closed is logged and not shown.
    void addView() { ++views; }
    void removeView() { views = juce::jmax(0, views - 1); }

    PresetDatabase* presetLibrary = nullptr;
    WebRequestThread webRequestThread;
    juce::String presetName;
    juce::String reason;
    // One per model, shared by all of its requests.
    juce::Uuid sessionId;
    // The connection time-out of a request; tests shorten it.
    int requestTimeoutMs = kRequestTimeoutMs;

protected:
    // An asynchronous alert titled "Error" with the button "Ok".
    virtual void showError(const juce::String& message);

private:
    void reportError(const juce::String& message);
    // The preset name and reason of a reply, or false when the reply is unusable.
    static bool parseReply(const juce::String& response, juce::String& name, juce::String& why);

    bool requestRunning = false;
    int views = 0;
    juce::String lastError;

    JUCE_DECLARE_NON_COPYABLE(AIAssistantModel)
};
