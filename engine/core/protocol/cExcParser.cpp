/*
 * Registers the maker node as the root's child under the maker byte.
 */
#include "core/protocol/cExcParser.h"

#include "core/protocol/cExcParserKestrano.h"

void cExcParser::build()
{
    add(cExc::kMaker, new cExcParserKestrano());
}
