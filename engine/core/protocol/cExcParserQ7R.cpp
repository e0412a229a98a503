/*
 * Registers the system-change and channel-change leaves and the request node under their kind
 * bytes.
 */
#include "core/protocol/cExcParserQ7R.h"

#include "core/protocol/cExcParserQ7RChlPrm.h"
#include "core/protocol/cExcParserQ7RReqPrm.h"
#include "core/protocol/cExcParserQ7RSysPrm.h"

void cExcParserQ7R::build()
{
    add(cExc::kSystemChange, new cExcParserQ7RSysPrm());
    add(cExc::kChannelChange, new cExcParserQ7RChlPrm());
    add(cExc::kRequest, new cExcParserQ7RReqPrm());
}
