#pragma once

#include "bank/model/cXGeneratorList.h"
#include "bank/model/cXModulatorList.h"
#include "bank/model/cXZone.h"

class cXInstrument;

// A preset-level zone: ranges, generator offsets and modulators, and the instrument it plays
// (none in a global zone, and possibly none in a local one).
class cXPresetZone : public cXZone, public cXGeneratorList, public cXModulatorList
{
public:
    cXPresetZone();
    ~cXPresetZone() override;

    cXInstrument* getInstrument() const { return m_instrument; }
    void setInstrument(cXInstrument* instrument) { m_instrument = instrument; }

    cXGeneratorList& generators() { return *this; }
    const cXGeneratorList& generators() const { return *this; }
    cXModulatorList& modulators() { return *this; }
    const cXModulatorList& modulators() const { return *this; }

private:
    cXInstrument* m_instrument = nullptr;
};
