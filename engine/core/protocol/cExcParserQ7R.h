#pragma once

#include "core/protocol/cExcParserMap.h"

// The model's node: takes the message kind (system change, channel change, request).
class cExcParserQ7R : public cExcParserMap
{
public:
    void build() override;
};
