#pragma once

// A processor in a sandboxed data folder (one-tone bank) with editors opened on it, and the
// message loop pumped so change messages and timers arrive.
#include <cstdlib>
#include <memory>

#include "XDesktop.h"

#include "plugin/cAppEnvironment.h"
#include "support/ProcessorFixture.h"
#include "ui/AudioPluginAudioProcessorEditor.h"
#include "ui/MainPanelComponent.h"

namespace editorTest
{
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
        cAppEnvironment::clearServiceAddressOverride();
        ProcessorFixture::TearDown();
    }

    static std::unique_ptr<AudioPluginAudioProcessorEditor> openEditor(AudioPluginAudioProcessor& processor)
    {
        auto* editor = dynamic_cast<AudioPluginAudioProcessorEditor*>(processor.createEditor());
        EXPECT_NE(nullptr, editor);
        return std::unique_ptr<AudioPluginAudioProcessorEditor>(editor);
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
};

// A picture of a component at its own size.
inline juce::Image snapshot(juce::Component& c)
{
    return c.createComponentSnapshot(c.getLocalBounds(), true, 1.0f);
}
}
