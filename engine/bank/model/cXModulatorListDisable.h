#pragma once

#include "bank/model/cXModulatorList.h"

// What a voice starts from when the default modulators are switched off: only plugin
// volume to attenuation, so the instrument's own volume still works.
class cXModulatorListDisable : public cXModulatorList
{
public:
    cXModulatorListDisable() = default;
    ~cXModulatorListDisable() override = default;

    // The process-wide list, built before main.
    static const cXModulatorListDisable& getInstance();
    // The same with pitch bend, scaled by its sensitivity, to fine tune: for an instrument that
    // applies its levels itself but bends like any other.
    static const cXModulatorListDisable& getWithPitchBend();
};
