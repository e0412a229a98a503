#include "online/AIAssistantModel.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <nlohmann/json.hpp>

#include "core/runtime/cLog.h"
#include "plugin/userdata/PresetDatabase.h"
#include "plugin/cAppEnvironment.h"
#include "plugin/cUtf8.h"

#if JUCE_TARGET_HAS_BINARY_DATA
#include "BinaryData.h"
#endif

namespace
{
const juce::String kFence = "```";

// The message content without a Markdown code fence around it: an opening fence (with the word
// json right after it) and a closing one are dropped, then blanks at both ends.
juce::String stripCodeFence(juce::String content)
{
    if (content.startsWith(kFence + "json"))
        content = content.substring(7);
    else if (content.startsWith(kFence))
        content = content.substring(3);
    if (content.endsWith(kFence))
        content = content.dropLastCharacters(3);
    return content.trim();
}

// A strict parse of untrusted text: no comments, nothing but blanks after the value, no deeper
// nesting than a reply needs. A discarded value when any of that fails.
nlohmann::json parseStrict(const juce::String& text)
{
    if (PresetDatabase::measureJsonDepth(text) > AIAssistantModel::kMaxReplyDepth)
        return nlohmann::json::value_t::discarded;
    return nlohmann::json::parse(text.toStdString(), nullptr, false, false);
}

const nlohmann::json* member(const nlohmann::json& object, const char* name)
{
    if (!object.is_object())
        return nullptr;
    const auto found = object.find(name);
    return found != object.end() ? &*found : nullptr;
}
}

AIAssistantModel::AIAssistantModel(PresetDatabase* library) : presetLibrary(library)
{
    webRequestThread.owner = this;
}

AIAssistantModel::~AIAssistantModel()
{
    webRequestThread.owner = nullptr;
}

juce::String AIAssistantModel::getSystemPrompt()
{
#if JUCE_TARGET_HAS_BINARY_DATA
    return juce::String::fromUTF8(BinaryData::systemprompt_txt, BinaryData::systemprompt_txtSize);
#else
    return {};
#endif
}

juce::String AIAssistantModel::getPresetListText() const
{
    return presetLibrary != nullptr ? presetLibrary->getPresetListJson() : juce::String();
}

juce::String AIAssistantModel::buildRequestBody(const juce::String& prompt) const
{
    auto message = [](const char* role, const juce::String& content) {
        return nlohmann::json { { "role", role }, { "content", content.toStdString() } };
    };
    const nlohmann::json body {
        { "model", cAppEnvironment::getInfo()->chatModelId },
        { "type", "json_object" },
        { "user", juce::SystemStats::getUniqueDeviceID().toStdString() },
        { "session_id", sessionId.toString().toStdString() },
        { "messages", nlohmann::json::array({ message("system", getSystemPrompt()),
                                              message("system", getPresetListText()),
                                              message("user", prompt) }) },
    };
    // Replacement keeps a stray invalid byte from throwing; juce strings are valid UTF-8 anyway.
    return juce::String::fromUTF8(body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
}

juce::String AIAssistantModel::getRequestHeaders(const juce::String& apiKey)
{
    return "Authorization: Bearer " + apiKey + "\n"
         + "Content-Type: application/json\n"
         + "X-OpenRouter-Title: Q7R Electric Piano\n"
         + "HTTP-Referer: " + juce::String(cAppEnvironment::getInfo()->productPageUrl);
}

juce::String AIAssistantModel::getStatusMessage(int statusCode)
{
    switch (statusCode)
    {
        case 0:
            return "Unable to connect, please check your internet connection.";
        case WebRequestResult::kCertificateRefused:
            return "The AI service's certificate was not accepted, so no secure connection was made. Check the "
                   "system's date and certificates, or a proxy that intercepts secure connections.";
        case 401:
        case 402:
        case 408:
        case 429:
        case 502:
        case 503:
            return "Service temporarily unavailable, try again in a few minutes.";
        default:
            return "Unexpected network error (status " + juce::String(statusCode) + ")";
    }
}

bool AIAssistantModel::sendPrompt(const juce::String& prompt)
{
    if (prompt.isEmpty())
        return false;
    if (requestRunning)
    {
        reportError(kStillRunning);
        return false;
    }
    const auto apiKey = cAppEnvironment::getChatApiKey();
    if (apiKey.isEmpty())
    {
        reportError(kNotConfigured);
        return false;
    }

    const auto address = juce::URL(cAppEnvironment::getChatServiceUrl()).withPOSTData(buildRequestBody(prompt));
    if (!webRequestThread.startRequest(address, requestTimeoutMs, getRequestHeaders(apiKey), 0, requestTimeoutMs))
    {
        reportError(kStillRunning);
        return false;
    }
    requestRunning = true;
    return true;
}

bool AIAssistantModel::parseReply(const juce::String& response, juce::String& name, juce::String& why)
{
    const auto document = parseStrict(response);
    const auto* choices = member(document, "choices");
    if (choices == nullptr || !choices->is_array() || choices->empty())
        return false;
    const auto* message = member(choices->front(), "message");
    const auto* content = message != nullptr ? member(*message, "content") : nullptr;
    if (content == nullptr || !content->is_string())
        return false;

    const auto reply = parseStrict(stripCodeFence(juce::String::fromUTF8(content->get_ref<const std::string&>().c_str())));
    const auto* presetNameValue = member(reply, "preset_name");
    const auto* reasonValue = member(reply, "reason");
    if (presetNameValue == nullptr || !presetNameValue->is_string() || reasonValue == nullptr || !reasonValue->is_string())
        return false;
    name = juce::String::fromUTF8(presetNameValue->get_ref<const std::string&>().c_str());
    why = juce::String::fromUTF8(reasonValue->get_ref<const std::string&>().c_str());
    return true;
}

void AIAssistantModel::requestFinished(const WebRequestResult& result)
{
    requestRunning = false;
    presetName = {};
    reason = {};
    if (result.timedOut)
    {
        reportError(kNoAnswerInTime);
    }
    else if (result.statusCode != 200)
    {
        reportError(getStatusMessage(result.statusCode));
    }
    else
    {
        juce::String name, why;
        // A body cut short or too large is not evaluated at all.
        if (!result.complete || !parseReply(result.response, name, why))
        {
            reportError(kInvalidResponse);
        }
        else if (name.isEmpty())
        {
            // A refusal selects nothing: its words are a message, not the reason of a preset.
            reportError(why.trim().isNotEmpty() ? why.trim() : juce::String(kNoPreset));
        }
        else if (presetLibrary == nullptr || presetLibrary->findPresetByName(name) < 0)
        {
            // Nothing gets selected, so a reason would explain a sound the user does not hear.
            reportError(kUnknownPreset);
        }
        else if (selectPreset != nullptr && !selectPreset(name))
        {
            // The load said why; the reason would explain a preset that is not playing.
            cLog::getInstance().log(3, "AI assistant: the preset \"%s\" was not selected",
                                    cUtf8::shortened(name, kMaxErrorCharacters).toRawUTF8());
        }
        else
        {
            presetName = name;
            // The server's words are shown as its error texts are: a bubble stays on the screen.
            reason = cUtf8::shortened(why, kMaxErrorCharacters, kMaxErrorLines);
        }
    }
    sendChangeMessage();
}

void AIAssistantModel::reportError(const juce::String& text)
{
    const auto message = cUtf8::shortened(text, kMaxErrorCharacters, kMaxErrorLines);
    cLog::getInstance().log(3, "AI assistant: %s", message.replace("\n", " ").toRawUTF8());
    lastError = message;
    if (views > 0)
        showError(message);
}

void AIAssistantModel::showError(const juce::String& message)
{
    if (juce::MessageManager::getInstanceWithoutCreating() == nullptr)
        return;
    juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::WarningIcon, "Error", message, "Ok");
}
