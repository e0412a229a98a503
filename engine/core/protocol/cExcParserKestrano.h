#pragma once

#include "core/protocol/cExcParserMap.h"

// The maker's node: takes the model byte.
class cExcParserKestrano : public cExcParserMap
{
public:
    void build() override;
};
