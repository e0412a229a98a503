#pragma once

#include "core/protocol/cExcParserBase.h"

// System parameter change: first id, then one value per id up to the closing F7.
class cExcParserQ7RSysPrm : public cExcParserBase
{
public:
    void setDelegate(cExcParserDelegate* delegate) override { m_delegate = delegate; }
    void parse(const cExc& message, int position) override;

private:
    cExcParserDelegate* m_delegate = nullptr;
};
