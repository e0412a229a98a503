#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include "bank/model/cXBankDamage.h"
#include "plugin/cSoundInfo.h"

class cXfont;

// The latest report of the bank loader.
class SoundfontLoadingProgress
{
public:
    virtual ~SoundfontLoadingProgress() = default;

    float percent = 0.0f;
    // The bank about to be loaded; empty in the final report.
    juce::String name;
};

// What loading one bank of the sound list came to: whether it loaded, and what damage in its
// file loading had to repair or leave out.
struct SoundfontLoadingReport
{
    juce::String filename;
    bool loaded = false;
    cXBankDamage damage;
};

// What the bank loader tells the object that owns it.
class SoundfontLoadingOwner
{
public:
    // Every bank was loaded or failed. Message thread (or the thread that called loadNow).
    virtual void soundfontLoadingFinished() = 0;
    // Called on the loading thread, before each bank and once at the end.
    virtual void soundfontLoadingProgress(const SoundfontLoadingProgress& progress) = 0;

protected:
    ~SoundfontLoadingOwner() = default;
};

// Loads every bank that the sound list names, in list order, and owns the loaded banks; the
// engine only borrows them. Runs once: on its own thread ("Loading") or on the caller's.
class SoundfontLoadingThread : public juce::Thread, public juce::AsyncUpdater
{
public:
    enum Result
    {
        kLoaded = 0,
        kLoadFailed = 1,
        kNoSpace = 2
    };

    static constexpr int64_t kDefaultMemoryLimit = int64_t(8) * 1024 * 1024 * 1024;

    SoundfontLoadingThread();
    // Asks a running load to stop and waits for it, so no bank is being built while the list goes.
    ~SoundfontLoadingThread() override;

    void run() override;
    void handleAsyncUpdate() override;

    // Starts the thread unless loading has started or finished already.
    void startLoading();
    // Loads everything on the calling thread and tells the owner at once, unless loading has
    // started or finished already.
    void loadNow();
    void loadSoundList();
    int loadSoundfont(const juce::String& path, int block);
    bool hasSpaceFor(const juce::String& path) const;
    static int64_t getFileSize(const juce::String& path);
    int64_t getLoadedSize() const;

    // Any thread; cleared by the owner before it goes.
    void setOwner(SoundfontLoadingOwner* newOwner) { owner.store(newOwner, std::memory_order_release); }
    bool isFinished() const { return finished.load(std::memory_order_acquire); }
    bool hasStarted() const { return started.load(std::memory_order_acquire); }
    // Read only after isFinished(): the list is complete and no longer written then.
    const std::vector<cXfont*>& getBanks() const { return banks; }
    // One report per bank of the sound list, in list order; read only after isFinished().
    const std::vector<SoundfontLoadingReport>& getReports() const { return reports; }
    // Every loaded bank's repairs and refusals, and one refusal for each bank that did not load.
    cXBankDamage getDamage() const;
    // A copy of the latest report, safe from any thread.
    SoundfontLoadingProgress getProgress() const;

    void setMemoryLimit(int64_t bytes) { memoryLimit = bytes; }
    int64_t getMemoryLimit() const { return memoryLimit; }

private:
    void report(float percent, const juce::String& name);
    void tellOwnerFinished();

    std::atomic<SoundfontLoadingOwner*> owner { nullptr };
    std::atomic<bool> finished { false };
    std::atomic<bool> started { false };
    std::vector<cXfont*> banks;
    std::vector<SoundfontLoadingReport> reports;
    int64_t memoryLimit = kDefaultMemoryLimit;
    cSoundInfo soundList;
    SoundfontLoadingProgress progress;
    juce::CriticalSection progressLock;

    JUCE_DECLARE_NON_COPYABLE(SoundfontLoadingThread)
};
