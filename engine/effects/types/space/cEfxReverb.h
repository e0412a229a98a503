#pragma once

#include "effects/insert/cEfx.h"
#include "instruments/dsp/cDspDCCut.h"
#include "instruments/dsp/cDspDelayLineIntp.h"
#include "instruments/dsp/cDspFade.h"
#include "instruments/dsp/cDspReverbTank.h"

class cEfxPrm;

// The master reverb's tank as an insert effect, with its own dry path.
class cEfxReverb : public cEfx
{
public:
    static constexpr unsigned kType = 7;

    cEfxReverb();
    ~cEfxReverb() override;

    void init() override;
    void clear() noexcept override;
    void stop() noexcept override {}
    void process(const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                 int count) noexcept override;
    void setPrm(int id, int value) noexcept override;

    static const cEfxPrm* getPrm(int index);

    float getWet1() const noexcept { return m_wet1; }
    float getWet2() const noexcept { return m_wet2; }
    float getRoomSize() const noexcept { return m_roomSize; }
    float getDamping() const noexcept { return m_damping; }
    float getPreDelayTime() const noexcept { return m_preDelay.getDelayTime(); }

private:
    void update() noexcept;

    cDspDelayLineIntp m_preDelay;
    cDspDCCut m_dcCut;
    cDspReverbTank m_tank;
    cDspFade m_wet1Fade;
    cDspFade m_wet2Fade;
    float m_wet1 = 0.0f;
    float m_wet2 = 0.0f;
    float m_dry = 1.0f;
    float m_inputGain = 0.031496f;
    float m_level = 0.4f;
    float m_width = 1.0f;
    float m_roomSize = 0.84f;
    float m_damping = 0.2f;
};
