#pragma once

#include "core/protocol/cExcParserBase.h"

// Patch parameter request: channel byte, id and size.
class cExcParserQ7RReqPatPrm : public cExcParserBase
{
public:
    void setDelegate(cExcParserDelegate* delegate) override { m_delegate = delegate; }
    void parse(const cExc& message, int position) override;

private:
    cExcParserDelegate* m_delegate = nullptr;
};
