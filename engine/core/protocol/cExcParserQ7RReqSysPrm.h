/*
 * Declares the leaf that reads a system parameter request's id and size and reports them to its
 * delegate.
 */
#pragma once

#include "core/protocol/cExcParserBase.h"

// System parameter request: id and size.
class cExcParserQ7RReqSysPrm : public cExcParserBase
{
public:
    void setDelegate(cExcParserDelegate* delegate) override { m_delegate = delegate; }
    void parse(const cExc& message, int position) override;

private:
    cExcParserDelegate* m_delegate = nullptr;
};
