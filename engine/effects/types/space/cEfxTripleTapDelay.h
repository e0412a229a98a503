#pragma once

#include "effects/insert/cEfx.h"
#include "instruments/dsp/cDspDelayLineIntp.h"
#include "instruments/dsp/cDspFade.h"

class cEfxPrm;

// A left, a right and a centre delay, the centre one fed with both channels and heard on both,
// each with its own level.
class cEfxTripleTapDelay : public cEfx
{
public:
    static constexpr unsigned kType = 10;

    cEfxTripleTapDelay();
    ~cEfxTripleTapDelay() override;

    void init() override;
    void clear() noexcept override;
    void stop() noexcept override {}
    bool restsOnSilence() const noexcept override { return true; }
    void process(const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                 int count) noexcept override;
    void setPrm(int id, int value) noexcept override;
    float getTailTime() const noexcept override;

    static const cEfxPrm* getPrm(int index);

private:
    cDspDelayLineIntp m_left;
    cDspDelayLineIntp m_right;
    cDspDelayLineIntp m_centre;
    cDspFade m_feedback;
    cDspFade m_levelLeft;
    cDspFade m_levelRight;
    cDspFade m_levelCentre;
    cDspFade m_wet;
    cDspFade m_dry;
};
