/*
 * Registers the model node under the model byte.
 */
#include "core/protocol/cExcParserKestrano.h"

#include "core/protocol/cExcParserQ7R.h"

void cExcParserKestrano::build()
{
    add(cExc::kModel, new cExcParserQ7R());
}
