#pragma once

// A processor in a sandboxed data folder (one-tone bank) with editors opened on it, and the
// message loop pumped so change messages and timers arrive.
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <thread>

#include "XDesktop.h"

#include "plugin/cAppEnvironment.h"
#include "support/ProcessorFixture.h"
#include "ui/AudioPluginAudioProcessorEditor.h"
#include "ui/MainPanelComponent.h"

namespace editorTest
{
using processorTest::toneList;

class EditorFixture : public processorTest::ProcessorFixture
{
protected:
    void SetUp() override
    {
        // Before JUCE first talks to the display and caches what exists.
        hasDisplay = prepareDesktop();
        ProcessorFixture::SetUp();
        // An editor whose splash ends asks for updates: never beyond this machine in a test.
        cAppEnvironment::setServiceAddressOverride("http://127.0.0.1:9/api/v1/chat/completions",
                                                   "http://127.0.0.1:9/API/version.php");
    }
    void TearDown() override
    {
        // An alert left open (an editor on a sandbox without sounds says so) would stay modal.
        dismissAlerts();
        cAppEnvironment::clearServiceAddressOverride();
        ProcessorFixture::TearDown();
    }

    static std::unique_ptr<AudioPluginAudioProcessorEditor> openEditor(AudioPluginAudioProcessor& processor)
    {
        auto* editor = dynamic_cast<AudioPluginAudioProcessorEditor*>(processor.createEditor());
        EXPECT_NE(nullptr, editor);
        return std::unique_ptr<AudioPluginAudioProcessorEditor>(editor);
    }

    // An editor opened after a first one has come and gone: no splash lies over its pages.
    static std::unique_ptr<AudioPluginAudioProcessorEditor> openLaterEditor(AudioPluginAudioProcessor& processor)
    {
        openEditor(processor).reset();
        return openEditor(processor);
    }

    // The window manager's atoms, before JUCE first looks at the display. False without one.
    static bool prepareDesktop()
    {
        static Display* display = std::getenv("DISPLAY") != nullptr ? XOpenDisplay(nullptr) : nullptr;
        if (display == nullptr)
            return false;
        xdesktop::internWindowManagerAtoms(display);
        return true;
    }

    bool hasDisplay = false;

    static void pump(int ms = 30) { juce::MessageManager::getInstance()->runDispatchLoopUntil(ms); }
    // Runs the message loop until done() holds, at most `limitMs`; whether it holds.
    template <typename Done>
    static bool pumpUntil(Done done, int limitMs = 4000)
    {
        for (int waited = 0; waited < limitMs && !done(); waited += 10)
            pump(10);
        return done();
    }

    // Puts the editor on screen and gives c the keyboard focus, once the display has mapped the
    // window. False when the display gives the window no focus.
    static bool showWithFocusOn(AudioPluginAudioProcessorEditor& editor, juce::Component& c)
    {
        if (!editor.isOnDesktop())
            editor.addToDesktop(0);
        editor.setVisible(true);
        for (int i = 0; i < 100 && !c.hasKeyboardFocus(false); ++i)
        {
            c.grabKeyboardFocus();
            pump(20);
        }
        return c.hasKeyboardFocus(false);
    }

    // A click of the mouse as the window receives it, at a point of the editor, the button held
    // heldMs by the events' times (a slow press, or a host whose loop runs late, without waiting
    // for it). Each click starts more than a double-click time after the last one ended: two
    // clicks are never taken for a double click.
    static void clickAt(AudioPluginAudioProcessorEditor& editor, juce::Point<int> at, int heldMs = 10)
    {
        auto* peer = editor.getPeer();
        ASSERT_NE(nullptr, peer);
        static juce::int64 lastRelease = 0;
        const auto now = std::max(juce::Time::currentTimeMillis(),
                                  lastRelease + juce::MouseEvent::getDoubleClickTimeout() + 100);
        lastRelease = now + heldMs;
        peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, at.toFloat(),
                               juce::ModifierKeys::leftButtonModifier, juce::MouseInputSource::defaultPressure, 0.0f, now);
        peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, at.toFloat(), juce::ModifierKeys(),
                               juce::MouseInputSource::defaultPressure, 0.0f, lastRelease);
        pump();
    }

    // Two clicks within the double-click time, as the window receives them.
    static void doubleClickAt(AudioPluginAudioProcessorEditor& editor, juce::Point<int> at)
    {
        auto* peer = editor.getPeer();
        ASSERT_NE(nullptr, peer);
        const auto start = juce::Time::currentTimeMillis() + juce::MouseEvent::getDoubleClickTimeout() + 100;
        for (const juce::int64 down : { start, start + 60 })
        {
            peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, at.toFloat(),
                                   juce::ModifierKeys::leftButtonModifier, juce::MouseInputSource::defaultPressure, 0.0f, down);
            peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, at.toFloat(), juce::ModifierKeys(),
                                   juce::MouseInputSource::defaultPressure, 0.0f, down + 20);
        }
        pump();
    }

    // A key as the window receives it: to the focused component, then up through its parents.
    static void typeKey(AudioPluginAudioProcessorEditor& editor, const juce::KeyPress& key)
    {
        ASSERT_NE(nullptr, editor.getPeer());
        editor.getPeer()->handleKeyPress(key);
        pump(10);
    }
    static void typeText(AudioPluginAudioProcessorEditor& editor, const juce::String& text)
    {
        for (auto c : text)
            typeKey(editor, juce::KeyPress(int(c), {}, c));
    }

    // The alert window in front, after queued alerts had their turn; null when none is open.
    static juce::AlertWindow* frontAlert()
    {
        pump(20);
        auto& modal = *juce::ModalComponentManager::getInstance();
        for (int i = 0; i < modal.getNumModalComponents(); ++i)
            if (auto* alert = dynamic_cast<juce::AlertWindow*>(modal.getModalComponent(i)))
                return alert;
        return nullptr;
    }

    // Clicks the alert's button with that text and lets the answer arrive.
    static void answer(juce::AlertWindow& alert, const juce::String& buttonText)
    {
        juce::Button* found = nullptr;
        for (auto* child : alert.getChildren())
            if (auto* button = dynamic_cast<juce::Button*>(child); button != nullptr && button->getButtonText() == buttonText)
                found = button;
        ASSERT_NE(nullptr, found) << buttonText;
        found->triggerClick();
        pump(40);
    }

    // The alert that names file, the others up before it (no sounds here) answered on the way.
    static juce::AlertWindow* alertNaming(const juce::File& file)
    {
        for (int guard = 0; guard < 10; ++guard)
        {
            auto* alert = frontAlert();
            if (alert == nullptr || alert->getDescription().contains(file.getFullPathName()))
                return alert;
            answer(*alert, "Ok");
        }
        return nullptr;
    }

    // A user library with one kept aside beside it, as a damaged library leaves; the kept file.
    juce::File leaveKeptLibrary() const
    {
        const auto presets = sandbox.getUserRoot().getChildFile("Preset");
        EXPECT_TRUE(presets.createDirectory().wasOk());
        EXPECT_TRUE(presets.getChildFile("presets.kqdb").replaceWithText(R"({"presets":[]})"));
        const auto kept = presets.getChildFile("presets.kqdb.kept");
        EXPECT_TRUE(kept.replaceWithText(R"({"presets":[{"name":"Old","filename":"Old.kqb"}]})"));
        return kept;
    }

    static void pressKey(juce::AlertWindow& alert, const juce::KeyPress& key)
    {
        static_cast<juce::Component&>(alert).keyPressed(key);
        pump(40);
    }

    static void dismissAlerts()
    {
        for (int guard = 0; guard < 10; ++guard)
        {
            auto* alert = frontAlert();
            if (alert == nullptr)
                return;
            alert->exitModalState(0);
            pump(20);
        }
    }

    // Sets a parameter the way a host automates it: from a thread of its own.
    static void setFromHostThread(AudioPluginAudioProcessor& processor, const juce::String& id, float value)
    {
        auto* parameter = processor.getParameters().getParameter(id);
        ASSERT_NE(nullptr, parameter) << id;
        std::thread host([&] { parameter->setValueNotifyingHost(parameter->convertTo0to1(value)); });
        host.join();
    }
    static float valueOf(AudioPluginAudioProcessor& processor, const juce::String& id)
    {
        return processor.getParameters().getRawParameterValue(id)->load();
    }

    // How far the level of a held note swings, loudest minus quietest 10 ms window from half a
    // second in, in dB: what a tremolo's intensity shows.
    static double levelSwingDb(AudioPluginAudioProcessor& processor)
    {
        const auto audio = play(processor, 64, 72000, { { 0, juce::MidiMessage::noteOn(1, 60, uint8_t(100)) },
                                                        { 71936, juce::MidiMessage::noteOff(1, 60, uint8_t(64)) } });
        play(processor, 64, 24000, {});
        double low = 1e9, high = 0.0;
        for (size_t at = 24000; at + 480 <= audio.size(); at += 480)
        {
            const double level = processorTest::levelOf(audio, at, at + 480);
            low = std::min(low, level);
            high = std::max(high, level);
        }
        return audio::toDecibels(high) - audio::toDecibels(std::max(low, 1e-9));
    }
};

// A picture of a component at its own size.
inline juce::Image snapshot(juce::Component& c)
{
    return c.createComponentSnapshot(c.getLocalBounds(), true, 1.0f);
}
}
