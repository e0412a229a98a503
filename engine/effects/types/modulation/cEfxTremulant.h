#pragma once

#include "effects/insert/cEfx.h"
#include "instruments/dsp/cDspFade.h"
#include "instruments/dsp/cDspLfo.h"
#include "instruments/dsp/cDspModDelayLineIntp.h"

class cEfxPrm;

// Organ tremulant (type 22): an amplitude tremolo and a small pitch vibrato at one speed,
// switched on and off with a slow fade. The classic organ's module embeds one directly.
class cEfxTremulant : public cEfx
{
public:
    static constexpr unsigned kType = 22;

    cEfxTremulant();
    ~cEfxTremulant() override;

    void init() override;
    void clear() noexcept override;
    void stop() noexcept override {}
    void process(const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                 int count) noexcept override;
    void setPrm(int id, int value) noexcept override;

    static const cEfxPrm* getPrm(int index);

    // Direct settings for modules that drive the tremulant in physical units.
    void setSwitch(bool on) noexcept;
    void setRate(float hz) noexcept;
    void setTremoloDepth(float depth) noexcept { m_depth.setTarget(depth); }
    void setVibratoDepth(float seconds) noexcept;
    // Forgets the samples its delay lines hold; the sweep and the switch's fade go on.
    void clearSamples() noexcept
    {
        m_left.clearSamples();
        m_right.clearSamples();
    }

private:
    cDspLfo m_tremolo;
    cDspFade m_depth;
    cDspFade m_switch;
    cDspModDelayLineIntp m_left;
    cDspModDelayLineIntp m_right;
};
