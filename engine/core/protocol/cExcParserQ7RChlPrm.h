#pragma once

#include "core/protocol/cExcParserBase.h"

// Channel parameter change: channel byte, first id, then one value per id up to F7.
class cExcParserQ7RChlPrm : public cExcParserBase
{
public:
    void setDelegate(cExcParserDelegate* delegate) override { m_delegate = delegate; }
    void parse(const cExc& message, int position) override;

private:
    cExcParserDelegate* m_delegate = nullptr;
};
