#pragma once

#include "core/protocol/cExcParserMap.h"

// Requests: takes the request sub-kind (system, channel, patch).
class cExcParserQ7RReqPrm : public cExcParserMap
{
public:
    void build() override;
};
