// The editor's update offer against a loopback version endpoint: asked once when the first
// splash ends and the settings allow it, offered with its link, opened only through the checker's
// safe opener; closing the editor during a check is safe.
#include <gtest/gtest.h>

#include <string>

#include "EditorFixture.h"
#include "LoopbackHttpServer.h"
#include "MessageLoop.h"
#include "plugin/cAppEnvironment.h"
#include "ui/TAVUSplashScreen.h"

namespace
{
using namespace editorTest;
using Reply = LoopbackHttpServer::Reply;
using Request = LoopbackHttpServer::Request;

// Links the checker asked to open. SetUp clears it, so each test starts with none.
juce::StringArray opened;
// Takes the place of UpdateChecker::launchBrowser so no browser starts, and returns true as a
// successful open would.
bool recordOpen(const juce::String& link)
{
    opened.add(link);
    return true;
}

// A 200 text/xml reply with one version element carrying number and link. The values are inserted
// unescaped, so they must contain no quotes or ampersands.
Reply versionReply(const std::string& number, const std::string& link)
{
    return Reply { 200,
                   "<?xml version=\"1.0\"?>\n<release>\n\t<version number=\"" + number + "\" link=\"" + link
                       + "\"/>\n</release>\n",
                   "text/xml" };
}

// Walks the top-level windows from the last index down and returns the first AlertWindow, or
// nullptr.
juce::AlertWindow* findAlert()
{
    for (int i = juce::TopLevelWindow::getNumTopLevelWindows(); --i >= 0;)
        if (auto* alert = dynamic_cast<juce::AlertWindow*>(juce::TopLevelWindow::getTopLevelWindow(i)))
            return alert;
    return nullptr;
}

class UpdateOfferTest : public EditorFixture
{
protected:
    // The launcher is swapped after the fixture's setup, so every test opens links only through
    // recordOpen.
    void SetUp() override
    {
        EditorFixture::SetUp();
        writeGoodSetup();
        opened.clear();
        savedLauncher = UpdateChecker::launchBrowser;
        UpdateChecker::launchBrowser = &recordOpen;
    }
    // Closes any alerts still open before restoring the launcher and the address override. Pumping
    // after each one lets the window leave the top-level list; without it the loop would keep
    // finding the same alert.
    void TearDown() override
    {
        while (auto* alert = findAlert())
        {
            alert->exitModalState(0);
            pump(20);
        }
        UpdateChecker::launchBrowser = savedLauncher;
        cAppEnvironment::clearServiceAddressOverride();
        EditorFixture::TearDown();
    }

    // Points both service addresses at the loopback server; these tests answer only the version
    // path.
    void serveWith(const LoopbackHttpServer& server)
    {
        ASSERT_TRUE(cAppEnvironment::setServiceAddressOverride(server.url("/api/v1/chat/completions"),
                                                               server.url("/API/version.php")));
    }
    // Runs the splash to its end as its timer would, once the banks have loaded.
    static void endSplash(AudioPluginAudioProcessorEditor& editor)
    {
        auto* splash = editor.getSplash();
        ASSERT_NE(nullptr, splash);
        // Capped at 40 ticks, so a splash that never finishes fails the assertion instead of
        // looping forever.
        for (int i = 0; i < 40 && !splash->isFinished(); ++i)
            splash->timerCallback();
        ASSERT_TRUE(splash->isFinished());
        pump();
    }

    // The launcher in place before SetUp, restored in TearDown.
    bool (*savedLauncher)(const juce::String&) = nullptr;
};

TEST_F(UpdateOfferTest, ANewerVersionIsOfferedWhenTheSplashEndsAndDownloadOpensItsLink)
{
    const std::string link = "https://store.kestrano.com/q7r/download?v=2.1.0";
    LoopbackHttpServer server([&](const Request&) { return versionReply("2.1.0", link); });
    serveWith(server);
    auto processor = create();
    processor->prepareToPlay(processorTest::kRate, 64);
    auto editor = openEditor(*processor);
    editor->setVisible(true);
    pump(100);
    // Pumping 100 times before ending the splash shows that no request goes out while it is
    // showing.
    EXPECT_TRUE(server.getRequests().empty()) << "nothing is asked before the splash ends";

    endSplash(*editor);
    ASSERT_TRUE(runMessageLoopUntil([] { return findAlert() != nullptr; }));
    const auto requests = server.getRequests();
    ASSERT_EQ(1u, requests.size());
    EXPECT_EQ("POST", requests[0].method);
    // Form-encoded app and os fields; "Linux" ties this expectation to the platform the test runs
    // on.
    EXPECT_EQ("app=Q7RElectricPiano&os=Linux", requests[0].body);

    auto* alert = findAlert();
    EXPECT_EQ(juce::String("Update"), alert->getName());
    EXPECT_EQ(juce::String("A newer version 2.1.0 is available.\nWould you like to download it?"), editor->getUpdateMessage());
    EXPECT_TRUE(alert->getDescription().contains("version 2.1.0 is")) << alert->getDescription();
    ASSERT_EQ(2, alert->getNumButtons());
    // Download closes the alert and passes the offered link to the launcher once.
    alert->triggerButtonClick("Download");
    pump(50);
    EXPECT_EQ(nullptr, findAlert());
    EXPECT_EQ(juce::StringArray { juce::String(link) }, opened);

    // "Not now" opens nothing; the offer itself can be shown again from the checker's result.
    editor->showUpdateAlert();
    pump();
    ASSERT_NE(nullptr, findAlert());
    findAlert()->triggerButtonClick("Not now");
    pump(50);
    // Still 1: "Not now" opened nothing.
    EXPECT_EQ(1, opened.size());

    // The offer names the version the checker holds also where only its three numbers were set.
    auto& checker = editor->getUpdateChecker();
    // latestVersion is emptied, so the text can come only from the three numbers.
    checker.latestVersion = {};
    checker.latestMajor = 3;
    checker.latestMinor = 4;
    checker.latestPatch = 5;
    editor->showUpdateAlert();
    pump();
    ASSERT_NE(nullptr, findAlert());
    EXPECT_TRUE(findAlert()->getDescription().contains("version 3.4.5 is")) << findAlert()->getDescription();
    findAlert()->triggerButtonClick("Not now");
    pump(50);

    // A later editor of the same processor asks nothing.
    editor.reset();
    auto second = openEditor(*processor);
    // Gives a second check time to go out; the request count must stay at 1.
    pump(200);
    EXPECT_EQ(1u, server.getRequests().size());
}

TEST_F(UpdateOfferTest, NothingIsOfferedWithoutANewerVersionOrASafeLink)
{
    // Each case pairs a server reply with whether an alert should appear.
    struct Case
    {
        const char* name;
        Reply reply;
        bool offered;
    };
    const Case cases[] = {
        { "same version", versionReply("2.0.0", "https://store.kestrano.com/d"), false },
        { "older version", versionReply("1.9.9", "https://store.kestrano.com/d"), false },
        { "server error", Reply { 500, "", "text/plain" }, false },
        { "not XML", Reply { 200, "version 9", "text/plain" }, false },
        // A newer version whose link the opener would refuse offers nothing it could not keep.
        { "link elsewhere", versionReply("3", "https://downloads.example.org/setup"), false },
        { "plain http link", versionReply("2.0.1", "http://store.kestrano.com/d"), false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        LoopbackHttpServer server([&](const Request&) { return c.reply; });
        serveWith(server);
        auto processor = create();
        processor->prepareToPlay(processorTest::kRate, 64);
        auto editor = openEditor(*processor);
        endSplash(*editor);
        // Waits for the check thread to end before counting requests or looking for an alert.
        ASSERT_TRUE(runMessageLoopUntil([&] { return !editor->getUpdateChecker().isThreadRunning(); }));
        pump(100);
        EXPECT_EQ(1u, server.getRequests().size());
        auto* alert = findAlert();
        EXPECT_EQ(c.offered, alert != nullptr);
        // An alert that should not have appeared is still clicked, so the check that nothing was
        // opened covers its link too.
        if (alert != nullptr)
        {
            alert->triggerButtonClick("Download");
            pump(50);
        }
        EXPECT_TRUE(opened.isEmpty()) << "only https links on the maker's host are opened";
    }
}

TEST_F(UpdateOfferTest, WithTheCheckSwitchedOffTheSplashEndsAndNothingIsAsked)
{
    LoopbackHttpServer server([&](const Request&) { return versionReply("9.0.0", "https://store.kestrano.com/d"); });
    serveWith(server);
    auto processor = create();
    // Switched off before the editor opens, so the splash's end finds it off.
    processor->getSettings().setUpdateCheck(false);
    processor->prepareToPlay(processorTest::kRate, 64);
    auto editor = openEditor(*processor);
    endSplash(*editor);
    // The splash still leaves its parent when the check is off.
    EXPECT_EQ(nullptr, editor->getSplash()->getParentComponent());
    pump(300);
    EXPECT_TRUE(server.getRequests().empty());
    EXPECT_FALSE(editor->getUpdateChecker().isThreadRunning());
    EXPECT_EQ(nullptr, findAlert());
}

TEST_F(UpdateOfferTest, ClosingTheEditorDuringACheckIsSafe)
{
    // Two stall modes: no headers ever sent, or the first 10 bytes sent and then nothing more.
    for (const bool headersFirst : { false, true })
    {
        SCOPED_TRACE(headersFirst ? "stalled body" : "no answer");
        Reply stalled = versionReply("9.0.0", "https://store.kestrano.com/d");
        if (headersFirst)
            stalled.stallAfterBytes = 10;
        else
            stalled.stallBeforeHeaders = true;
        LoopbackHttpServer server([&](const Request&) { return stalled; });
        serveWith(server);
        auto processor = create();
        processor->prepareToPlay(processorTest::kRate, 64);
        auto editor = openEditor(*processor);
        endSplash(*editor);
        // Waits until the request has arrived, so the editor closes while the check is still under
        // way.
        ASSERT_TRUE(runMessageLoopUntil([&] { return server.getRequests().size() == 1; }));
        // The check is cancelled and joined; nothing reaches the gone editor afterwards.
        editor.reset();
        // The server stops only after the editor is gone, so the stalled request is still open
        // while the editor is destroyed.
        server.stop();
        pump(100);
        EXPECT_EQ(nullptr, findAlert());
    }
}
}
