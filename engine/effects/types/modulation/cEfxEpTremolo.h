#pragma once

#include "effects/insert/cEfx.h"
#include "instruments/dsp/cDspTremolo.h"

class cEfxPrm;

// Electric-piano tremolo (type 1): the level moves from side to side, each channel dipping in
// turn toward a floor of 1 - depth while the other rises back to full level.
class cEfxEpTremolo : public cEfx
{
public:
    static constexpr unsigned kType = 1;

    cEfxEpTremolo();
    ~cEfxEpTremolo() override;

    void init() override;
    void clear() noexcept override;
    void stop() noexcept override {}
    void process(const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                 int count) noexcept override;
    void setPrm(int id, int value) noexcept override;

    static const cEfxPrm* getPrm(int index);

private:
    cDspTremolo m_tremolo;
    float m_initialRate = 3.7f;
    float m_initialDepth = 0.95f;
    bool m_initialOn = true;
};
