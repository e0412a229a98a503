/*
 * SetUp builds on EditorFixture in a fixed order: a good setup, then each folder's presets.kqdb
 * listing, then the preset files those listings name, so a processor created afterwards finds a
 * complete library. Pages are reached through the main panel's overlay, where showPage opens one
 * by number and casts it to the type the test expects. TearDown closes leftover alerts before the
 * base tear-down runs. Static helpers read the master volume, list record names and wait for the
 * library's background stores.
 */
#pragma once

// An editor on a processor whose preset library holds two factory presets and two user presets,
// each with its own master volume, and helpers to answer the alert windows the pages open.
#include <gtest/gtest.h>

#include "EditorFixture.h"
#include "ui/pages/OverlayComponentHolder.h"

namespace pageTest
{
using namespace editorTest;

class PageFixture : public EditorFixture
{
protected:
    // Resolved when the fixture is constructed, so tests that rewrite a listing or delete a file
    // use the same folders SetUp fills.
    juce::File factoryPresets = sandbox.getFactoryRoot().getChildFile("Preset");
    juce::File userPresets = sandbox.getUserRoot().getChildFile("Preset");

    void SetUp() override
    {
        EditorFixture::SetUp();
        writeGoodSetup();
        DataFolderSandbox::writeText(factoryPresets.getChildFile("presets.kqdb"),
                                     R"({"presets":[{"name":"Grand Piano","filename":"Grand.kqb","author":"Ann",
                                        "instrument":"Piano","tags":"concert, bright"},
                                        {"name":"Rock Organ","filename":"Organ.kqb","author":"Bob",
                                        "instrument":"Organ","description":"Live drawbars","tags":"rock, live"}]})");
        DataFolderSandbox::writeText(userPresets.getChildFile("presets.kqdb"),
                                     R"({"presets":[{"name":"PIANO 2","filename":"Piano2.kqb","author":"me",
                                        "instrument":"Piano","description":"soft felt"},
                                        {"name":"Song","filename":"Song.kqb","author":"me","tags":"live"}]})");
        // Each file stores a different master volume (-6, -12, -18, -24), so reading the volume
        // after a program change shows which file was loaded.
        writePreset(factoryPresets.getChildFile("Grand.kqb"), -6.0f);
        writePreset(factoryPresets.getChildFile("Organ.kqb"), -12.0f);
        writePreset(userPresets.getChildFile("Piano2.kqb"), -18.0f);
        writePreset(userPresets.getChildFile("Song.kqb"), -24.0f);
    }

    void TearDown() override
    {
        // Runs before EditorFixture::TearDown so that alerts a test left open are closed before
        // the base cleanup.
        dismissAlerts();
        EditorFixture::TearDown();
    }

    static OverlayComponentHolder& overlayOf(AudioPluginAudioProcessorEditor& editor)
    {
        return editor.getMainPanel().getOverlay();
    }

    template <class Page>
    static Page& showPage(AudioPluginAudioProcessorEditor& editor, int number)
    {
        auto& overlay = overlayOf(editor);
        overlay.showPage(number);
        auto* page = dynamic_cast<Page*>(overlay.getPageComponent(number));
        EXPECT_NE(nullptr, page);
        return *page;
    }

    // The library saves and deletes on a thread of its own: runs the message loop until every
    // change asked has been answered.
    static void waitForLibrary(AudioPluginAudioProcessor& processor)
    {
        // Waits up to 60000 ms for isStoring to clear; the extra pump lets work posted as the
        // store finished reach the editor.
        ASSERT_TRUE(pumpUntil([&] { return !processor.getPresetDatabase().isStoring(); }, 60000));
        pump();
    }

    static float volume(AudioPluginAudioProcessor& processor)
    {
        // Read as a raw value, so tests compare it directly with the volumes written in SetUp.
        return processor.getParameters().getRawParameterValue(Parameters::ID::masterVolume)->load();
    }

    static juce::StringArray names(const juce::Array<PresetEntry>& records)
    {
        juce::StringArray result;
        for (const auto& record : records)
            result.add(record.name);
        return result;
    }
};
}
