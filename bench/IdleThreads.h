#pragma once

// What the idle benchmarks measure of a JUCE host's threads: processors played on host audio
// threads, and each thread's wake-ups over a span of the message loop.
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <juce_audio_processors/juce_audio_processors.h>

#include "ThreadSwitches.h"

namespace idlethreads
{
// Plays every processor on a host audio thread of its own: a note at block 1, released at block
// 40, then silent blocks at real pace until destroyed. Each thread holds what `enter` returns
// (a scope a host's audio thread would hold) while it plays, and adds its id to `ids`.
class AudioThreads
{
public:
    AudioThreads(const std::vector<juce::AudioProcessor*>& processors, double rate, int block, std::set<std::string>& ids,
                 std::function<std::shared_ptr<void>()> enter = {})
    {
        for (juce::AudioProcessor* p : processors)
            threads.emplace_back([this, p, rate, block, &ids, enter] {
                {
                    const std::lock_guard<std::mutex> lock(idsMutex);
                    ids.insert(thisThreadId());
                }
                const std::shared_ptr<void> scope = enter ? enter() : nullptr;
                juce::AudioBuffer<float> buffer(2, block);
                juce::MidiBuffer midi;
                playAtPace(stop, rate, block, [&](long index) {
                    midi.clear();
                    if (index == 1)
                        midi.addEvent(juce::MidiMessage::noteOn(1, 69, uint8_t(100)), 0);
                    if (index == 40)
                        midi.addEvent(juce::MidiMessage::noteOff(1, 69), 0);
                    p->processBlock(buffer, midi);
                });
            });
    }
    ~AudioThreads()
    {
        stop = true;
        for (std::thread& thread : threads)
            thread.join();
    }

private:
    std::atomic<bool> stop { false };
    std::mutex idsMutex;
    std::vector<std::thread> threads;
};

// Each thread's wake-ups per second while the message loop runs for Q7R_IDLE_SECONDS (10 by
// default), after Q7R_IDLE_SETTLE (2 by default), by thread id; threads that started meanwhile
// are left out.
inline std::map<std::string, std::pair<std::string, double>> wakeUpsPerSecond()
{
    auto* messages = juce::MessageManager::getInstance();
    messages->runDispatchLoopUntil(static_cast<int>(1000 * secondsFrom("Q7R_IDLE_SETTLE", 2.0)));
    const auto before = threadSwitches();
    const auto start = std::chrono::steady_clock::now();
    messages->runDispatchLoopUntil(static_cast<int>(1000 * secondsFrom("Q7R_IDLE_SECONDS", 10.0)));
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::map<std::string, std::pair<std::string, double>> rates;
    for (const auto& [tid, count] : threadSwitches())
        if (const auto it = before.find(tid); it != before.end())
            rates[tid] = { count.name, static_cast<double>(count.switches - it->second.switches) / elapsed };
    return rates;
}
}

