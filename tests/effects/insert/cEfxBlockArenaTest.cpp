#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/mixer/cBlockBuffer.h"
#include "core/runtime/EngineConfig.h"
#include "effects/insert/cEfxBlock.h"
#include "effects/insert/cEfxType.h"
#include "support/HeapCallCounter.h"

namespace
{
constexpr int kTripleTapDelay = 10;
constexpr int kDelay = 8;
constexpr int kPedalReverb = 21;

// A slot with a set room per effect: 0 is the slot as it was before it reserved memory (every
// effect from the heap); a small room holds the effect objects while their buffers overflow.
class cSizedSlot : public cEfxBlock
{
public:
    explicit cSizedSlot(std::size_t bytes) : m_bytes(bytes) {}

protected:
    std::size_t getArenaBytes() const override { return m_bytes; }

private:
    std::size_t m_bytes;
};

// Builds a slot at a rate and keeps the engine at that rate while it plays.
class RateScope
{
public:
    explicit RateScope(float rate) : m_saved(g_engineSampleRate) { g_engineSampleRate = rate; }
    ~RateScope() { g_engineSampleRate = m_saved; }

private:
    float m_saved;
};

// Plays noise with a click now and then through a slot, block by block, recording the output.
class Player
{
public:
    explicit Player(cEfxBlock& slot) : m_slot(slot) {}

    void blocks(int count)
    {
        for (int b = 0; b < count; ++b)
        {
            for (int c = 0; c < 2; ++c)
            {
                float* data = m_in[c].beginWrite();
                for (int i = 0; i < kEngineBlockSize; ++i)
                {
                    m_seed = m_seed * 1664525u + 1013904223u;
                    const float noise = static_cast<float>(m_seed >> 8) / 8388608.0f - 1.0f;
                    data[i] = (m_frame + i) % 7000 == 0 ? 1.0f : 0.3f * noise;
                }
            }
            cBlockBuffer* ins[2] = { &m_in[0], &m_in[1] };
            cBlockBuffer* outs[3] = { &m_out[0], &m_out[1], &m_out[2] };
            m_slot.process(ins, outs);
            for (int k = 0; k < 3; ++k)
            {
                const float* data = m_out[k].takeData();
                for (int i = 0; i < kEngineBlockSize; ++i)
                    output.push_back(data != nullptr ? data[i] : 0.0f);
            }
            m_frame += kEngineBlockSize;
        }
    }

    std::vector<float> output;

private:
    cEfxBlock& m_slot;
    cBlockBuffer m_in[2];
    cBlockBuffer m_out[3];
    unsigned m_seed = 12345u;
    long m_frame = 0;
};

void setupSlot(cEfxBlock& slot, int type)
{
    slot.setup();
    slot.setReverbSendLevel(0.7f);
    slot.setType(type);
    slot.reset();
}

// A change to `to` with parameters sent while it is pending, played until the new effect runs.
void changeType(cEfxBlock& slot, Player& player, int to)
{
    slot.setType(to);
    player.blocks(3);
    const int count = cEfxType::getPrmCount(static_cast<unsigned>(to));
    for (int id = 0; id < count; ++id)
    {
        const cEfxPrm* p = cEfxType::getPrm(static_cast<unsigned>(to), id);
        slot.setPrm(id, (p->getMin() + p->getMax()) / 2);
    }
    player.blocks(60);
}
}

TEST(cEfxBlockArena, TypeChangesInAndOutOfTheLargestDelayNeitherAllocateNorFree)
{
    for (float rate : { 44100.0f, 48000.0f, 96000.0f })
    {
        const RateScope at(rate);
        // Room for the delay in both of the slot's arenas, as the engine stocks it.
        cEfxBlock::stockArenas(1);
        cEfxBlock slot;
        setupSlot(slot, kTripleTapDelay);
        Player player(slot);
        player.output.reserve(1u << 24);
        player.blocks(10);

        g_heapCalls = 0;
        g_counting = true;
        for (unsigned type = 0; type < cEfxType::kTypeCount; ++type)
        {
            changeType(slot, player, static_cast<int>(type));
            changeType(slot, player, kTripleTapDelay);
        }
        // A change that lands while another is still pending, and a parameter after each.
        slot.setType(kPedalReverb);
        player.blocks(2);
        slot.setType(kDelay);
        player.blocks(40);
        slot.setPrm(0, 300);
        slot.setType(kTripleTapDelay);
        player.blocks(40);
        slot.reset();
        player.blocks(5);
        g_counting = false;

        EXPECT_EQ(g_heapCalls.load(), 0) << rate << " Hz";
        EXPECT_EQ(slot.getType(), kTripleTapDelay);
        EXPECT_FALSE(slot.isTypeChangePending());
    }
}

// An instrument's slots hold only the room of small effects; a large one borrows a stocked block
// on the audio thread while it is in the slot, and the block goes back once a small effect
// follows it or the slot goes.
TEST(cEfxBlockArena, ASlotKeepsRoomForSmallEffectsAndBorrowsTheRestFromTheStock)
{
    constexpr int kEqualizer = 2;
    constexpr int kTremolo = 12;
    for (float rate : { 48000.0f, 96000.0f })
    {
        const RateScope at(rate);
        cEfxBlock::stockArenas(1);
        const std::size_t largest = cEfxBlock::getLargestEffectBytes();
        const int stocked = cDspBufferArena::getStocked(largest);
        ASSERT_GE(stocked, 2);
        {
            cEfxBlock slot;
            setupSlot(slot, 0);
            EXPECT_LE(slot.getReservedBytes(), 2 * (cEfxBlock::kSmallEffectLimit + cDspBufferArena::kAlignment));
            EXPECT_EQ(cDspBufferArena::getStocked(largest), stocked);
            Player player(slot);
            player.output.reserve(1u << 20);
            player.blocks(5);

            g_heapCalls = 0;
            g_counting = true;
            changeType(slot, player, kTripleTapDelay);
            const int borrowing = cDspBufferArena::getStocked(largest);
            changeType(slot, player, kEqualizer);
            changeType(slot, player, kTremolo);
            g_counting = false;
            EXPECT_EQ(g_heapCalls.load(), 0) << rate << " Hz";
            EXPECT_EQ(borrowing, stocked - 1) << rate << " Hz";
            EXPECT_EQ(cDspBufferArena::getStocked(largest), stocked) << rate << " Hz";

            changeType(slot, player, kTripleTapDelay);
            EXPECT_EQ(cDspBufferArena::getStocked(largest), stocked - 1) << rate << " Hz";
        }
        EXPECT_EQ(cDspBufferArena::getStocked(largest), stocked) << rate << " Hz";
    }
}

TEST(cEfxBlockArena, SoundsThroughTypeChangesAsAHeapBuiltSlotDoes)
{
    const RateScope at(48000.0f);
    cEfxBlock::stockArenas(1);
    cSizedSlot heap(0);
    cEfxBlock reserved;
    cSizedSlot overflowing(4096);
    cEfxBlock* slots[] = { &heap, &reserved, &overflowing };

    const int sequence[] = { kDelay, kPedalReverb, 5, kTripleTapDelay, 7, 11, 4, kDelay, 15, 9, 0, 18 };
    std::vector<float> outputs[3];
    for (int s = 0; s < 3; ++s)
    {
        setupSlot(*slots[s], kTripleTapDelay);
        Player player(*slots[s]);
        player.blocks(200);
        for (int type : sequence)
        {
            changeType(*slots[s], player, type);
            player.blocks(100);
        }
        outputs[s] = player.output;
    }
    ASSERT_EQ(heap.getReservedBytes(), 0u);
    ASSERT_GT(reserved.getReservedBytes(), 0u);

    double peak = 0.0;
    for (float x : outputs[0])
        peak = std::fmax(peak, std::fabs(x));
    ASSERT_GT(peak, 0.1);
    for (int s = 1; s < 3; ++s)
    {
        ASSERT_EQ(outputs[s].size(), outputs[0].size());
        double worst = 0.0;
        for (size_t i = 0; i < outputs[0].size(); ++i)
            worst = std::fmax(worst, std::fabs(static_cast<double>(outputs[s][i]) - outputs[0][i]));
        EXPECT_LT(worst, peak * 1e-5) << "slot " << s << ": " << 20.0 * std::log10(worst / peak + 1e-30) << " dB";
    }
}
