/*
 * Checks that the layers of three instrument kinds make no heap allocation while playing.
 * Replacement global operator new and delete go through malloc and free, and they count the
 * allocations made on the current thread while a Counting object is alive. A generated bank gives
 * one program per kind. play() drives notes, pedals and blocks straight into the instrument and
 * engine: once to warm up, then for four rounds under counting, which must see none.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "core/runtime/EngineConfig.h"
#include "core/audio/cAudioProcessorThread.h"
#include "instruments/layers/cPluginComponentResonanceRealPro.h"
#include "instruments/layers/cPluginComponentSolo.h"
#include "instruments/layers/cPluginComponentStaccato.h"
#include "instruments/layers/cPluginComponentSynthBass.h"
#include "instruments/layers/cPluginComponentUndersound.h"
#include "instruments/layers/cPluginLayerVoices.h"
#include "support/KindRig.h"
#include "support/LayerBank.h"

// Counts the allocations made on this thread while counting is on. The replacement pair frees
// what it allocated, which the compiler cannot see through the inlined calls.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
namespace
{
// The flag is per thread, so only allocations on the thread that switched counting on are counted.
thread_local bool t_counting = false;
// Atomic because any thread may call the allocator, even though only counting threads increment
// it.
std::atomic<int> g_allocations{ 0 };
}

void* countedAllocation(std::size_t size) noexcept
{
    if (t_counting)
        ++g_allocations;
    // A zero-byte request still gets a distinct non-null block, as operator new requires.
    return std::malloc(size == 0 ? 1 : size);
}

void* operator new(std::size_t size)
{
    // A null from malloc becomes std::bad_alloc, as the throwing forms must; the nothrow forms
    // below return the null as is.
    if (void* p = countedAllocation(size))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size)
{
    if (void* p = countedAllocation(size))
        return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return countedAllocation(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return countedAllocation(size);
}
// Every delete form frees with std::free, matching the malloc in countedAllocation.
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}

namespace
{
// Resets the count and starts counting on construction, and stops on destruction. A nested
// instance would reset the count, and its destruction would end counting for the outer one too.
struct Counting
{
    Counting()
    {
        g_allocations = 0;
        t_counting = true;
    }
    ~Counting() { t_counting = false; }
    int count() const { return g_allocations.load(); }
};

const std::string& bank()
{
    static const std::string path = [] {
        // Presets 0, 1 and 2 get types 1, 9 and 16 and carry two zones for every layer id in their
        // list; each program number equals its index.
        std::vector<layerbank::Preset> presets(3);
        const int types[] = { 1, 9, 16 };
        const std::vector<std::vector<int>> layers = { { cPluginComponentStaccato::kZoneLayer,
                                                         cPluginComponentResonanceRealPro::kZoneLayer,
                                                         cPluginComponentUndersound::kZoneLayer },
                                                       { 24, 25, 31, 32 },
                                                       { 33, 34 } };
        for (int p = 0; p < 3; ++p)
        {
            presets[p].name = "Kind " + std::to_string(types[p]);
            presets[p].program = p;
            presets[p].pluginType = types[p];
            for (const int layer : layers[static_cast<size_t>(p)])
            {
                layerbank::Zone zone;
                zone.layer = layer;
                zone.holdTimecents = -1200;
                presets[p].zones.push_back(zone);
                presets[p].zones.push_back(zone); // two zones per layer
            }
        }
        return layerbank::write("layer_allocations.sf2", presets);
    }();
    return path;
}

// Pedalled playing with restrikes, legato, pedal steps and sostenuto, straight into the layers,
// each step committed and followed by a block as the channel and the host would.
void play(cPluginBase& instrument, kindrig::Rig& rig, int rounds)
{
    cAudioProcessorThread& engine = rig.harness().engine();
    float left[kEngineBlockSize];
    float right[kEngineBlockSize];
    float* outputs[2] = { left, right };
    for (int round = 0; round < rounds; ++round)
    {
        for (int i = 0; i < 24; ++i)
        {
            // Keys run from 36 to 83; for example, round 1 with i = 2 gives 36 + (14 + 5) % 48 =
            // 55.
            const int key = 36 + (i * 7 + round * 5) % 48;
            // On i = 0, 8 and 16 the sustain goes to 0 when (round + i) % 3 == 0. Otherwise it
            // goes to 40 on i = 0 and 16 and to 127 on i = 8.
            if (i % 8 == 0)
                instrument.controlChange(64, (round + i) % 3 == 0 ? 0 : (i % 16 == 0 ? 40 : 127));
            // Sostenuto (controller 66) changes on i = 5 and 17: down in even rounds, up in odd
            // ones.
            if (i % 12 == 5)
                instrument.controlChange(66, round % 2 == 0 ? 127 : 0);
            instrument.noteOn(key, 40 + (i * 13) % 87);
            // The second noteOn restrikes the same key at a different velocity.
            instrument.noteOn(key, 30 + (i * 5) % 97);
            // Releases the key seven semitones lower on two steps out of three; that key may not
            // be held and can lie below 36.
            if (i % 3 != 0)
                instrument.noteOff(key - 7, 64);
            // Keys from 300 upward are outside 0..127, so the bad-key path also runs under
            // counting.
            instrument.noteOff(300 + i, 64);
            // Commits the queued messages and then renders one block into stack buffers, so
            // rendering runs on this thread, where counting applies.
            engine.commitMessages();
            engine.render(outputs, kEngineBlockSize);
            rig.wait(40);
        }
        instrument.allNotesOff();
        engine.commitMessages();
    }
}
}

TEST(cPluginLayerVoices, TheLayersAllocateNothingWhilePlaying)
{
    {
        Counting counting;
        std::vector<int> probe(4);
        // Exactly one allocation for the vector shows that the replacement operator new is in use
        // and that counting works.
        ASSERT_EQ(counting.count(), 1) << "the counter sees allocations";
    }
    for (int program = 0; program < 3; ++program)
    {
        SCOPED_TRACE(testing::Message() << "program " << program);
        kindrig::Rig rig(bank(), program);
        cPluginBase* instrument = rig.instrument();
        ASSERT_NE(instrument, nullptr);
        // Once over, so the engine's tables built on first use and the effect module exist.
        play(*instrument, rig, 1);
        Counting counting;
        // Four more rounds run under counting and must allocate nothing.
        play(*instrument, rig, 4);
        EXPECT_EQ(counting.count(), 0);
    }
}
