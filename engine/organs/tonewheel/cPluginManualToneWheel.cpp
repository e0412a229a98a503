/*
 * Tone-wheel manual: creates the tone-wheel common model, and registers under a path built from
 * its preset's program bank when it has a preset.
 */
#include "organs/tonewheel/cPluginManualToneWheel.h"

#include "bank/model/cXPreset.h"
#include "organs/tonewheel/cPluginCommonToneWheel.h"

cPluginCommonBase* cPluginManualToneWheel::createCommon()
{
    return new cPluginCommonToneWheel();
}

void cPluginManualToneWheel::registerByProgram()
{
    if (getPreset() == nullptr)
        return;
    registerWithFormat("/plugin/tonewheel/%d/%d/%d", getPreset()->getProgram().getBank());
}
