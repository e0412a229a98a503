#pragma once

#include "core/protocol/cExcParserBase.h"

// Channel parameter request: channel byte, id and size.
class cExcParserQ7RReqChlPrm : public cExcParserBase
{
public:
    void setDelegate(cExcParserDelegate* delegate) override { m_delegate = delegate; }
    void parse(const cExc& message, int position) override;

private:
    cExcParserDelegate* m_delegate = nullptr;
};
