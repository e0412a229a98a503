/*
 * Declares the parameterless pass-through effect. Every lifecycle hook and setPrm is empty,
 * isPassThrough reports true, and getPrm returns null for any index, so callers find no parameter
 * entries.
 */
#pragma once

#include "effects/insert/cEfx.h"

class cEfxPrm;

// The pass-through effect (type 0): output equals input, no parameters.
class cEfxThru : public cEfx
{
public:
    cEfxThru();
    ~cEfxThru() override;

    void init() override {}
    void clear() noexcept override {}
    void stop() noexcept override {}
    void process(const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                 int count) noexcept override;
    void setPrm(int, int) noexcept override {}
    bool isPassThrough() const noexcept override { return true; }

    static const cEfxPrm* getPrm(int) { return nullptr; }
};
