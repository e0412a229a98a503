#pragma once

#include "bank/model/cXInstrument.h"
#include "bank/model/cXPointerList.h"

// A bank's instruments in file order; owns them.
class cXInstrumentList : public cXPointerList<cXInstrument>
{
public:
    cXInstrumentList() : cXPointerList<cXInstrument>("Wrong Instrument Index!!!") {}
    ~cXInstrumentList() override = default;

    cXInstrument* getInstrument(int index) const { return get(index); }
};
