#include "support/EfxSlotRig.h"

#include <cmath>

#include "core/mixer/cBlockBuffer.h"
#include "core/runtime/EngineConfig.h"
#include "effects/insert/cEfxPrm.h"
#include "effects/insert/cEfxType.h"

EfxSlotRig::EfxSlotRig(int type, float sampleRate, const Prms& prms, bool withDefaults)
    : m_rate(sampleRate)
    , m_savedRate(g_engineSampleRate)
{
    // DSP blocks read the engine rate when they are built.
    g_engineSampleRate = sampleRate;
    m_slot = std::make_unique<cEfxBlock>();
    m_slot->setup();
    m_slot->setOutputMode(1);
    m_slot->setType(type);
    if (withDefaults)
    {
        const unsigned t = static_cast<unsigned>(type);
        for (int i = 0; i < cEfxType::getPrmCount(t); ++i)
            m_slot->setPrm(i, cEfxType::getPrm(t, i)->getDefault());
    }
    for (const auto& prm : prms)
        m_slot->setPrm(prm.first, prm.second);
    m_slot->reset();
}

EfxSlotRig::~EfxSlotRig()
{
    m_slot.reset();
    g_engineSampleRate = m_savedRate;
}

void EfxSlotRig::renderBlock(const Source& source, bool keep)
{
    cBlockBuffer in[2];
    cBlockBuffer out[2];
    for (int c = 0; c < 2; ++c)
    {
        float* data = in[c].beginWrite();
        for (int i = 0; i < kEngineBlockSize; ++i)
            data[i] = source(m_position + i, c);
    }
    cBlockBuffer* inputs[2] = { &in[0], &in[1] };
    cBlockBuffer* outputs[3] = { &out[0], &out[1], nullptr };
    m_slot->process(inputs, outputs);
    if (keep)
    {
        left.insert(left.end(), out[0].getData(), out[0].getData() + kEngineBlockSize);
        right.insert(right.end(), out[1].getData(), out[1].getData() + kEngineBlockSize);
    }
    m_position += kEngineBlockSize;
}

void EfxSlotRig::render(const Source& source, long frames)
{
    for (long done = 0; done < frames; done += kEngineBlockSize)
        renderBlock(source, true);
}

void EfxSlotRig::skip(const Source& source, long frames)
{
    for (long done = 0; done < frames; done += kEngineBlockSize)
        renderBlock(source, false);
}

EfxSlotRig::Source EfxSlotRig::tone(double hz, double sampleRate)
{
    const double step = 2.0 * 3.14159265358979323846 * hz / sampleRate;
    return [step](long n, int) { return static_cast<float>(std::sin(step * static_cast<double>(n))); };
}
