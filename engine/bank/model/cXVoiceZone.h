#pragma once

#include <string>

#include "bank/model/cXComponent.h"
#include "bank/model/cXGeneratorList.h"
#include "bank/model/cXModulatorList.h"
#include "bank/model/cXZone.h"

class cXSample;

// The merged zone a voice plays: instrument values plus preset offsets, modulators from the
// default list up, the sample, the intersected ranges and the layer's component type.
class cXVoiceZone : public cXZone, public cXComponent, public cXGeneratorList, public cXModulatorList
{
public:
    cXVoiceZone();
    ~cXVoiceZone() override;

    // Ranges back to 0..127 and both lists emptied; sample, name and type stay.
    void clear();
    void dump() const;

    const cXSample* getSample() const { return m_sample; }
    void setSample(const cXSample* sample) { m_sample = sample; }
    const std::string& getName() const { return m_name; }
    void setName(const std::string& name) { m_name = name; }

    cXGeneratorList& generators() { return *this; }
    const cXGeneratorList& generators() const { return *this; }
    cXModulatorList& modulators() { return *this; }
    const cXModulatorList& modulators() const { return *this; }

private:
    const cXSample* m_sample = nullptr;
    std::string m_name = "Voice";
};
