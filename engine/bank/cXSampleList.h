#pragma once

#include "bank/cXPointerList.h"
#include "bank/cXSample.h"

// A bank's samples in file order, the terminal header included; owns them.
class cXSampleList : public cXPointerList<cXSample>
{
public:
    cXSampleList() : cXPointerList<cXSample>("Wrong Sample Index!!!") {}
    ~cXSampleList() override = default;

    cXSample* getSample(int index) const { return get(index); }
};
