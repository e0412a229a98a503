/*
 * Gives each manual of the first transistor organ a shared cPluginCommonVox and registers the
 * manual under the vox path with its preset's bank.
 */
#include "organs/transistor/cPluginManualVox.h"

#include "bank/model/cXPreset.h"
#include "organs/transistor/cPluginCommonVox.h"

cPluginCommonBase* cPluginManualVox::createCommon()
{
    return new cPluginCommonVox();
}

void cPluginManualVox::registerByProgram()
{
    if (getPreset() == nullptr)
        return;
    registerWithFormat("/plugin/vox/%d/%d/%d", getPreset()->getProgram().getBank());
}
