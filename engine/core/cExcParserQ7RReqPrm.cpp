/*
 * Registers one child parser per request sub-kind byte: system, channel and patch.
 */
#include "core/cExcParserQ7RReqPrm.h"

#include "core/cExcParserQ7RReqChlPrm.h"
#include "core/cExcParserQ7RReqPatPrm.h"
#include "core/cExcParserQ7RReqSysPrm.h"

void cExcParserQ7RReqPrm::build()
{
    add(cExc::kSystemRequest, new cExcParserQ7RReqSysPrm());
    add(cExc::kChannelRequest, new cExcParserQ7RReqChlPrm());
    add(cExc::kPatchRequest, new cExcParserQ7RReqPatPrm());
}
