#pragma once

#include "effects/insert/cEfx.h"
#include "instruments/dsp/cDspFade.h"
#include "instruments/dsp/cDspLfo.h"
#include "instruments/dsp/cDspPhaserStage.h"

class cEfxPrm;

// Stereo phaser (type 6): per channel six swept first-order all-pass stages with feedback,
// mixed with the dry input, so notches move up and down the spectrum.
class cEfxPhaser : public cEfx
{
public:
    static constexpr unsigned kType = 6;
    static constexpr int kStageCount = 6;
    static constexpr int kRangeCount = 6;

    cEfxPhaser();
    ~cEfxPhaser() override;

    void init() override;
    void clear() noexcept override;
    void stop() noexcept override {}
    void process(const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                 int count) noexcept override;
    void setPrm(int id, int value) noexcept override;

    static const cEfxPrm* getPrm(int index);

private:
    // One channel's step: input plus feedback through the chain, then mixed with the input.
    static float runChain(cDspPhaserStage* stages, float& memory, float in, float sweep,
                          float feedback, float mix) noexcept;

    int m_rangeIndex = 1;
    float m_leftMemory = 0.0f;
    float m_rightMemory = 0.0f;
    cDspPhaserStage m_leftStages[kStageCount];
    cDspPhaserStage m_rightStages[kStageCount];
    cDspLfo m_leftLfo;
    cDspLfo m_rightLfo;
    cDspFade m_mix;
    cDspFade m_feedback;
};
