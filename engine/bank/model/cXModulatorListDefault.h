#pragma once

#include "bank/model/cXModulatorList.h"

// The modulators every voice starts from: velocity, volume (7), expression (11) and plugin
// volume to attenuation, pan (10) to pan, pitch bend scaled by its sensitivity to fine tune,
// channel pressure and modulation wheel (1) to vibrato depth.
class cXModulatorListDefault : public cXModulatorList
{
public:
    cXModulatorListDefault() = default;
    ~cXModulatorListDefault() override = default;

    // The process-wide list, built before main.
    static const cXModulatorListDefault& getInstance();
};

// Builds the default and disable lists; run by a static initialiser, and harmlessly again by
// the first getInstance should another static initialiser ask earlier.
void initDefaultModulatorLists();
