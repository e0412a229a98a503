/*
 * Registers the Q7R parser as the child for the model byte.
 */
#include "core/cExcParserKestrano.h"

#include "core/cExcParserQ7R.h"

void cExcParserKestrano::build()
{
    add(cExc::kModel, new cExcParserQ7R());
}
