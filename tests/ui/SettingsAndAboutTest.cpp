#include "PageFixture.h"
#include "support/OtherProgramsLock.h"

#include "plugin/ErrorAlerts.h"
#include "plugin/cAppEnvironment.h"
#include "ui/pages/AboutPageComponent.h"
#include "ui/pages/DeviceDialogHook.h"
#include "ui/pages/SettingsPageComponent.h"
#include "ui/panels/TopBarComponent.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace
{
using namespace pageTest;
using SettingsAndAboutTest = PageFixture;

struct SettingsWatch : GlobalMessages::Listener
{
    int settingsMessages = 0;
    void handleGlobalMessage(const GlobalMessages::Message& message) override
    {
        settingsMessages += message.type == GlobalMessages::kSettingsChanged ? 1 : 0;
    }
};

TEST_F(SettingsAndAboutTest, SettingsChangeTheModelAndSurviveARestart)
{
    auto processor = create();
    auto editor = openEditor(*processor);
    SettingsWatch watch;
    processor->getMessages().addListener(&watch);
    auto& page = showPage<SettingsPageComponent>(*editor, 7);

    // A plug-in build: only the pedal, update and key rows.
    EXPECT_FALSE(page.getChannelBox().isVisible());
    EXPECT_FALSE(page.getDeviceButton().isVisible());
    EXPECT_TRUE(page.getPedalBox().isVisible());
    EXPECT_TRUE(page.getUpdateSwitch().isVisible());
    EXPECT_TRUE(page.getUpdateSwitch().getToggleState());
    EXPECT_LT(page.getPedalBox().getBottom(), page.getUpdateSwitch().getY());

    page.getUpdateSwitch().setToggleState(false, juce::sendNotificationSync);
    EXPECT_FALSE(processor->getSettings().getUpdateCheck());
    page.getPedalBox().setSelectedId(2, juce::sendNotificationSync);
    EXPECT_EQ(1, processor->getIntParameterValue(Parameters::ID::exprAssign));
    // The channel box acts when the settings are open to change (the standalone program).
    processor->getSettings().setLocked(false);
    page.getChannelBox().setSelectedId(5, juce::sendNotificationSync);
    EXPECT_EQ(5, processor->getSettings().getMidiChannel());
    EXPECT_EQ(2, watch.settingsMessages);
    processor->getMessages().removeListener(&watch);

    editor.reset();
    processor.reset();
    // Only the standalone program reads the channel back; the plug-ins follow every channel.
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Standalone);
    auto again = create();
    EXPECT_FALSE(again->getSettings().getUpdateCheck());
    EXPECT_EQ(5, again->getSettings().getMidiChannel());
    auto editor2 = openEditor(*again);
    auto& page2 = showPage<SettingsPageComponent>(*editor2, 7);
    EXPECT_FALSE(page2.getUpdateSwitch().getToggleState());
    EXPECT_EQ(5, page2.getChannelBox().getSelectedId());
}

// The standalone program tells a damaged settings file as it tells every error at start: in its
// turn after an error already up (the missing sounds, say), not in a window of its own over it.
TEST_F(SettingsAndAboutTest, TheStandalonesSettingsReportWaitsItsTurnAmongTheErrors)
{
    DataFolderSandbox::writeText(sandbox.getUserRoot().getChildFile("Setting/settings.xml"),
                                 "<settings version=\"1.0\"><channel value=\"5\"/><broken");
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Standalone);
    auto standalone = create();
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
    errorAlerts::show("first");
    auto editor = openEditor(*standalone);
    ASSERT_TRUE(pumpUntil([] { return errorAlerts::pending() == 2; })) << errorAlerts::pending() << " errors in turn";
    int open = 0;
    auto& modal = *juce::ModalComponentManager::getInstance();
    for (int i = 0; i < modal.getNumModalComponents(); ++i)
        open += dynamic_cast<juce::AlertWindow*>(modal.getModalComponent(i)) != nullptr ? 1 : 0;
    EXPECT_EQ(1, open) << "alerts over each other";
    answer(*frontAlert(), "Ok");
    auto* report = frontAlert();
    ASSERT_NE(nullptr, report);
    EXPECT_TRUE(report->getDescription().contains("settings")) << report->getDescription();
    answer(*report, "Ok");
}

// A setting switched on the page that cannot be written (the damaged file there cannot be kept,
// as 32 copies are kept already) is told at once in an Error alert and kept: the program saves
// it when it closes, once it can.
TEST_F(SettingsAndAboutTest, ASettingThatCannotBeSavedIsToldAtOnceAndKept)
{
    const auto file = sandbox.getUserRoot().getChildFile("Setting/settings.xml");
    DataFolderSandbox::writeText(file, "<settings version=\"1.0\"><channel value=\"5\"/><updatecheck value=\"1\"/><broken");
    for (int n = 1; n <= cUserFile::kMaxKeptCopies; ++n)
        DataFolderSandbox::writeText(file.getSiblingFile("settings.xml.damaged" + (n > 1 ? "-" + juce::String(n) : juce::String())),
                                     "other " + juce::String(n));
    {
        auto plugin = create();
        plugin->getSettings().takeLoadReport();
        auto editor = openEditor(*plugin);
        auto& page = showPage<SettingsPageComponent>(*editor, 7);
        const int before = errorAlerts::pending();
        page.getUpdateSwitch().setToggleState(false, juce::sendNotificationSync);
        ASSERT_TRUE(pumpUntil([&] { return errorAlerts::pending() > before; }, 60000));
        EXPECT_EQ(errorAlerts::pending(), before + 1);
        EXPECT_TRUE(plugin->getSettings().getSaveError().contains("32 copies")) << plugin->getSettings().getSaveError();
        auto* alert = frontAlert();
        ASSERT_NE(alert, nullptr);
        answer(*alert, "Ok");
        editor.reset();
        file.getSiblingFile("settings.xml.damaged-32").deleteFile();
    }
    cSettings settings;
    settings.setLocked(false);
    EXPECT_EQ(settings.load(), 0);
    EXPECT_FALSE(settings.getUpdateCheck());
    EXPECT_EQ(settings.getMidiChannel(), 5);
}

// While another program holds the settings lock, a change on the settings page neither waits
// for it nor writes the file past it: it is saved once the lock is free, however long past a
// save's own wait the lock is held, and nothing is told.
TEST_F(SettingsAndAboutTest, AChangeWaitsNeitherForTheFileNorForAnotherProgramsLock)
{
    const auto file = sandbox.getUserRoot().getChildFile("Setting/settings.xml");
    DataFolderSandbox::writeText(file, "<settings version=\"1.0\"><channel value=\"5\"/><updatecheck value=\"1\"/></settings>");
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Standalone);
    auto standalone = create();
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
    auto editor = openEditor(*standalone);
    auto& page = showPage<SettingsPageComponent>(*editor, 7);
    const auto read = [] {
        cSettings settings;
        settings.setLocked(false);
        settings.load();
        return std::make_pair(settings.getMidiChannel(), settings.getUpdateCheck());
    };

    {
        OtherProgramsLock other(cSettings::getLockFile());
        ASSERT_TRUE(other.held());
        page.getChannelBox().setSelectedId(9, juce::sendNotificationSync);
        EXPECT_EQ(standalone->getSettings().getMidiChannel(), 9);
        EXPECT_EQ(read().first, 5) << "the file was written while another program held its lock";
    }
    EXPECT_TRUE(pumpUntil([&] { return read().first == 9; }, 60000)) << "the change was not saved once the lock was free";

    {
        OtherProgramsLock other(cSettings::getLockFile());
        ASSERT_TRUE(other.held());
        const int before = errorAlerts::pending();
        page.getUpdateSwitch().setToggleState(false, juce::sendNotificationSync);
        // Held for twice what one save waits for the lock, the window answering all along.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2 * cSettings::kLockWaitMs);
        pumpUntil([&] { return std::chrono::steady_clock::now() >= until; }, 60000);
        EXPECT_TRUE(read().second) << "the file was written while another program held its lock";
        other.release();
        EXPECT_TRUE(pumpUntil([&] { return !standalone->getSettings().isChanged(); }, 60000))
            << "the change was not saved once the lock was free";
        EXPECT_FALSE(read().second);
        pump();
        EXPECT_EQ(errorAlerts::pending(), before) << "a save that waited its turn was told as failed";
    }
    editor.reset();
    standalone.reset();
    EXPECT_EQ(read(), std::make_pair(9, false));
}

// A program that closes while another holds the settings lock neither hangs nor loses the
// change it made: it tries once more, waiting for no other program, keeps the change for
// the next start, and that start uses it and saves it. The standalone program's channel and a
// plug-in instance's update check alike.
TEST_F(SettingsAndAboutTest, AChangeMadeWhileAnotherProgramHoldsTheLockSurvivesTheClose)
{
    const auto file = sandbox.getUserRoot().getChildFile("Setting/settings.xml");
    // What the file holds (a load would also take the change kept beside it).
    const auto read = [&file] {
        const auto entries = cSettings::scan(file.loadFileAsString().toStdString());
        return std::make_pair(entries.channel.value_or(0), entries.updateCheck.value_or(true));
    };
    struct Case
    {
        juce::AudioProcessor::WrapperType type;
        std::pair<int, bool> saved;
    };
    for (const auto& [type, saved] : { Case { juce::AudioProcessor::wrapperType_Standalone, { 9, true } },
                                       Case { juce::AudioProcessor::wrapperType_Undefined, { 5, false } } })
    {
        SCOPED_TRACE(type == juce::AudioProcessor::wrapperType_Standalone ? "standalone" : "plug-in");
        DataFolderSandbox::writeText(file, "<settings version=\"1.0\"><channel value=\"5\"/><updatecheck value=\"1\"/></settings>");
        cSettings::getUnsavedFile().deleteFile();
        {
            OtherProgramsLock other(cSettings::getLockFile());
            ASSERT_TRUE(other.held());
            // Should the close wait for the lock, the other program lets go long after any save
            // would have given up, and the test says so instead of hanging.
            std::atomic<bool> closed { false }, letGo { false };
            std::thread watchdog([&] {
                const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(90);
                while (!closed && std::chrono::steady_clock::now() < until)
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                if (!closed)
                {
                    letGo = true;
                    other.release();
                }
            });
            {
                juce::AudioProcessor::setTypeOfNextNewPlugin(type);
                auto processor = create();
                juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
                auto editor = openEditor(*processor);
                auto& page = showPage<SettingsPageComponent>(*editor, 7);
                if (type == juce::AudioProcessor::wrapperType_Standalone)
                    page.getChannelBox().setSelectedId(9, juce::sendNotificationSync);
                else
                    page.getUpdateSwitch().setToggleState(false, juce::sendNotificationSync);
                editor.reset();
            }
            closed = true;
            watchdog.join();
            EXPECT_FALSE(letGo) << "the close waited for another program's lock";
            EXPECT_EQ(read(), std::make_pair(5, true)) << "the file was written while another program held its lock";
            EXPECT_TRUE(cSettings::getUnsavedFile().existsAsFile()) << "the change was not kept for the next start";
        }
        juce::AudioProcessor::setTypeOfNextNewPlugin(type);
        auto next = create();
        juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
        EXPECT_EQ(next->getSettings().getUpdateCheck(), saved.second);
        if (type == juce::AudioProcessor::wrapperType_Standalone)
        {
            EXPECT_EQ(next->getSettings().getMidiChannel(), saved.first);
        }
        EXPECT_TRUE(next->getSettings().takeLoadReport().contains("could not be saved"));
        EXPECT_TRUE(pumpUntil([&] { return !next->getSettings().isChanged(); }, 60000)) << "the kept change was not saved";
        EXPECT_EQ(read(), saved);
        EXPECT_FALSE(cSettings::getUnsavedFile().exists());
    }
}

// The key is entered masked, never shown back, and stored through the application record.
// A plug-in instance switches the update check on its settings page: the standalone program's
// channel, which the instance never loaded, is still there at the next start.
TEST_F(SettingsAndAboutTest, APluginInstanceKeepsTheStandalonesChannel)
{
    DataFolderSandbox::writeText(sandbox.getUserRoot().getChildFile("Setting/settings.xml"),
                                 "<settings version=\"1.0\"><channel value=\"5\"/><updatecheck value=\"1\"/></settings>");
    {
        auto plugin = create();
        auto editor = openEditor(*plugin);
        auto& page = showPage<SettingsPageComponent>(*editor, 7);
        page.getUpdateSwitch().setToggleState(false, juce::sendNotificationSync);
        editor.reset();
    }
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Standalone);
    auto standalone = create();
    EXPECT_EQ(5, standalone->getSettings().getMidiChannel());
    EXPECT_FALSE(standalone->getSettings().getUpdateCheck());
    EXPECT_TRUE(standalone->getSettings().takeLoadReport().isEmpty());
}

TEST_F(SettingsAndAboutTest, TheAssistantKeyIsStoredWithoutBeingShown)
{
    auto processor = create();
    auto editor = openEditor(*processor);
    auto& page = showPage<SettingsPageComponent>(*editor, 7);
    cAppEnvironment::setChatApiKey({});
    page.updateKeyStatus();
    EXPECT_EQ(juce::String("No key set"), page.getKeyStatus().getText());
    EXPECT_NE(0, (int) page.getKeyEditor().getPasswordCharacter());

    const juce::String key = "test-key_0123456789abcdef";
    page.getKeyEditor().setText(key);
    page.getStoreKeyButton().triggerClick();
    pump();
    EXPECT_EQ(key, cAppEnvironment::getChatApiKey());
    EXPECT_TRUE(page.getKeyEditor().getText().isEmpty());
    EXPECT_EQ(juce::String("Key set"), page.getKeyStatus().getText());

    // A key that is no plain token is refused with an error; the stored key stays.
    page.getKeyEditor().setText("bad key\r\nX-Header: 1");
    page.storeApiKey();
    auto* alert = frontAlert();
    ASSERT_NE(nullptr, alert);
    EXPECT_EQ(juce::String("Error"), alert->getName());
    EXPECT_EQ(key, cAppEnvironment::getChatApiKey());
    dismissAlerts();

    // Storing an empty field keeps the key; Remove takes it away.
    page.storeApiKey();
    EXPECT_TRUE(cAppEnvironment::hasChatApiKey());
    page.getRemoveKeyButton().triggerClick();
    pump();
    EXPECT_FALSE(cAppEnvironment::hasChatApiKey());
    EXPECT_EQ(juce::String("No key set"), page.getKeyStatus().getText());
}

TEST_F(SettingsAndAboutTest, TenClicksInOneShowingRevealTheTechnicalView)
{
    auto processor = create();
    auto editor = openEditor(*processor);
    auto& overlay = overlayOf(*editor);
    auto& page = showPage<AboutPageComponent>(*editor, 6);
    const auto click = juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0, 0, 0, 0, 0, &page,
                                        &page, juce::Time(), {}, juce::Time(), 1, false);
    EXPECT_TRUE(page.getText().startsWith("Name\nQ7R Electric Piano\n\nVersion\n2.0.0"));
    EXPECT_FALSE(page.isTimerRunning()) << "the plain view shows no engine figures and polls nothing";

    for (int i = 0; i < 9; ++i)
        page.mouseDown(click);
    overlay.closePage();
    overlay.showPage(6);
    page.mouseDown(click);
    EXPECT_FALSE(page.isShowingDetails()) << "the count starts again with each showing";
    for (int i = 0; i < 9; ++i)
        page.mouseDown(click);
    EXPECT_TRUE(page.isShowingDetails());
    EXPECT_TRUE(page.isTimerRunning()) << "the technical view follows the engine figures";
    const juce::String text = page.getText();
    EXPECT_TRUE(text.contains("Number of Presets: 4\n")) << text;
    EXPECT_TRUE(text.contains("Voice in use = 0,\nEffect in use = 0,\ncpu load = 0.0 %,")) << text;
    EXPECT_TRUE(text.contains("pgn: samplerate=0.0 block=0,")) << text;
    (void) snapshot(page);

    page.getCloseButton().triggerClick();
    pump();
    EXPECT_FALSE(overlay.isOpen());
    EXPECT_FALSE(page.isTimerRunning()) << "a closed page polls nothing";
}

// The messages that send the user to the device dialog name the steps that exist on screen.
TEST_F(SettingsAndAboutTest, TheDeviceDialogPathFollowsTheButtonsOnScreen)
{
    auto processor = create();
    auto editor = openEditor(*processor);
    auto& topBar = editor->getMainPanel().getTopBar();
    juce::Button* gear = nullptr;
    for (auto* child : topBar.getChildren())
        if (child->getName() == "Settings")
            gear = dynamic_cast<juce::Button*>(child);
    ASSERT_NE(nullptr, gear);
    EXPECT_LT(gear->getRight(), topBar.getWidth() / 2) << "the gear sits at the left";

    gear->triggerClick();
    pump();
    auto& overlay = overlayOf(*editor);
    EXPECT_EQ(7, overlay.getPage());
    auto* page = dynamic_cast<SettingsPageComponent*>(overlay.getPageComponent(7));
    ASSERT_NE(nullptr, page);

    const juce::String path(deviceDialogHook::path());
    EXPECT_TRUE(path.contains("> " + overlay.getTitle() + " >")) << path;
    EXPECT_TRUE(path.endsWith("\"" + page->getDeviceButton().getButtonText() + "\"")) << path;
    EXPECT_FALSE(path.contains("Options")) << path;
}
}
