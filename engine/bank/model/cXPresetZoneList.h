#pragma once

#include "bank/model/cXPointerList.h"
#include "bank/model/cXPresetZone.h"

// A preset's local zones in file order; owns them.
class cXPresetZoneList : public cXPointerList<cXPresetZone>
{
public:
    cXPresetZoneList() : cXPointerList<cXPresetZone>("Wrong Instrument Index!!!") {}
    ~cXPresetZoneList() override = default;

    cXPresetZone* getZone(int index) const { return get(index); }
};
