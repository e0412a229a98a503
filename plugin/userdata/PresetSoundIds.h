#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include <juce_core/juce_core.h>

#include "plugin/userdata/PresetEntry.h"

// The Sound Id each preset file names, read on a thread of its own: a large user library read
// on the message thread would hold the editor. Each file is read once, again after it changed
// (known by type, file name and date of change).
class PresetSoundIds
{
public:
    // The file names no Sound Id (or cannot be read).
    static constexpr int kNone = -1;
    // Not read yet.
    static constexpr int kUnknown = -2;

    // read runs on the reading thread and gives a record's Sound Id, or kNone. news runs on the
    // message thread after a search has read what it could, never after this is gone.
    PresetSoundIds(std::function<int(const PresetEntry&)> read, std::function<void()> news);
    // Waits for the file being read, if any; the rest of a search is given up.
    ~PresetSoundIds();

    // Any thread: the Sound Id a record's file names, as last read, or kUnknown.
    int find(const PresetEntry& record) const;
    // Message thread: reads the records not known yet, in their order, until one names `wanted`;
    // a search asked before this one and not finished is given up.
    void search(juce::Array<PresetEntry> records, int wanted);
    // A search is waiting or under way.
    bool isSearching() const;
    // Any thread: the record's file changed or went (a save, a delete), in every instance of the
    // process. Its date of change is kept to the second, which a second save within it would not
    // change, and another instance's list keeps the date it read until it reads the library again.
    static void forgetEverywhere(const PresetEntry& record);

private:
    void forget(const juce::String& fileKey);
    static juce::String fileKeyOf(const PresetEntry& record);
    static juce::String keyOf(const PresetEntry& record);
    void run();

    const std::function<int(const PresetEntry&)> read;
    const std::function<void()> news;

    mutable std::mutex lock;
    std::condition_variable asked;
    std::map<juce::String, int> known;
    juce::Array<PresetEntry> wantedRecords;
    int wantedId = kNone;
    // Counts the searches asked: one that sees a later number gives up.
    juce::uint64 asks = 0;
    // Counts the records forgotten: a file read across a forget may be the old one.
    juce::uint64 forgets = 0;
    bool busy = false;
    bool closing = false;
    // The way back to the message thread, for the news still on its way there as this goes.
    struct Anchor;
    std::shared_ptr<Anchor> anchor;
    std::thread worker;

    JUCE_DECLARE_NON_COPYABLE(PresetSoundIds)
};
