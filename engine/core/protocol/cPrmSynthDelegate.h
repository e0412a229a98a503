#pragma once

#include "core/protocol/cPrmMapSel.h"

class cExc;

// What the parameter store asks of the synthesizer: apply a change (the value already clamped
// to its range) and send a reply message out.
class cPrmSynthDelegate
{
public:
    virtual ~cPrmSynthDelegate() = default;
    virtual void onParameterChange(const cPrmMapSel& selector, int id, int value) = 0;
    virtual void sendSysex(const cExc& message) = 0;
};
