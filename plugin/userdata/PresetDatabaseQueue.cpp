#include "plugin/userdata/PresetDatabase.h"

#include <juce_events/juce_events.h>

#include "plugin/userdata/PresetLibraryHelpers.h"

using namespace presetLibrary;

void PresetDatabase::storePreset(const PresetEntry& record, std::unique_ptr<juce::XmlElement> element, bool overwrite,
                                 StoreDone done)
{
    if (element == nullptr)
    {
        done(false, record);
        return;
    }
    struct Store
    {
        PresetEntry record;
        std::unique_ptr<juce::XmlElement> element;
    };
    auto store = std::make_shared<Store>(Store { record, std::move(element) });
    const auto asked = juce::Time::currentTimeMillis();
    runWhenFree(
        [this, store, overwrite, asked] {
            const juce::ScopedValueSetter<juce::int64> when(changeAsked, asked);
            const bool failed = overwrite ? overwritePreset(store->record, *store->element)
                                          : addPreset(store->record, *store->element);
            if (!failed && overwrite)
                store->record = getCurrentPreset();
            return !failed;
        },
        [this, store, overwrite, asked] {
            stagePending(overwrite ? "overwrite" : "add", store->record, store->element.get(), asked);
        },
        [store, done](bool stored) { done(stored, store->record); });
}

void PresetDatabase::deletePresetWhenFree(const PresetEntry& record, std::function<void(bool deleted)> done)
{
    const auto asked = juce::Time::currentTimeMillis();
    runWhenFree(
        [this, record, asked] {
            const juce::ScopedValueSetter<juce::int64> when(changeAsked, asked);
            return deletePreset(record) == 0;
        },
                [this, record, asked] { stagePending("delete", record, nullptr, asked); }, std::move(done));
}

void PresetDatabase::runWhenFree(std::function<bool()> change, std::function<void()> closed,
                                 std::function<void(bool)> answer)
{
    if (storesPending.load() == 0)
    {
        // The library free at once: changed now, as before.
        const ChangeGuard guard(operationLock);
        if (guard.entered())
        {
            const juce::ScopedValueSetter<int> wait(storeLockWaitMs, 0);
            const juce::ScopedValueSetter<bool> quiet(waitingQuietly, true);
            storeFoundBusy = false;
            const bool done = change();
            if (!storeFoundBusy)
            {
                answer(done);
                return;
            }
        }
    }
    // Another program writes: this change waits its turn off the message thread.
    if (storesPending.load() == 0)
    {
        // Every earlier change has ended: its thread is gone or about to be.
        for (auto& thread : storeThreads)
            thread.join();
        storeThreads.clear();
    }
    ++storesPending;
    storeThreads.emplace_back([this, change, closed, answer] { waitTurn(change, closed, answer); });
}

void PresetDatabase::waitTurn(const std::function<bool()>& change, const std::function<void()>& closed,
                              const std::function<void(bool)>& answer)
{
    bool done = false;
    bool ended = false;
    {
        const juce::ScopedLock guard(operationLock);
        // In short turns, so that closing the program ends the wait at once.
        const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(lockWaitMs);
        while (!closing.load())
        {
            const bool last = juce::Time::getMillisecondCounter() >= deadline;
            const juce::ScopedValueSetter<int> wait(storeLockWaitMs, last ? 0 : waitTurnMs);
            const juce::ScopedValueSetter<bool> quiet(waitingQuietly, !last);
            const juce::ScopedValueSetter<bool> waited(changeWaited, true);
            storeFoundBusy = false;
            done = change();
            if (!storeFoundBusy)
            {
                ended = true;
                break;
            }
        }
        // The program closes before the change had its turn: what is left to do is left where
        // the next program that takes the lock finds it.
        if (!ended)
            closed();
    }
    --storesPending;
    if (!ended)
        return;
    juce::MessageManager::callAsync([flag = alive, answer, done] {
        if (flag->load())
            answer(done);
    });
}

bool PresetDatabase::markedBusy(const cUserFile::ScopedLock& lock)
{
    if (!waitingQuietly || lock.getReason().isNotEmpty())
        return false;
    storeFoundBusy = true;
    return true;
}

int PresetDatabase::changeLockWait() const
{
    return storeLockWaitMs >= 0 ? storeLockWaitMs : lockWait();
}
