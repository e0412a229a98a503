#pragma once

#include "effects/insert/cEfx.h"
#include "effects/types/modulation/cEfxChorusUnit.h"

class cEfxPrm;

// Two chorus units with one shared table of eleven parameters: every chorus control once per
// unit and a shared balance. The multi chorus runs the units side by side, the serial chorus
// one after the other.
class cEfxDualChorus : public cEfx
{
public:
    // The serial and the multi chorus share one table; type 18 holds it.
    static const cEfxPrm* getPrm(int index);

    ~cEfxDualChorus() override;

    void init() override;
    void clear() noexcept override;
    void stop() noexcept override {}
    void setPrm(int id, int value) noexcept override;

protected:
    // unitTwoDry: whether the balance's dry level also goes to the second unit.
    cEfxDualChorus(const char* name, bool unitTwoDry);

    cEfxChorusUnit m_unit1;
    cEfxChorusUnit m_unit2;

private:
    bool m_unitTwoDry;
};
