#pragma once

#include "core/cExcParserMap.h"

// Root of the parser tree: takes the maker byte.
class cExcParser : public cExcParserMap
{
public:
    void build() override;
};
