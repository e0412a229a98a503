#pragma once

#include "bank/model/cXPointerList.h"
#include "bank/model/cXSample.h"

// A bank's samples in file order, the terminal header included; owns them.
class cXSampleList : public cXPointerList<cXSample>
{
public:
    cXSampleList() : cXPointerList<cXSample>("Wrong Sample Index!!!") {}
    ~cXSampleList() override = default;

    cXSample* getSample(int index) const { return get(index); }
};
