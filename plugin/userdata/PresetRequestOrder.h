#pragma once

#include <functional>
#include <map>

#include <juce_core/juce_core.h>

// The order in which the preset library's changes were asked for, shared by every program of the
// user Preset folder: each save or delete takes the next number of the library's own sequence as
// it is asked (".presets.order"), and each preset file keeps the number of the last change made
// to it (".presets.changed"). So a change asked earlier never lands over one asked later, in
// whatever order the programs then take the library and whatever their clocks say.
class PresetRequestOrder
{
public:
    static constexpr const char* sequenceFileName = ".presets.order";
    static constexpr const char* changesFileName = ".presets.changed";
    // The preset files whose last change is remembered, the most recent ones.
    static constexpr int kMostRemembered = 4096;
    // How long a number waits for another program taking one at the same moment (held for
    // microseconds) before the clock gives it.
    static constexpr int kWaitMs = 2000;
    // A number further ahead of the clock than this (microseconds, ten years) was not written by
    // the library: the file that holds it is damaged.
    static constexpr juce::int64 kMostAhead = 10LL * 366 * 24 * 3600 * 1000000;

    // Told, once, when one of the two files could not be used (damaged, or not a file this user
    // can open) and was set aside for a new one.
    std::function<void(const juce::String& message)> onSetAside;

    void setFolder(const juce::File& folder) { this->folder = folder; }

    // The next number of the sequence: above every number taken before and, so that a sequence
    // that was lost or cannot be kept still orders what comes after it, never below the clock in
    // microseconds (the clock's number alone when the file cannot be used). False, with nothing
    // taken, when another program held the sequence beyond maxWaitMs. Costs no disk flush: the
    // clock keeps the order across a lost write.
    bool tryTake(juce::int64& number, int maxWaitMs) const;
    // The same, the clock's number when the sequence stays held.
    juce::int64 take(int maxWaitMs = kWaitMs) const;

    // The number of the last change made to a preset file; 0 when none is known.
    juce::int64 lastChange(const juce::String& presetFile) const;
    // Records that a preset file was changed (saved, overwritten or deleted) by the number'th
    // change. Only with the library's lock held; a number of 0 records nothing.
    void changed(const juce::String& presetFile, juce::int64 number) const;

private:
    std::map<juce::String, juce::int64> readChanges() const;
    void setAside(const juce::File& file, const juce::String& what, const juce::String& why, bool keepInPlace = false) const;

    juce::File folder;
};
