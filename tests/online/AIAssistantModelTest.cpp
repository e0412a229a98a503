/*
 * Exercises AIAssistantModel against a loopback HTTP server. Each test points the service address
 * at the server, sends a prompt and runs the message loop until the model broadcasts a change. It
 * then checks the published preset name and reason, the recorded alerts and the request the server
 * captured. Before each test the fixture fills a PresetDatabase with two presets, stores a chat
 * key and registers a change counter and a view. TearDown removes the listener and clears the
 * address override, so no server address carries over into the next test.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "LoopbackHttpServer.h"
#include "MessageLoop.h"
#include "online/AIAssistantModel.h"
#include "plugin/userdata/PresetDatabase.h"
#include "plugin/cAppEnvironment.h"
#include "support/DataFolderSandbox.h"
#include "support/Patience.h"

namespace
{
using Reply = LoopbackHttpServer::Reply;
using Request = LoopbackHttpServer::Request;

// Stored as the chat key in SetUp; the first test searches captured stderr for its leading
// characters to show the key is never written to the log.
const juce::String kKey = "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";

// Inherits the constructor that takes the preset library and replaces only showError, so tests can
// compare alert text exactly.
class TestModel : public AIAssistantModel
{
public:
    using AIAssistantModel::AIAssistantModel;
    std::vector<juce::String> alerts;

protected:
    // Keeps every alert in order; tests compare the whole vector, so a request that raised two
    // alerts, or none, fails the check.
    void showError(const juce::String& message) override { alerts.push_back(message); }
};

struct ChangeCounter : juce::ChangeListener
{
    // ask expects exactly one broadcast per finished request, so a missing or duplicate
    // notification shows up in this count.
    void changeListenerCallback(juce::ChangeBroadcaster*) override { ++count; }
    int count = 0;
};

// A chat-completion answer whose first choice carries the content.
std::string completion(const std::string& content)
{
    // Builds a minimal reply with one choice; the content is a JSON string, so callers pass the
    // answer text raw, fenced or unfenced.
    return nlohmann::json { { "id", "gen-1" },
                            { "choices", { { { "index", 0 },
                                             { "message", { { "role", "assistant" }, { "content", content } } } } } } }
        .dump();
}

class AIAssistantModelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The library holds one preset with a description and one with only a name; a reply naming
        // anything outside it should select nothing.
        PresetEntry warm;
        warm.name = "Warm Tines";
        warm.description = "Mellow tine piano";
        library.entries.add(warm);
        PresetEntry bark;
        bark.name = "Bark";
        library.entries.add(bark);
        // A key must be present or sendPrompt refuses with kNotConfigured, as the refusal test
        // shows after clearing it.
        ASSERT_TRUE(cAppEnvironment::setChatApiKey(kKey));
        model.addChangeListener(&changes);
        // As the assistant's view does while the editor is open.
        model.addView();
    }
    void TearDown() override
    {
        model.removeChangeListener(&changes);
        cAppEnvironment::clearServiceAddressOverride();
    }

    // Points both the chat and version addresses at this server; only the chat path is asserted
    // on.
    void serveWith(LoopbackHttpServer& server)
    {
        ASSERT_TRUE(cAppEnvironment::setServiceAddressOverride(server.url("/api/v1/chat/completions"),
                                                               server.url("/API/version.php")));
    }
    // Sends a prompt and waits for its one change message.
    void ask(const juce::String& prompt)
    {
        // Taking a snapshot lets one test call ask several times in a row.
        const int before = changes.count;
        ASSERT_TRUE(model.sendPrompt(prompt));
        ASSERT_TRUE(runMessageLoopUntil([&] { return changes.count > before; }));
        // Keeps pumping after the first change so that a second, unwanted broadcast is caught by
        // the count check below.
        drainMessageLoop(30);
        EXPECT_EQ(changes.count, before + 1);
        EXPECT_FALSE(model.isRequestRunning());
    }

    // Declared first so JUCE is set up before the other members and shut down after them.
    juce::ScopedJuceInitialiser_GUI juce;
    DataFolderSandbox sandbox;
    PresetDatabase library;
    // Holds the address of library, which is declared earlier and so is destroyed after the model.
    TestModel model { &library };
    ChangeCounter changes;
};

TEST_F(AIAssistantModelTest, SendsTheRequestAsTheServiceExpectsAndPublishesTheChoice)
{
    LoopbackHttpServer server([](const Request&) {
        return Reply { 200, completion("```json\n{\"preset_name\": \"Warm Tines\", \"reason\": \"Soft and round.\"}\n```") };
    });
    serveWith(server);
    // The non-ASCII letter and the embedded double quotes check that the body carries raw UTF-8
    // and escaped quotes.
    const juce::String prompt = juce::CharPointer_UTF8("Ein warmer Klang f\xc3\xbcr eine Ballade \"bitte\"");

    // Capturing covers both requests, so the key check at the end sees all of their logging.
    testing::internal::CaptureStderr();
    ask(prompt);
    // A second request lets the test compare session ids across requests of the same model.
    ask("again");
    const std::string log = testing::internal::GetCapturedStderr();

    EXPECT_EQ(model.presetName, "Warm Tines");
    EXPECT_EQ(model.reason, "Soft and round.");
    EXPECT_TRUE(model.alerts.empty());

    const auto requests = server.getRequests();
    ASSERT_EQ(requests.size(), 2u);
    const auto& request = requests[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/api/v1/chat/completions");
    const std::vector<std::string> expectedHeaders = {
        "Authorization: Bearer " + kKey.toStdString(),
        "Content-Type: application/json",
        "X-OpenRouter-Title: Q7R Electric Piano",
        std::string("HTTP-Referer: ") + cAppEnvironment::getInfo()->productPageUrl,
    };
    for (const auto& line : expectedHeaders)
        EXPECT_EQ(std::count(request.headerLines.begin(), request.headerLines.end(), line), 1) << line;
    // A case-insensitive count rules out a second Content-Type header spelled differently.
    EXPECT_EQ(std::count_if(request.headerLines.begin(), request.headerLines.end(),
                            [](const std::string& line) { return juce::String(line).startsWithIgnoreCase("content-type:"); }),
              1);

    // The body: compact, keys in byte order, the prompt as raw UTF-8, the preset list of the library.
    EXPECT_EQ(request.body, model.buildRequestBody(prompt).toStdString());
    // The body must begin with messages and then content, which holds only if keys are sorted and
    // no whitespace is added.
    EXPECT_EQ(request.body.rfind("{\"messages\":[{\"content\":", 0), 0u) << request.body.substr(0, 60);
    EXPECT_NE(request.body.find("f\xc3\xbcr eine Ballade \\\"bitte\\\""), std::string::npos);
    const auto body = nlohmann::json::parse(request.body);
    // Five members: messages, model, session_id, type and user.
    EXPECT_EQ(body.size(), 5u);
    EXPECT_EQ(body["model"], "@preset/q7r-electric-piano-prod");
    EXPECT_EQ(body["type"], "json_object");
    EXPECT_EQ(body["user"], juce::SystemStats::getUniqueDeviceID().toStdString());
    const std::string session = body["session_id"];
    EXPECT_EQ(session.size(), 32u);
    EXPECT_EQ(session.find_first_not_of("0123456789abcdef"), std::string::npos);
    ASSERT_EQ(body["messages"].size(), 3u);
    EXPECT_EQ(body["messages"][0]["role"], "system");
    // Two system messages come before the user prompt: the fixed instructions first, then the
    // library's preset list.
    EXPECT_EQ(body["messages"][0]["content"], AIAssistantModel::getSystemPrompt().toStdString());
    EXPECT_EQ(body["messages"][1]["role"], "system");
    EXPECT_EQ(body["messages"][1]["content"], library.getPresetListJson().toStdString());
    EXPECT_EQ(body["messages"][2]["role"], "user");
    EXPECT_EQ(body["messages"][2]["content"], prompt.toStdString());

    // One session per model, shared by its requests; another model has its own.
    EXPECT_EQ(nlohmann::json::parse(requests[1].body)["session_id"], session);
    TestModel other { &library };
    // A second model on the same library still draws its own session id.
    EXPECT_NE(other.sessionId, model.sessionId);

    EXPECT_EQ(log.find("00112233445566778899"), std::string::npos) << "key logged";
}

TEST_F(AIAssistantModelTest, ReplyContentIsReadWithoutTrustingIt)
{
    struct Case
    {
        const char* name;
        std::string body; // the whole HTTP body
        const char* presetName;
        const char* reason;
        // Used for rows whose expected reason is empty, where the reply publishes nothing.
        const char* alert = AIAssistantModel::kInvalidResponse; // for a reply that publishes nothing
    };
    const std::string object = R"({"preset_name": "Bark", "reason": "Gritty."})";
    // The rows accept only a leading fence labelled with lowercase json or no label at all.
    // "warmtines" is published exactly as sent, and 5000 nested brackets must be rejected without
    // a crash.
    const Case cases[] = {
        { "fenced json", completion("```json\n" + object + "\n```"), "Bark", "Gritty." },
        { "plain fence", completion("```\n" + object + "\n```"), "Bark", "Gritty." },
        { "no fence", completion("  " + object + "\n"), "Bark", "Gritty." },
        // A refusal selects nothing: its words come as a message, not as a preset's reason.
        { "empty name is a refusal", completion(R"({"preset_name": "", "reason": "Not a piano question."})"), "", "",
          "Not a piano question." },
        { "empty name without words", completion(R"({"preset_name": "", "reason": " "})"), "", "",
          AIAssistantModel::kNoPreset },
        { "other members ignored", completion(R"({"preset_name": "Bark", "reason": "Gritty.", "score": 3})"), "Bark", "Gritty." },
        { "name matched as the processor matches", completion(R"({"preset_name": "warmtines", "reason": "Soft."})"), "warmtines", "Soft." },
        // Nothing would be selected: no reason explains a sound the user does not get.
        { "a name no preset has", completion(R"({"preset_name": "Velvet Dream", "reason": "Lush."})"), "", "",
          AIAssistantModel::kUnknownPreset },
        { "fence word in capitals", completion("```JSON\n" + object + "\n```"), "", "" },
        { "text before the fence", completion("Here you go: ```json\n" + object + "\n```"), "", "" },
        { "missing reason", completion(R"({"preset_name": "Bark"})"), "", "" },
        { "number as name", completion(R"({"preset_name": 7, "reason": "x"})"), "", "" },
        { "array content", completion("[" + object + "]"), "", "" },
        { "content not a string", R"({"choices":[{"message":{"content":{"preset_name":"Bark","reason":"x"}}}]})", "", "" },
        { "choices empty", R"({"choices":[]})", "", "" },
        { "choices missing", R"({"error":"none"})", "", "" },
        { "choices not an array", R"({"choices":{"message":{"content":"x"}}})", "", "" },
        { "malformed json", R"({"choices":[{"message":)", "", "" },
        { "trailing garbage", completion(object) + " x", "", "" },
        { "comment in reply", completion("/* hi */ " + object), "", "" },
        { "deep nesting", std::string(5000, '[') + std::string(5000, ']'), "", "" },
        { "empty body", "", "", "" },
    };
    for (const auto& c : cases)
    {
        // A new server for each row; capturing c by reference works because the server is
        // destroyed before the iteration ends.
        LoopbackHttpServer server([&](const Request&) { return Reply { 200, c.body }; });
        serveWith(server);
        // A previous good answer must not survive a bad one.
        model.presetName = "stale";
        model.reason = "stale";
        model.alerts.clear();
        ask("something gritty");
        EXPECT_EQ(model.presetName, c.presetName) << c.name;
        EXPECT_EQ(model.reason, c.reason) << c.name;
        // A row with a non-empty reason is a success and must raise no alert. Every other row must
        // raise exactly its one alert, for example "Not a piano question." for the refusal row.
        const bool valid = juce::String(c.reason).isNotEmpty();
        EXPECT_EQ(model.alerts, valid ? std::vector<juce::String> {} : std::vector<juce::String> { c.alert }) << c.name;
    }
}

// A refusal of any length is shown as far as an alert holds it: its start, cut with "...", on
// one short log line.
TEST_F(AIAssistantModelTest, LongRefusalIsShownBounded)
{
    std::string words;
    // Repeats a 15-character line until the text passes 171000 characters, far more than any alert
    // may show.
    while (words.size() < 171000)
        words += "No piano here.\n";
    LoopbackHttpServer server([&](const Request&) {
        // The reason is passed through dump, so its newlines travel escaped inside the content
        // string.
        return Reply { 200, completion(nlohmann::json { { "preset_name", "" }, { "reason", words } }.dump()) };
    });
    serveWith(server);
    model.alerts.clear();
    testing::internal::CaptureStderr();
    ask("anything");
    const auto log = testing::internal::GetCapturedStderr();
    ASSERT_EQ(model.alerts.size(), 1u);
    const auto& alert = model.alerts[0];
    EXPECT_TRUE(alert.startsWith("No piano here.\nNo piano here.")) << alert;
    EXPECT_TRUE(alert.endsWith("...")) << alert;
    // Allows kMaxErrorCharacters of text plus the three dots of the cut.
    EXPECT_LE(alert.length(), AIAssistantModel::kMaxErrorCharacters + 3);
    EXPECT_LE(juce::StringArray::fromLines(alert).size(), AIAssistantModel::kMaxErrorLines);
    // Logging of the huge refusal must stay short rather than echo the whole text.
    EXPECT_LT(log.size(), 2000u);
}

TEST_F(AIAssistantModelTest, FailedRequestsShowTheirMessageAndClearTheChoice)
{
    const juce::String busy = "Service temporarily unavailable, try again in a few minutes.";
    Reply stalled { 200, completion(R"({"preset_name": "Bark", "reason": "Gritty."})") };
    // The status line and headers arrive, then the body stops after 20 bytes, so only the read can
    // time out.
    stalled.stallAfterBytes = 20;
    struct Case
    {
        const char* name;
        Reply reply;
        juce::String alert;
    };
    // 401, 429 and 503 share the busy message, while 500 reports its status number. The oversize
    // body wraps kMaxResponseBytes of content in JSON, which pushes it past the limit.
    const Case cases[] = {
        { "401", Reply { 401, completion(R"({"preset_name": "Bark", "reason": "x"})") }, busy },
        { "429", Reply { 429, R"({"error":"rate"})" }, busy },
        { "503", Reply { 503, "" }, busy },
        { "500", Reply { 500, "oops" }, "Unexpected network error (status 500)" },
        { "stalled body", stalled, AIAssistantModel::kNoAnswerInTime },
        { "oversize", Reply { 200, completion(std::string(WebRequestThread::kMaxResponseBytes, 'x')) }, "Invalid response" },
    };
    for (const auto& c : cases)
    {
        LoopbackHttpServer server([&](const Request&) { return c.reply; });
        serveWith(server);
        // A one-second time-out keeps the stalled row short.
        model.requestTimeoutMs = 1000;
        model.presetName = "stale";
        model.reason = "stale";
        model.alerts.clear();
        ask("anything");
        EXPECT_TRUE(model.presetName.isEmpty()) << c.name;
        EXPECT_TRUE(model.reason.isEmpty()) << c.name;
        EXPECT_EQ(model.alerts, std::vector<juce::String> { c.alert }) << c.name;
    }

    // Nothing listening.
    const auto nowhere = "http://127.0.0.1:" + juce::String(LoopbackHttpServer::findUnusedPort());
    ASSERT_TRUE(cAppEnvironment::setServiceAddressOverride(nowhere + "/c", nowhere + "/v"));
    model.alerts.clear();
    ask("anything");
    EXPECT_EQ(model.alerts, std::vector<juce::String> { "Unable to connect, please check your internet connection." });
    // A negative status still formats into the generic message with its number.
    EXPECT_EQ(AIAssistantModel::getStatusMessage(-1), "Unexpected network error (status -1)");
}

TEST_F(AIAssistantModelTest, PromptsThatCannotBeSentAreRefusedAndSendNothing)
{
    // The answer waits until the second prompt has been refused, however slow the machine.
    std::atomic<bool> answer { false };
    LoopbackHttpServer server([&](const Request&) {
        // Runs on the server's thread and holds the reply until answer is set or kPatienceMs
        // passes, so the first request is still running when the second prompt arrives.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(testsupport::kPatienceMs);
        while (!answer && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return Reply { 200, completion(R"({"preset_name": "Bark", "reason": "first"})") };
    });
    serveWith(server);

    // Empty: silently nothing.
    EXPECT_FALSE(model.sendPrompt({}));
    EXPECT_TRUE(model.alerts.empty());

    // A second prompt while the first runs is refused out loud; the first answer is announced.
    ASSERT_TRUE(model.sendPrompt("first"));
    EXPECT_FALSE(model.sendPrompt("second"));
    answer = true;
    // The refusal alert is already present after sendPrompt returns; it does not wait for the
    // message loop.
    EXPECT_EQ(model.alerts, std::vector<juce::String> { AIAssistantModel::kStillRunning });
    ASSERT_TRUE(runMessageLoopUntil([&] { return changes.count == 1; }));
    EXPECT_EQ(model.reason, "first");

    // No key: the assistant says it is not set up and nothing leaves the machine.
    ASSERT_TRUE(cAppEnvironment::setChatApiKey({}));
    model.alerts.clear();
    EXPECT_FALSE(model.sendPrompt("third"));
    EXPECT_EQ(model.alerts, std::vector<juce::String> { AIAssistantModel::kNotConfigured });
    // After draining, one change and one server request show that the third prompt never left the
    // machine.
    drainMessageLoop(200);
    EXPECT_EQ(changes.count, 1);
    EXPECT_EQ(server.getRequests().size(), 1u);
}

TEST_F(AIAssistantModelTest, DestroyingAModelWithARequestInFlightReturnsAndReportsNothing)
{
    Reply silent;
    // The server reads the request but never answers, so the model stays mid-request until it is
    // destroyed.
    silent.stallBeforeHeaders = true;
    LoopbackHttpServer server([&](const Request&) { return silent; });
    serveWith(server);
    auto doomed = std::make_unique<TestModel>(&library);
    ChangeCounter doomedChanges;
    doomed->addChangeListener(&doomedChanges);
    ASSERT_TRUE(doomed->sendPrompt("hello"));
    // Waiting for the server to see the request makes the reset happen while the request is
    // actually in flight.
    ASSERT_TRUE(runMessageLoopUntil([&] { return !server.getRequests().empty(); }));

    const auto started = juce::Time::getMillisecondCounter();
    doomed.reset();
    // Destruction must return within kStopWaitMs even though the server never replies.
    EXPECT_LT(juce::Time::getMillisecondCounter() - started, static_cast<juce::uint32>(WebRequestThread::kStopWaitMs));
    drainMessageLoop(200);
    // A destroyed model must not broadcast a late result to its former listener.
    EXPECT_EQ(doomedChanges.count, 0);
}

// The reason is shown only for a preset that was selected: a preset that fails to load leaves
// no reason behind, and nothing is added to the load's own message.
TEST_F(AIAssistantModelTest, NoReasonForAPresetThatWasNotSelected)
{
    LoopbackHttpServer server([](const Request&) {
        return Reply { 200, completion(R"({"preset_name": "Bark", "reason": "Gritty."})") };
    });
    serveWith(server);
    juce::StringArray asked;
    bool loads = false;
    // The hook reports whether the preset loaded; a false result leaves name and reason empty and
    // raises no alert of its own.
    model.selectPreset = [&](const juce::String& name) {
        asked.add(name);
        return loads;
    };
    ask("something gritty");
    // Called exactly once, with the name from the reply.
    EXPECT_EQ(asked.joinIntoString(","), "Bark");
    EXPECT_TRUE(model.presetName.isEmpty());
    EXPECT_TRUE(model.reason.isEmpty());
    EXPECT_TRUE(model.alerts.empty());

    loads = true;
    ask("something gritty");
    EXPECT_EQ(model.presetName, "Bark");
    EXPECT_EQ(model.reason, "Gritty.");
}

// A reply that stalls ends at the request's time-out, not at twice it, and says so.
TEST_F(AIAssistantModelTest, AStalledReplyEndsAtItsTimeOut)
{
    Reply stalled { 200, completion(R"({"preset_name": "Bark", "reason": "Gritty."})") };
    stalled.stallAfterBytes = 20;
    LoopbackHttpServer server([&](const Request&) { return stalled; });
    serveWith(server);
    // With a 2000 ms time-out, 1900 to 3500 ms shows the stall ends once rather than after two
    // waits.
    model.requestTimeoutMs = 2000;
    const auto started = juce::Time::getMillisecondCounter();
    ask("anything");
    const auto took = juce::Time::getMillisecondCounter() - started;
    EXPECT_GE(took, 1900u);
    EXPECT_LT(took, 3500u) << "twice the time-out would be 4000 ms";
    EXPECT_EQ(model.alerts, std::vector<juce::String> { AIAssistantModel::kNoAnswerInTime });
    // The default time-out stays at or under 30 seconds.
    EXPECT_LE(AIAssistantModel::kRequestTimeoutMs, 30000);
}

// Once the assistant's view is gone (the editor closed), a failure is logged and kept as the
// last error, but no alert appears.
TEST_F(AIAssistantModelTest, NoAlertOnceTheViewIsGone)
{
    LoopbackHttpServer server([](const Request&) { return Reply { 503, "" }; });
    serveWith(server);
    // Matches the addView in SetUp, leaving the model with no view.
    model.removeView();
    ask("anything");
    EXPECT_TRUE(model.alerts.empty());
    // The failure text is still kept as the last error even though no alert appeared.
    EXPECT_EQ(model.getLastError(), AIAssistantModel::getStatusMessage(503));
    model.addView();
    ask("anything");
    // With a view registered again, the same failure raises an alert once more.
    EXPECT_EQ(model.alerts.size(), 1u);
}
}
