#pragma once

#include "effects/insert/cEfx.h"
#include "instruments/dsp/cDspFade.h"
#include "instruments/dsp/cDspLfo.h"

class cEfxPrm;

// Tremolo-pan (type 13): a tremolo per channel, the right LFO running a set phase behind the
// left, so the pulses move between the channels.
class cEfxTremoloPan : public cEfx
{
public:
    static constexpr unsigned kType = 13;

    cEfxTremoloPan();
    ~cEfxTremoloPan() override;

    void init() override;
    void clear() noexcept override;
    void stop() noexcept override {}
    void process(const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                 int count) noexcept override;
    void setPrm(int id, int value) noexcept override;

    static const cEfxPrm* getPrm(int index);

private:
    cDspLfo m_left;
    cDspLfo m_right;
    cDspFade m_depth;
};
