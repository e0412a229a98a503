#pragma once

#include "bank/model/cXComponent.h"
#include "bank/model/cXGeneratorList.h"
#include "bank/model/cXModulatorList.h"
#include "bank/model/cXZone.h"

class cXSample;

// An instrument-level zone: ranges, the component layer that plays it, generator values,
// modulators and the sample (none in a global zone, possibly none in a local one).
class cXInstrumentZone : public cXZone, public cXComponent, public cXGeneratorList, public cXModulatorList
{
public:
    cXInstrumentZone();
    ~cXInstrumentZone() override;

    cXSample* getSample() const { return m_sample; }
    void setSample(cXSample* sample) { m_sample = sample; }

    cXGeneratorList& generators() { return *this; }
    const cXGeneratorList& generators() const { return *this; }
    cXModulatorList& modulators() { return *this; }
    const cXModulatorList& modulators() const { return *this; }

private:
    cXSample* m_sample = nullptr;
};
