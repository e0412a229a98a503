#pragma once

#include "effects/modules/cDspEffect.h"
#include "instruments/dsp/cDspFade.h"
#include "instruments/dsp/cDspDCCut.h"
#include "instruments/dsp/cDspDelayLineIntp.h"
#include "instruments/dsp/cDspReverbTank.h"

// The engine's master reverb: reads the reverb-send line (one block late), runs it through a
// stereo tank of eight damped combs and four all-passes per side behind a DC blocker and a
// pre-delay, and adds the result to the main left and right lines. There is no dry path.
class cDspEffectReverb : public cDspEffect
{
public:
    static constexpr int kCombCount = cDspReverbTank::kCombCount;
    static constexpr int kAllPassCount = cDspReverbTank::kAllPassCount;
    static constexpr int kStereoSpread = cDspReverbTank::kStereoSpread;

    enum Prm
    {
        kPrmLevel = 0,
        kPrmDamp = 1,
        kPrmRoomSize = 2,
        kPrmWidth = 3,
        kPrmPreDelay = 4,
        kPrmInputGain = 5,
        kPrmSwitch = 6,
    };

    cDspEffectReverb();
    ~cDspEffectReverb() override;

    void render(cBlockBuffer** inputs, cBlockBuffer** outputs) noexcept override;
    void reset() noexcept override;
    void clearTail() noexcept override;
    // The engine sets this module's lines itself.
    void connectLines() noexcept override {}
    void setEffectPrm(int id, int value) noexcept override;
    bool isResting() const noexcept override { return m_quietBlocks >= idleAfterBlocks(); }

    float getLevel() const noexcept { return m_level; }
    float getDamping() const noexcept { return m_damping; }
    float getRoomSize() const noexcept { return m_roomSize; }
    float getWidth() const noexcept { return m_width; }
    float getInputGain() const noexcept { return m_inputGain; }
    float getSwitch() const noexcept { return m_switch; }
    float getWet1() const noexcept { return m_wet1; }
    float getWet2() const noexcept { return m_wet2; }
    float getPreDelayTime() const noexcept { return m_preDelay.getDelayTime(); }
    int getCombDelaySamples(int channel, int index) const noexcept
    {
        return m_tank.getCombDelaySamples(channel, index);
    }
    int getAllPassDelaySamples(int channel, int index) const noexcept
    {
        return m_tank.getAllPassDelaySamples(channel, index);
    }

private:
    // Tank output below which silent input lets the tank idle (-140 dB).
    static constexpr float kIdleLevel = 1.0e-7f;

    void update() noexcept;
    // Longer than the pre-delay buffer and the tank's longest first echo, so nothing sent is
    // still on its way out.
    int idleAfterBlocks() const noexcept;
    // Runs the tank over one block and adds it to the main lines; returns the tank's peak.
    template <bool settled>
    float renderTank(const float* in, float* outLeft, float* outRight) noexcept;

    cDspDelayLineIntp m_preDelay;
    cDspDCCut m_dcCut;
    cDspReverbTank m_tank;
    cDspFade m_wet1Fade;
    cDspFade m_wet2Fade;
    float m_wet1 = 0.0f;
    float m_wet2 = 0.0f;
    float m_inputGain = 0.0f;
    float m_level = 0.0f;
    float m_width = 0.0f;
    float m_roomSize = 0.0f;
    float m_damping = 0.0f;
    float m_switch = 1.0f;
    int m_quietBlocks = 0;
};
