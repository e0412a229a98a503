/*
 * Gives each manual of the second transistor organ a shared cPluginCommonFarfisa and registers the
 * manual under the farfisa path with its preset's bank.
 */
#include "organs/transistor/cPluginManualFarfisa.h"

#include "bank/model/cXPreset.h"
#include "organs/transistor/cPluginCommonFarfisa.h"

cPluginCommonBase* cPluginManualFarfisa::createCommon()
{
    return new cPluginCommonFarfisa();
}

void cPluginManualFarfisa::registerByProgram()
{
    if (getPreset() == nullptr)
        return;
    registerWithFormat("/plugin/farfisa/%d/%d/%d", getPreset()->getProgram().getBank());
}
