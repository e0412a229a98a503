#pragma once

#include <atomic>
#include <memory>

#include "core/runtime/cRetireQueue.h"
#include "core/runtime/cThread.h"

class cPluginInterface;
class cXfont;

// Instruments built ahead for the channels' tone changes, and the objects the audio thread lets
// go of. Its thread ("Tones") keeps kDepth prepared instruments ready of every kind and organ
// variant the added banks' presets use, makes another when one is taken, and deletes what the
// audio thread retired, so a tone change builds, allocates and frees nothing in the block that
// makes it. A run of changes faster than the thread builds finds the variant empty: the channel
// then waits for it, and it never builds one itself.
//
// The ready instruments and the thread are shared by every engine of the process that runs at
// the same rate (plug-in instances in one host): a prepared instrument is the same whichever
// engine takes it, so a further instance holds no ready organs, pianos and insert slots of its
// own. Each engine keeps its own retire queue, which the shared thread empties.
class cPluginStock
{
public:
    static constexpr int kSlotCount = 96;
    // Ready instruments per variant: a change back and forth between two tones of one kind (the
    // Standard tones) in consecutive blocks finds one ready while the first is made again. Of the
    // silent kind, which holds nothing, one for every channel: a reset silences them all at once.
    static constexpr int kDepth = 2;
    static constexpr int kMuteDepth = 16;

    // Joins the shared stock of the engine's current rate, or starts one (wanting the silent
    // kind and starting the thread).
    cPluginStock();
    cPluginStock(const cPluginStock&) = delete;
    cPluginStock& operator=(const cPluginStock&) = delete;
    // Deletes what this engine retired and leaves; the last engine to leave ends the thread and
    // deletes the ready instruments.
    ~cPluginStock();

    // Audio thread: a prepared instrument of the kind and variant, now the caller's, or null
    // when none is ready (the variant is then wanted from now on).
    cPluginInterface* take(unsigned type, unsigned sub) noexcept;
    // Any thread: wants the kind and variant of every preset of the bank.
    void want(const cXfont& font) noexcept;
    void want(unsigned type, unsigned sub) noexcept;
    // Whether an instrument of the kind and variant is ready to be taken.
    bool isReady(unsigned type, unsigned sub) const noexcept;
    cRetireQueue& getRetireQueue() noexcept { return m_retired; }

    // Every variant this engine wanted has its full depth ready and nothing it retired waits to
    // be deleted.
    bool isStocked() const noexcept;
    // Every variant this engine wanted has at least one instrument ready: the full depth may wait
    // on a take by another engine sharing them.
    bool hasEachReady() const noexcept;
    // Off the audio thread (before the first note of a process, tests, benchmarks): waits up to
    // the time until isStocked.
    bool waitUntilStocked(int milliseconds) const;
    // Tests and benchmarks: holds the shared thread off building and deleting (a starved
    // builder), and lets it go again.
    void hold(bool held) noexcept;
    // Tests: every stock made from now on holds its builder (a builder starved from the first
    // moment; with instances sharing one, theirs too).
    static void holdNewStocks(bool held) noexcept;
    // Whether the variant has, or can still be given, a place: one that has none is never built.
    bool canProvide(unsigned type, unsigned sub) const noexcept;
    // Tests: what the shared thread makes from now on instead of the kind's instrument (null:
    // the kind's).
    using Maker = cPluginInterface* (*)(unsigned type);
    void setMaker(Maker maker) noexcept;
    // Engines whose ready instruments these are, this one included.
    int getSharingCount() const noexcept;
    // Not on an audio thread, at a steady pace (the message thread's tick): wakes each shared
    // thread that audio threads noted work for, so that it need not look often by itself;
    // whether there was any. While such calls keep coming, the shared threads look by
    // themselves only rarely, and a silent process's "Tones" threads sleep.
    static bool wakeForNotedWork();
    // The process ends with engines alive: every shared thread stops, after the work in hand.
    // The ready instruments stay; an audio thread that still plays finds no new ones made.
    static void stopThreads();

    // The ready instruments of one rate and their thread (opaque).
    class Shelf;

private:
    // Whether every variant this engine wanted has `depth` ready (at most its kind's depth).
    bool hasReady(int depth) const noexcept;

    std::shared_ptr<Shelf> m_shelf;
    // The kinds and variants this engine wanted, claimed in order by any thread.
    std::atomic<unsigned> m_wanted[kSlotCount];
    std::atomic<int> m_wantedCount{ 0 };
    // This engine's own (its audio thread is the one writer); its posts wake the shared thread.
    cRetireQueue m_retired;
};
