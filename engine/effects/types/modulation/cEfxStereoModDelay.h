#pragma once

#include "effects/insert/cEfx.h"
#include "effects/types/modulation/cEfxChorusUnit.h"

class cEfxPrm;

// The signal path the chorus, flanger and vibrato share: one chorus unit, set up per type, with
// the chorus parameter mapping over the type's own table.
class cEfxStereoModDelay : public cEfx
{
public:
    ~cEfxStereoModDelay() override;

    void init() override;
    void clear() noexcept override;
    void stop() noexcept override {}
    void process(const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                 int count) noexcept override;
    void setPrm(int id, int value) noexcept override;

protected:
    cEfxStereoModDelay(const char* name, unsigned type, const cEfxChorusUnit::Setup& setup,
                       float fullDepthSeconds);

private:
    cEfxChorusUnit m_unit;
    unsigned m_type;
    cEfxChorusUnit::Setup m_setup;
    float m_fullDepth;
};
