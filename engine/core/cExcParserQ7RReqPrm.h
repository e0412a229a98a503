#pragma once

#include "core/cExcParserMap.h"

// Requests: takes the request sub-kind (system, channel, patch).
class cExcParserQ7RReqPrm : public cExcParserMap
{
public:
    void build() override;
};
