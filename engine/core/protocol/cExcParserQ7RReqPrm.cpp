/*
 * Registers the system, channel and patch request leaves under their sub-kind bytes.
 */
#include "core/protocol/cExcParserQ7RReqPrm.h"

#include "core/protocol/cExcParserQ7RReqChlPrm.h"
#include "core/protocol/cExcParserQ7RReqPatPrm.h"
#include "core/protocol/cExcParserQ7RReqSysPrm.h"

void cExcParserQ7RReqPrm::build()
{
    add(cExc::kSystemRequest, new cExcParserQ7RReqSysPrm());
    add(cExc::kChannelRequest, new cExcParserQ7RReqChlPrm());
    add(cExc::kPatchRequest, new cExcParserQ7RReqPatPrm());
}
