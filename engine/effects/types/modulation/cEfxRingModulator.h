#pragma once

#include "effects/insert/cEfx.h"
#include "instruments/dsp/cDspFade.h"
#include "instruments/dsp/cDspLfo.h"

class cEfxPrm;

// Ring modulator (type 20): the signal times an audio-rate sine carrier, no dry signal, so a
// tone of frequency f comes out as the two sidebands f - carrier and f + carrier.
class cEfxRingModulator : public cEfx
{
public:
    static constexpr unsigned kType = 20;

    cEfxRingModulator();
    ~cEfxRingModulator() override;

    void init() override;
    void clear() noexcept override;
    void stop() noexcept override {}
    void process(const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                 int count) noexcept override;
    void setPrm(int id, int value) noexcept override;

    static const cEfxPrm* getPrm(int index);

private:
    cDspLfo m_carrier;
    cDspFade m_level;
};
