// The assistant in the editor against a loopback chat service: a typed request selects the
// named preset and shows the reason in the speech bubble; failures show their message and change
// nothing; the editor can close while a request runs. The speech bubble's own states come first.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "EditorFixture.h"
#include "LoopbackHttpServer.h"
#include "MessageLoop.h"
#include "online/AIAssistantModel.h"
#include "plugin/cAppEnvironment.h"
#include "support/Patience.h"
#include "ui/panels/AIAssistantComponent.h"
#include "ui/widgets/TextBubble.h"

namespace
{
using namespace editorTest;
using Reply = LoopbackHttpServer::Reply;
using Request = LoopbackHttpServer::Request;

const juce::String kKey = "sk-or-v1-0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
// The path the loopback server's chat URL carries; serveWith points the chat address there and the
// version address at another path of the same server.
const std::string kChatPath = "/api/v1/chat/completions";

// Records listener calls as letters, S for shown and H for hidden, so a test compares the whole
// sequence at once.
struct BubbleEvents : TextBubble::Listener
{
    void bubbleShown() override { events += "S"; }
    void bubbleHidden() override { events += "H"; }
    std::string events;
};

// Counts down from the last top-level window and returns the first AlertWindow it meets, or null
// when none is open.
juce::AlertWindow* findAlert()
{
    for (int i = juce::TopLevelWindow::getNumTopLevelWindows(); --i >= 0;)
        if (auto* alert = dynamic_cast<juce::AlertWindow*>(juce::TopLevelWindow::getTopLevelWindow(i)))
            return alert;
    return nullptr;
}

// Builds a reply body whose choices[0].message.content is itself the JSON text of preset_name and
// reason, so the reason is encoded twice.
std::string completion(const std::string& presetName, const std::string& reason)
{
    const std::string content = nlohmann::json { { "preset_name", presetName }, { "reason", reason } }.dump();
    return nlohmann::json { { "choices", { { { "message", { { "role", "assistant" }, { "content", content } } } } } } }
        .dump();
}

class TextBubbleTest : public EditorFixture
{
};

TEST_F(TextBubbleTest, EachHidePathTellsTheListenersOnceAndOnlyFromTheShownState)
{
    TextBubble bubble(-1);
    bubble.setBounds(0, 0, 200, 60);
    bubble.setVisible(true);
    BubbleEvents listener;
    bubble.addListener(&listener);
    // The same listener is added twice, yet every event below appears once.
    bubble.addListener(&listener);

    // Hiding and pressing while already hidden must report nothing.
    bubble.hideBubble();
    bubble.mouseDown(juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 1.0f, 0.0f, 0.0f,
                                      0.0f, 0.0f, &bubble, &bubble, juce::Time::getCurrentTime(), {},
                                      juce::Time::getCurrentTime(), 1, false));
    EXPECT_EQ("", listener.events) << "hidden already";

    bubble.showBubble();
    // A second show while the bubble is shown reports nothing more.
    bubble.showBubble();
    EXPECT_EQ("S", listener.events);
    bubble.getCloseButton().triggerClick();
    // Lets the click's handling on the message loop finish before the events are read.
    pump();
    EXPECT_EQ("SH", listener.events) << "the close button";
    EXPECT_FALSE(bubble.isShown());

    bubble.showBubble();
    bubble.mouseDown(juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 1.0f, 0.0f, 0.0f,
                                      0.0f, 0.0f, &bubble, &bubble, juce::Time::getCurrentTime(), {},
                                      juce::Time::getCurrentTime(), 1, false));
    EXPECT_EQ("SHSH", listener.events) << "a press on the text";
    // Clicks on the text reach the bubble.
    EXPECT_EQ(&bubble, bubble.getComponentAt(40, 30));

    // A short time-out makes the bubble hide on its own, which counts as a third hide path.
    bubble.setTimeout(60);
    bubble.showBubble();
    EXPECT_TRUE(runMessageLoopUntil([&] { return !bubble.isShown(); }));
    EXPECT_EQ("SHSHSH", listener.events) << "the time-out";
    bubble.removeListener(&listener);
}

TEST_F(TextBubbleTest, NeedsTheHeightOfItsTextPlusRoomForTheCloseButton)
{
    TextBubble bubble(-1);
    bubble.setSize(400, 30);
    // 28 is the height with no text: the room the close button needs.
    EXPECT_EQ(28, bubble.getTextHeight()) << "no text";

    bubble.setText("one\ntwo\nthree");
    const int lineHeight = static_cast<int>(bubble.getLabel().getFont().getHeight());
    // Three lines need at least three line heights plus the 28, and less than four.
    EXPECT_GE(bubble.getTextHeight(), 3 * lineHeight + 28);
    EXPECT_LT(bubble.getTextHeight(), 4 * lineHeight + 28);

    // Words wrap at the bubble's width, less 20.
    bubble.setText(juce::String::repeatedString("warm tines ", 30).trim());
    const int wide = bubble.getTextHeight();
    // At 150 wide the same text wraps into more lines, so it needs more than one extra line of
    // height.
    bubble.setSize(150, 30);
    EXPECT_GT(bubble.getTextHeight(), wide + lineHeight);
    bubble.clearText();
    EXPECT_EQ(28, bubble.getTextHeight());
}

class AssistantViewTest : public EditorFixture
{
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        writeGoodSetup();
        const auto presets = sandbox.getFactoryRoot().getChildFile("Preset");
        // Grand Piano comes first and Bright Tines second, which the tests below read as programs
        // 0 and 1.
        DataFolderSandbox::writeText(
            presets.getChildFile("presets.kqdb"),
            R"({"presets":[{"name":"Grand Piano","filename":"Grand.kqb"},)"
            R"({"name":"Bright Tines","filename":"Bright.kqb","tags":"bright, bell"}]})");
        writePreset(presets.getChildFile("Grand.kqb"), -6.0f);
        writePreset(presets.getChildFile("Bright.kqb"), -12.0f);
        // The key is set before the processor is created.
        ASSERT_TRUE(cAppEnvironment::setChatApiKey(kKey));
        processor = create();
        processor->getSettings().setUpdateCheck(false);
        // Prepares the processor at the test rate with 64-frame blocks.
        processor->prepareToPlay(processorTest::kRate, 64);
        editor = openEditor(*processor);
        editor->setVisible(true);
    }
    void TearDown() override
    {
        // Alerts are dismissed before the editor and processor go.
        dismissAlerts();
        editor.reset();
        processor.reset();
        // Clears the address override so the next test does not reach this test's server.
        cAppEnvironment::clearServiceAddressOverride();
        EditorFixture::TearDown();
    }

    void serveWith(const LoopbackHttpServer& server)
    {
        // Sends both the chat and the version addresses to the loopback server.
        ASSERT_TRUE(cAppEnvironment::setServiceAddressOverride(server.url(kChatPath), server.url("/API/version.php")));
    }
    AIAssistantComponent& view() { return editor->getMainPanel().getAssistant(); }
    AIAssistantModel& model() { return processor->getAIAssistantModel(); }

    // Types the prompt and presses return in the prompt field, as the musician does.
    void type(const juce::String& prompt)
    {
        auto& field = view().getPromptEditor();
        field.setText(prompt, false);
        field.keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
        // Pumps the loop so the key press is handled and the request starts.
        pump(20);
    }
    // True once no request runs; false when the loop gives up before that.
    bool waitForReply() { return runMessageLoopUntil([&] { return !model().isRequestRunning(); }); }
    // Lets the bubble's animations end.
    void settle() { runMessageLoopUntil([] { return !juce::Desktop::getInstance().getAnimator().isAnimating(); }); }

    std::unique_ptr<AudioPluginAudioProcessor> processor;
    std::unique_ptr<AudioPluginAudioProcessorEditor> editor;
};

TEST_F(AssistantViewTest, ARequestSelectsThePresetAndTheReasonRisesInABubble)
{
    // The first request is answered with Bright Tines and a short reason, the second with Grand
    // Piano and a reason eight sentences long.
    int served = 0;
    LoopbackHttpServer server([&](const Request&) {
        ++served;
        return served == 1 ? Reply { 200, completion("Bright Tines", "A bell-like attack that cuts through.") }
                           : Reply { 200, completion("Grand Piano", juce::String::repeatedString(
                                                                         "Full and open for a slow ballad. ", 8)
                                                                         .toStdString()) };
    });
    serveWith(server);
    ASSERT_EQ(0, processor->getCurrentProgram());
    auto& v = view();
    EXPECT_EQ(juce::String("AI Preset Search"), v.getTitleLabel().getText());
    const auto field = v.getPromptEditor().getBounds();
    // The field sits 3 px in from the sides, is 24 px high, and ends 3 px above the view's bottom.
    EXPECT_EQ(juce::Rectangle<int>(3, v.getHeight() - 27, v.getWidth() - 6, 24), field);
    EXPECT_TRUE(field.contains(v.getBusyIndicator().getBounds()));

    // The blanks around the prompt must be trimmed before sending, as the check on the request
    // body shows.
    type("  something bright for a funk tune  ");
    EXPECT_TRUE(v.getBusyIndicator().isVisible());
    ASSERT_TRUE(waitForReply());
    pump();
    settle();
    EXPECT_FALSE(v.getBusyIndicator().isVisible());
    // Program 1 is Bright Tines, the second entry of the preset list.
    EXPECT_EQ(1, processor->getCurrentProgram());
    auto& bubble = v.getBubble();
    EXPECT_TRUE(bubble.isShown());
    EXPECT_EQ(juce::String("A bell-like attack that cuts through."), bubble.getText());
    EXPECT_TRUE(bubble.isVisible());
    EXPECT_FLOAT_EQ(1.0f, bubble.getAlpha());
    // Directly above the prompt, as wide as it, as high as its text needs.
    EXPECT_EQ(juce::Rectangle<int>(field.getX(), field.getY() - bubble.getTextHeight(), field.getWidth(),
                                   bubble.getTextHeight()),
              bubble.getBounds());
    const auto request = nlohmann::json::parse(server.getRequests().at(0).body);
    // The prompt is the third message; two messages precede it in the request.
    EXPECT_EQ("something bright for a funk tune", request["messages"][2]["content"]);
    const int firstHeight = bubble.getHeight();

    // The next prompt sends the bubble away and empties the field at once.
    type("now something for a slow ballad");
    EXPECT_FALSE(bubble.isShown());
    EXPECT_TRUE(v.getPromptEditor().getText().isEmpty());
    EXPECT_TRUE(v.getBusyIndicator().isVisible());
    ASSERT_TRUE(waitForReply());
    pump();
    settle();
    EXPECT_EQ(0, processor->getCurrentProgram());
    EXPECT_TRUE(bubble.isShown());
    EXPECT_GT(bubble.getHeight(), firstHeight) << "a longer reason makes a taller bubble";
    // The bubble's bottom rests on the field's top.
    EXPECT_EQ(field.getY(), bubble.getBottom());

    // Closing the bubble empties the field and lets it sink below the view; the preset stays.
    v.getPromptEditor().setText("leftover", false);
    bubble.getCloseButton().triggerClick();
    pump();
    settle();
    EXPECT_FALSE(bubble.isShown());
    EXPECT_TRUE(v.getPromptEditor().getText().isEmpty());
    // Once closed, the bubble lies wholly below the view and is fully transparent.
    EXPECT_GE(bubble.getY(), v.getHeight());
    EXPECT_FLOAT_EQ(0.0f, bubble.getAlpha());
    EXPECT_EQ(0, processor->getCurrentProgram());
    // No step of the exchange raised an alert.
    EXPECT_EQ(nullptr, findAlert());
}

// A reason of any length is shown as the server's error texts are: shortened to 600 characters
// and 12 lines, and its bubble rises no higher than the view, the reason cut at a line's end with
// "..." where the room ends.
TEST_F(AssistantViewTest, AReasonOfAnyLengthIsShortenedAndItsBubbleStaysInTheView)
{
    // Three replies of about 200000 characters or 100 lines: repeated words, one word with no
    // blank, and blank lines before a short word.
    std::string reason;
    while (reason.size() < 200000)
        reason += "Warm tines and a soft attack for late evening ballads. ";
    const std::pair<std::string, std::string> replies[] = { { "words", reason },
                                                            { "no blank", std::string(200000, 'w') },
                                                            { "lines", std::string(100, '\n') + "Warm." } };
    for (const auto& [kind, text] : replies)
    {
        SCOPED_TRACE(kind);
        LoopbackHttpServer server([&](const Request&) { return Reply { 200, completion("Bright Tines", text) }; });
        serveWith(server);
        auto& v = view();
        type("something warm");
        ASSERT_TRUE(waitForReply());
        pump();
        settle();
        // The 3 extra characters leave room for the "..." the shortening appends.
        EXPECT_LE(model().reason.length(), AIAssistantModel::kMaxErrorCharacters + 3);
        EXPECT_LE(juce::StringArray::fromLines(model().reason).size(), AIAssistantModel::kMaxErrorLines);
        auto& bubble = v.getBubble();
        ASSERT_TRUE(bubble.isShown());
        EXPECT_GE(bubble.getY(), 0) << "the bubble's top leaves the view";
        EXPECT_EQ(v.getPromptEditor().getY(), bubble.getBottom());
        EXPECT_LE(bubble.getTextHeight(), bubble.getHeight()) << "its text needs more than the bubble shows";
        // The blank-line reply is left out of the "..." check.
        if (kind != "lines")
        {
            EXPECT_TRUE(bubble.getText().endsWith("...")) << bubble.getText();
        }
        // Hidden again before the next pass, so each pass starts with no bubble.
        bubble.hideBubble();
        settle();
    }
}

TEST_F(AssistantViewTest, FailuresShowTheirMessageAndChangeNothing)
{
    struct Case
    {
        const char* name;
        Reply reply;
        const char* alert;
    };
    // The cases are a rate limit, a server error, a broken body, a reply without a reason, and a
    // refusal with an empty preset name. Each must end with its message in an Error alert.
    const Case cases[] = {
        { "429", Reply { 429, R"({"error":"rate"})" }, "Service temporarily unavailable, try again in a few minutes." },
        { "500", Reply { 500, "oops" }, "Unexpected network error (status 500)" },
        { "not JSON", Reply { 200, "{\"choices\": [" }, "Invalid response" },
        { "no reason", Reply { 200, R"({"choices":[{"message":{"content":"{\"preset_name\":\"Bright Tines\"}"}}]})" },
          "Invalid response" },
        // A refusal selects nothing, so its words are no reason in the bubble.
        { "refusal", Reply { 200, completion("", "I can only help you choose a sound.") },
          "I can only help you choose a sound." },
    };
    auto& v = view();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The server lives for one pass and answers with that pass's reply.
        LoopbackHttpServer server([&](const Request&) { return c.reply; });
        serveWith(server);
        type("something bright");
        ASSERT_TRUE(waitForReply());
        pump();
        EXPECT_FALSE(v.getBusyIndicator().isVisible());
        EXPECT_FALSE(v.getBubble().isShown());
        EXPECT_TRUE(v.getBubble().getText().isEmpty());
        // The program stays at 0 whatever the failure.
        EXPECT_EQ(0, processor->getCurrentProgram());
        auto* alert = findAlert();
        ASSERT_NE(nullptr, alert);
        EXPECT_EQ(juce::String("Error"), alert->getName());
        EXPECT_EQ(juce::String(c.alert), model().getLastError());
        // Dismissed before the next case, so findAlert meets only the new case's alert.
        dismissAlerts();
    }

    // Nothing listening.
    const auto nowhere = "http://127.0.0.1:" + juce::String(LoopbackHttpServer::findUnusedPort());
    ASSERT_TRUE(cAppEnvironment::setServiceAddressOverride(nowhere + "/c", nowhere + "/v"));
    type("something bright");
    ASSERT_TRUE(waitForReply());
    pump();
    ASSERT_NE(nullptr, findAlert());
    EXPECT_EQ(juce::String("Unable to connect, please check your internet connection."), model().getLastError());
    EXPECT_FALSE(v.getBusyIndicator().isVisible());
    EXPECT_EQ(0, processor->getCurrentProgram());
}

TEST_F(AssistantViewTest, PromptsThatCannotGoOutAreRefusedWhereTheMusicianSeesIt)
{
    Reply silent;
    // The server never sends headers, so the request keeps running until the server stops.
    silent.stallBeforeHeaders = true;
    LoopbackHttpServer server([&](const Request&) { return silent; });
    serveWith(server);
    auto& v = view();

    // A blank prompt sends nothing and raises no alert.
    type("   ");
    EXPECT_FALSE(v.getBusyIndicator().isVisible()) << "a blank prompt";
    EXPECT_EQ(nullptr, findAlert());

    type("something bright");
    // Waits until the first request has arrived, so the next prompt meets it still running.
    EXPECT_TRUE(runMessageLoopUntil([&] { return server.getRequests().size() == 1; }));
    type("and now something dark");
    ASSERT_NE(nullptr, findAlert());
    EXPECT_EQ(juce::String(AIAssistantModel::kStillRunning), model().getLastError());
    EXPECT_TRUE(v.getBusyIndicator().isVisible()) << "the first request still runs";
    // The second prompt was never sent.
    EXPECT_EQ(1u, server.getRequests().size());
    dismissAlerts();
    // Stopping the server ends the stalled request, whose failure opens another alert that is
    // dismissed in turn.
    server.stop();
    ASSERT_TRUE(waitForReply());
    dismissAlerts();

    // Without a key nothing is sent and the view says so.
    ASSERT_TRUE(cAppEnvironment::setChatApiKey({}));
    type("something bright");
    ASSERT_NE(nullptr, findAlert());
    EXPECT_EQ(juce::String(AIAssistantModel::kNotConfigured), model().getLastError());
    EXPECT_FALSE(v.getBusyIndicator().isVisible());
}

TEST_F(AssistantViewTest, ClosingTheEditorWhileARequestRunsIsSafe)
{
    // The reply comes only after the editor has gone.
    std::atomic<bool> release { false };
    LoopbackHttpServer server([&](const Request&) {
        // The handler holds its reply until the test releases it or the patience runs out.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(testsupport::kPatienceMs);
        while (!release.load() && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return Reply { 200, completion("Bright Tines", "Bell-like.") };
    });
    serveWith(server);
    type("something bright");
    ASSERT_TRUE(runMessageLoopUntil([&] { return server.getRequests().size() == 1; }));
    // The editor is destroyed while the request is still in flight.
    editor.reset();
    release = true;
    ASSERT_TRUE(waitForReply());
    pump(50);
    // The processor still selects the preset from the reply after the editor has gone.
    EXPECT_EQ(1, processor->getCurrentProgram()) << "the processor still takes the reply";

    // A new editor starts clean and works.
    editor = openEditor(*processor);
    EXPECT_FALSE(view().getBubble().isShown());
    EXPECT_FALSE(view().getBusyIndicator().isVisible());
}
}
