#pragma once

#include "effects/insert/cEfx.h"
#include "effects/types/tone/cEfxSweepRange.h"
#include "instruments/dsp/cDspFade.h"
#include "instruments/dsp/cDspStateVarFilter.h"

class cEfxPrm;

// Resonant state-variable filter whose cutoff and Q follow one "Manual" position between a low
// and a high setting, with one stage or two cascaded stages.
class cEfxCutFilter : public cEfx
{
public:
    static constexpr unsigned kType = 16;
    // A second way to set "Manual" (a controller), not in the parameter table.
    static constexpr int kPrmManualCc = 99;

    cEfxCutFilter();
    ~cEfxCutFilter() override;

    void init() override;
    void clear() noexcept override;
    void stop() noexcept override {}
    bool restsOnSilence() const noexcept override { return true; }
    void process(const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                 int count) noexcept override;
    void setPrm(int id, int value) noexcept override;

    static const cEfxPrm* getPrm(int index);

    float getPositionTarget() const noexcept { return m_position.getTarget(); }
    const cEfxSweepRange& getRange() const noexcept { return m_range; }
    int getSlope() const noexcept { return m_slope; }

private:
    void setManual(int value) noexcept;

    cDspStateVarFilter m_first[2];
    cDspStateVarFilter m_second[2];
    cEfxSweepRange m_range;
    cDspFade m_position;
    int m_manual = 127;
    int m_slope = 0;
};
