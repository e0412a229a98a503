/*
 * Registers the Kestrano parser as the child for the maker byte.
 */
#include "core/cExcParser.h"

#include "core/cExcParserKestrano.h"

void cExcParser::build()
{
    add(cExc::kMaker, new cExcParserKestrano());
}
