#pragma once

#include "core/protocol/cExcParserMap.h"

// Root of the parser tree: takes the maker byte.
class cExcParser : public cExcParserMap
{
public:
    void build() override;
};
