#pragma once

#include "bank/cXInstrument.h"
#include "bank/cXPointerList.h"

// A bank's instruments in file order; owns them.
class cXInstrumentList : public cXPointerList<cXInstrument>
{
public:
    cXInstrumentList() : cXPointerList<cXInstrument>("Wrong Instrument Index!!!") {}
    ~cXInstrumentList() override = default;

    cXInstrument* getInstrument(int index) const { return get(index); }
};
