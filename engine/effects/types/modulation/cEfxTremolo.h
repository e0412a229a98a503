#pragma once

#include "effects/insert/cEfx.h"
#include "instruments/dsp/cDspFade.h"
#include "instruments/dsp/cDspLfo.h"

class cEfxPrm;

// Tremolo (type 12): one LFO pulls the level of both channels down by up to the depth.
class cEfxTremolo : public cEfx
{
public:
    static constexpr unsigned kType = 12;

    cEfxTremolo();
    ~cEfxTremolo() override;

    void init() override;
    void clear() noexcept override;
    void stop() noexcept override {}
    void process(const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                 int count) noexcept override;
    void setPrm(int id, int value) noexcept override;

    static const cEfxPrm* getPrm(int index);

private:
    cDspLfo m_lfo;
    cDspFade m_depth;
};
