#include "organs/pipe/cPluginManualPipe.h"

#include "bank/model/cXPreset.h"
#include "organs/pipe/cPluginCommonPipe.h"

cPluginCommonBase* cPluginManualPipe::createCommon()
{
    return new cPluginCommonPipe();
}

void cPluginManualPipe::registerByProgram()
{
    if (getPreset() == nullptr)
        return;
    // Every bank number of one 128-bank group makes one organ: its stops use banks 0 to 27.
    registerWithFormat("/plugin/pipe/%d/%d/%d", getPreset()->getProgram().getBank() >> 7);
}
