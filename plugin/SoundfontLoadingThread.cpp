/*
 * Loads every bank that the factory Sound folder's sound list names, either on its own thread
 * (startLoading) or on the caller's thread (loadNow). The started flag lets only one of the two
 * run the load, and only once. Progress is kept in a record guarded by progressLock and also
 * passed to the owner when one is set. When loading ends, finished is set and the owner is told:
 * from a threaded load through an async update, from loadNow directly. Each cXfont kept in banks
 * is deleted with the loader. A memoryLimit of zero means no limit.
 */
#include "plugin/SoundfontLoadingThread.h"

#include "bank/model/cXfont.h"
#include "core/runtime/cLog.h"
#include "plugin/cPluginPath.h"

namespace
{
constexpr int kInfo = 1;
constexpr int kError = 3;
}

SoundfontLoadingThread::SoundfontLoadingThread() : juce::Thread("Loading")
{
}

SoundfontLoadingThread::~SoundfontLoadingThread()
{
    // Detaches the owner and drops any queued completion first, so a load still running cannot
    // report to an owner that is going away.
    setOwner(nullptr);
    cancelPendingUpdate();
    // A bank being built cannot be interrupted: wait for it rather than kill the thread.
    signalThreadShouldExit();
    // A timeout of -1 waits as long as the bank takes to finish.
    waitForThreadToExit(-1);
    for (cXfont* bank : banks)
        delete bank;
    banks.clear();
}

void SoundfontLoadingThread::run()
{
    loadSoundList();
    // finished is published before the update is queued, so the owner sees it as set when told.
    finished.store(true, std::memory_order_release);
    triggerAsyncUpdate();
}

void SoundfontLoadingThread::handleAsyncUpdate()
{
    tellOwnerFinished();
}

void SoundfontLoadingThread::tellOwnerFinished()
{
    if (SoundfontLoadingOwner* current = owner.load(std::memory_order_acquire))
        current->soundfontLoadingFinished();
}

void SoundfontLoadingThread::startLoading()
{
    // A load that is already finished, or already started by either entry point, is not run again.
    if (finished.load() || started.exchange(true))
        return;
    startThread();
}

void SoundfontLoadingThread::loadNow()
{
    if (finished.load() || started.exchange(true))
        return;
    // Runs on the caller's thread and tells the owner directly, without the async update.
    loadSoundList();
    finished.store(true, std::memory_order_release);
    tellOwnerFinished();
}

void SoundfontLoadingThread::loadSoundList()
{
    const juce::File folder = cPluginPath().getPath(cPluginPath::kFactorySound);
    soundList.load(folder.getChildFile("sound_list.kql"));

    const int count = soundList.getSoundfontCount();
    // Counts from 1 so that the percent reported before each bank includes it. For example, 4
    // banks give 25, 50, 75 and 100.
    for (int i = 1; i <= count; ++i)
    {
        // Only a loader on its own thread is ever asked to stop; banks not yet begun are skipped.
        if (threadShouldExit())
        {
            cLog::getInstance().log(kInfo, "Loading stopped before %d of %d banks", i, count);
            break;
        }
        const cSoundInfo::cSoundfontInfo* entry = soundList.getSoundfont(i - 1);
        report(static_cast<float>(i) * 100.0f / static_cast<float>(count), entry->filename);

        const juce::File file = folder.getChildFile(entry->filename);
        const juce::String path = file.getFullPathName();
        // A bank is only ever read from inside the Sound folder.
        const bool inside = file.isAChildOf(folder);
        if (!inside)
            cLog::getInstance().log(kError, "Bank file name %s leaves the Sound folder", entry->filename.toRawUTF8());
        SoundfontLoadingReport bankReport;
        bankReport.filename = entry->filename;
        // Short-circuits, so a bank outside the folder is never opened but is still reported as
        // not loaded.
        bankReport.loaded = inside && loadSoundfont(path, entry->block) == kLoaded;
        if (!bankReport.loaded)
            cLog::getInstance().log(kError, "Error Loading Font %s !", path.toRawUTF8());
        else
        {
            // On kLoaded, the bank just pushed by loadSoundfont is last in banks.
            bankReport.damage = banks.back()->getDamage();
            cLog::getInstance().log(kInfo, "Success Loading Font %s !", path.toRawUTF8());
        }
        reports.push_back(bankReport);
    }
    // The final report is 100 with an empty name, even when the load stopped early or the list is
    // empty.
    report(100.0f, {});
}

int SoundfontLoadingThread::loadSoundfont(const juce::String& path, int block)
{
    if (!hasSpaceFor(path))
    {
        cLog::getInstance().log(kError, "Not Enough space to load new font %s !!!", path.toRawUTF8());
        return kNoSpace;
    }
    auto* bank = new cXfont();
    bank->setFontIndex(block);
    if (bank->load(path.toStdString()) != 0)
    {
        cLog::getInstance().log(kError, "Cannot load sound font %s !!!", path.toRawUTF8());
        delete bank;
        return kLoadFailed;
    }
    cLog::getInstance().log(kInfo, "Success Loading Font %s !!!", path.toRawUTF8());
    banks.push_back(bank);
    cLog::getInstance().log(kInfo, "Added %s Font to Synth", bank->getName().c_str());
    return kLoaded;
}

bool SoundfontLoadingThread::hasSpaceFor(const juce::String& path) const
{
    if (memoryLimit == 0)
        return true;
    // For example, with a limit of 100 MB, 70 MB already loaded and a 40 MB file, the total of 110
    // exceeds the limit, so the bank is refused.
    const int64_t total = getLoadedSize() + getFileSize(path);
    return memoryLimit >= total;
}

int64_t SoundfontLoadingThread::getFileSize(const juce::String& path)
{
    // A relative path counts as size 0.
    if (!juce::File::isAbsolutePath(path))
        return 0;
    return juce::File(path).getSize();
}

int64_t SoundfontLoadingThread::getLoadedSize() const
{
    int64_t total = 0;
    for (const cXfont* bank : banks)
        total += bank->getSize();
    return total;
}

cXBankDamage SoundfontLoadingThread::getDamage() const
{
    cXBankDamage total;
    // A bank that did not load adds a refusal instead of damage.
    for (const SoundfontLoadingReport& bankReport : reports)
    {
        if (bankReport.loaded)
            total += bankReport.damage;
        else
            total.addRefusal();
    }
    return total;
}

SoundfontLoadingProgress SoundfontLoadingThread::getProgress() const
{
    const juce::ScopedLock lock(progressLock);
    return progress;
}

void SoundfontLoadingThread::report(float percent, const juce::String& name)
{
    SoundfontLoadingProgress copy;
    {
        const juce::ScopedLock lock(progressLock);
        progress.percent = percent;
        progress.name = name;
        copy = progress;
    }
    // The owner is called after the lock is released, with a copy, so progressLock is not held
    // while owner code runs.
    if (SoundfontLoadingOwner* current = owner.load(std::memory_order_acquire))
        current->soundfontLoadingProgress(copy);
}
