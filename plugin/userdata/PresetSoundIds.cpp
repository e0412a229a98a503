/*
 * Maps each preset's type, file name and change date to the Sound Id its file names, filled by one
 * worker thread that reads records in the order a search gives them. search stores the list and
 * counts the ask; run copies the list under the lock, reads each unknown record outside it, and
 * stops at the first that names the wanted id or when a later ask arrives. After a search ends,
 * news is posted to the message thread through a weak pointer to the anchor, which the destructor
 * clears once the worker is joined.
 */
#include "plugin/userdata/PresetSoundIds.h"

#include <juce_events/juce_events.h>

#include "core/runtime/cLiveSet.h"

// Cleared under its lock as the reader goes, so that news still queued finds nobody to tell,
// whatever thread the reader goes on.
struct PresetSoundIds::Anchor
{
    std::mutex lock;
    const std::function<void()>* news = nullptr;
};

PresetSoundIds::PresetSoundIds(std::function<int(const PresetEntry&)> r, std::function<void()> n)
    : read(std::move(r)), news(std::move(n))
{
    // Joined so that forgetEverywhere reaches this instance; left first on destruction, so no
    // forget arrives mid-teardown.
    cLiveSet<PresetSoundIds>::join(this);
}

PresetSoundIds::~PresetSoundIds()
{
    cLiveSet<PresetSoundIds>::leave(this);
    {
        const std::lock_guard<std::mutex> guard(lock);
        closing = true;
    }
    asked.notify_all();
    if (worker.joinable())
        worker.join();
    if (anchor != nullptr)
    {
        const std::lock_guard<std::mutex> guard(anchor->lock);
        // A call already queued by callAsync may still hold the anchor alive; with news cleared it
        // does nothing.
        anchor->news = nullptr;
    }
}

juce::String PresetSoundIds::fileKeyOf(const PresetEntry& record)
{
    // The trailing slash keeps a prefix from matching a longer file name: "1/a/" never starts
    // "1/ab/...".
    return juce::String(record.type) + "/" + record.filename + "/";
}

juce::String PresetSoundIds::keyOf(const PresetEntry& record)
{
    return fileKeyOf(record) + record.lastModified;
}

void PresetSoundIds::forgetEverywhere(const PresetEntry& record)
{
    const auto prefix = fileKeyOf(record);
    cLiveSet<PresetSoundIds>::forEach([&prefix](PresetSoundIds& ids) { ids.forget(prefix); });
}

void PresetSoundIds::forget(const juce::String& prefix)
{
    const std::lock_guard<std::mutex> guard(lock);
    ++forgets;
    // Keys are sorted, so every key with the prefix lies together from lower_bound on.
    for (auto it = known.lower_bound(prefix); it != known.end() && it->first.startsWith(prefix);)
        it = known.erase(it);
}

int PresetSoundIds::find(const PresetEntry& record) const
{
    const auto key = keyOf(record);
    const std::lock_guard<std::mutex> guard(lock);
    const auto found = known.find(key);
    return found == known.end() ? kUnknown : found->second;
}

bool PresetSoundIds::isSearching() const
{
    const std::lock_guard<std::mutex> guard(lock);
    return busy;
}

void PresetSoundIds::search(juce::Array<PresetEntry> records, int wanted)
{
    {
        const std::lock_guard<std::mutex> guard(lock);
        if (closing)
            return;
        // The editor asks again at each refresh while the search runs, for what is left of it
        // (the end of the same list): the search goes on.
        const int left = wantedRecords.size() - records.size();
        // Example: 10 records wanted, 4 asked, left is 6: the ask continues the search when its
        // first record equals the seventh wanted one.
        if (busy && wanted == wantedId && left >= 0
            && (records.isEmpty() || records.getFirst() == wantedRecords.getReference(left)))
            return;
        wantedRecords = std::move(records);
        wantedId = wanted;
        ++asks;
        busy = true;
        // Started at the first search: most instances never need one.
        if (!worker.joinable())
        {
            anchor = std::make_shared<Anchor>();
            anchor->news = &news;
            worker = std::thread([this] { run(); });
        }
    }
    asked.notify_all();
}

void PresetSoundIds::run()
{
    for (;;)
    {
        juce::Array<PresetEntry> records;
        int wanted = kNone;
        juce::uint64 ask = 0;
        {
            std::unique_lock<std::mutex> guard(lock);
            asked.wait(guard, [this] { return closing || busy; });
            if (closing)
                return;
            records = wantedRecords;
            wanted = wantedId;
            ask = asks;
        }
        for (const auto& record : records)
        {
            const auto key = keyOf(record);
            juce::uint64 forgotten = 0;
            {
                const std::lock_guard<std::mutex> guard(lock);
                // A later ask breaks off here; the check after the loop then sees the new count
                // and starts over on the new list.
                if (closing || asks != ask)
                    break;
                forgotten = forgets;
                if (const auto found = known.find(key); found != known.end())
                {
                    // A record already known is not read again; one known to name the wanted id
                    // ends the search.
                    if (found->second == wanted)
                        break;
                    continue;
                }
            }
            // Read outside the lock, so find and search never wait on a file.
            const int id = read(record);
            const std::lock_guard<std::mutex> guard(lock);
            // A forget during the read may mean this is the old file: the id is still compared,
            // not stored.
            if (forgets == forgotten)
                known[key] = id;
            if (id == wanted)
                break;
        }
        {
            const std::lock_guard<std::mutex> guard(lock);
            if (closing)
                return;
            // A later search takes over, and tells when it ends.
            if (asks != ask)
                continue;
            busy = false;
        }
        juce::MessageManager::callAsync([way = std::weak_ptr<Anchor>(anchor)] {
            if (const auto held = way.lock())
            {
                const std::lock_guard<std::mutex> guard(held->lock);
                if (held->news != nullptr && *held->news)
                    (*held->news)();
            }
        });
    }
}
