#include "plugin/userdata/PresetDatabase.h"

#include <juce_events/juce_events.h>

#include "core/runtime/cLog.h"

#include <chrono>
#include <system_error>

void PresetDatabase::storePreset(const PresetEntry& record, std::unique_ptr<juce::XmlElement> element, bool overwrite,
                                 StoreDone done)
{
    if (element == nullptr)
    {
        done(false, record);
        return;
    }
    auto request = std::make_unique<Request>();
    request->kind = overwrite ? Request::Kind::overwrite : Request::Kind::add;
    request->record = record;
    request->element = std::move(element);
    request->answer = std::move(done);
    ask(std::move(request));
}

void PresetDatabase::deletePresetWhenFree(const PresetEntry& record, std::function<void(bool deleted)> done)
{
    auto request = std::make_unique<Request>();
    request->kind = Request::Kind::remove;
    request->record = record;
    request->answer = [done = std::move(done)](bool deleted, const PresetEntry&) {
        if (done)
            done(deleted);
    };
    ask(std::move(request));
}

bool PresetDatabase::loadsLater(const juce::File& userDatabase)
{
    // One this process holds already (another instance read it) is listed at once.
    const auto file = cUserFile::identify(userDatabase);
    return file.size > threadLoadSize && presetLibraryCache::find(file) == nullptr;
}

void PresetDatabase::loadOnThread()
{
    // The factory presets are listed at once; the user library follows.
    DatabaseRead factory;
    const auto factoryEntries = readLibraryEntries(factoryDatabaseFile, PresetEntry::factory, false, factory);
    {
        const juce::ScopedLock sl(entriesLock);
        entries = factoryEntries;
    }
    cLog::getInstance().log(2, "Preset library of %lld bytes: read on the library's thread",
                            static_cast<long long>(cUserFile::identify(userDatabaseFile).size));
    loading = true;
    {
        const std::lock_guard<std::mutex> lock(queueMutex);
        try
        {
            worker = std::thread([this] { serveRequests(); });
            return;
        }
        catch (const std::system_error&)
        {
        }
    }
    loadDatabases();
    loading = false;
}

void PresetDatabase::loadedOnThread()
{
    {
        // Another program's or instance's start or change may hold the library for as long:
        // this one waits for it rather than reading a library that is being set aside.
        const juce::ScopedLock change(operationLock);
        loadDatabases(true);
        const juce::ScopedLock sl(entriesLock);
        if (currentPreset.filename.isEmpty() && !entries.isEmpty())
            currentPreset = entries.getReference(0);
    }
    {
        const std::lock_guard<std::mutex> lock(loadMutex);
        loading = false;
    }
    loadDone.notify_all();
    if (closing.load())
        return;
    juce::MessageManager::callAsync([this, flag = alive] {
        if (!flag->load())
            return;
        if (onLoaded)
            onLoaded();
        if (!windowShown || windowShown())
            showLoadReport();
    });
}

bool PresetDatabase::waitUntilLoaded(int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(loadMutex);
    if (timeoutMs < 0)
    {
        loadDone.wait(lock, [this] { return !loading.load(); });
        return true;
    }
    return loadDone.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return !loading.load(); });
}

void PresetDatabase::ask(std::unique_ptr<Request> request)
{
    // Its place in the library's order is taken as it is asked, when that needs no wait (a
    // number is written in place, without a flush); else the library's thread takes it at once.
    order.tryTake(request->number, 0);
    std::unique_lock<std::mutex> lock(queueMutex);
    if (closing.load())
    {
        // The process is ending: left for the next program, as a change still waiting is.
        lock.unlock();
        if (request->number == 0)
            request->number = order.take(messageThreadLockWaitMs);
        stagePending(*request);
        return;
    }
    ++storesPending;
    queue.push_back(std::move(request));
    if (!worker.joinable())
        worker = std::thread([this] { serveRequests(); });
    queueChanged.notify_all();
}

void PresetDatabase::serveRequests()
{
    if (loading)
        loadedOnThread();
    std::unique_lock<std::mutex> lock(queueMutex);
    for (;;)
    {
        queueChanged.wait(lock, [this] { return closing.load() || !queue.empty(); });
        if (closing.load())
            break;
        // Each change takes its place in the library's order as soon as it is asked, while the
        // ones before it still wait.
        for (size_t i = 0; i < queue.size(); ++i)
            if (queue[i]->number == 0)
            {
                auto& waiting = *queue[i];
                lock.unlock();
                const auto number = order.take(PresetRequestOrder::kWaitMs);
                lock.lock();
                waiting.number = number;
            }
        auto& request = *queue.front();
        lock.unlock();
        const bool hadTurn = takeTurn(request);
        lock.lock();
        if (!hadTurn)
            continue;
        auto done = std::move(queue.front());
        queue.pop_front();
        --storesPending;
        juce::MessageManager::callAsync([flag = alive, done = std::shared_ptr<Request>(std::move(done))] {
            if (flag->load() && done->answer)
                done->answer(done->made, done->record);
        });
    }
    // The program closes before these had their turn: what is left to do is left where the next
    // program that takes the lock finds it.
    auto left = std::move(queue);
    queue.clear();
    lock.unlock();
    for (auto& request : left)
    {
        if (request->number == 0)
            request->number = order.take(messageThreadLockWaitMs);
        stagePending(*request);
        --storesPending;
    }
}

bool PresetDatabase::takeTurn(Request& request)
{
    const juce::ScopedLock change(operationLock);
    const cUserFile::ScopedLock lock(getLockFile(), waitTurnMs);
    if (!lock.isLocked() && lock.getReason().isEmpty())
        return false; // another program writes: this change waits on
    if (!lock.isLocked())
    {
        request.made = false;
        if (request.kind == Request::Kind::remove)
            deleteFailed(request.record, lockMessage(lock));
        else
            saveFailed(request.record, lockMessage(lock));
        return true;
    }
    request.made = makeChange(request);
    // The record as stored: an overwrite keeps the list's own copy.
    if (request.made && request.kind == Request::Kind::overwrite)
        request.record = getCurrentPreset();
    return true;
}

void PresetDatabase::stopThread()
{
    {
        const std::lock_guard<std::mutex> lock(queueMutex);
        closing.store(true);
    }
    queueChanged.notify_all();
    // A change under way ends first; the ones still waiting are left pending.
    if (worker.joinable() && worker.get_id() != std::this_thread::get_id())
        worker.join();
}

void PresetDatabase::stopForProcessEnd()
{
    stopThread();
}
