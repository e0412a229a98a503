/*
 * Decodes a system parameter request into an id and a size for the delegate.
 */
#include "core/protocol/cExcParserQ7RReqSysPrm.h"

#include "core/protocol/cExcParserDelegate.h"

void cExcParserQ7RReqSysPrm::parse(const cExc& message, int position)
{
    if (m_delegate == nullptr)
        return;
    const int last = message.getLength() - 1;
    int id = 0;
    int size = 0;
    // Both numbers must lie before F7, or the request is dropped.
    if (readNumber(message, last, position, id) && readNumber(message, last, position, size))
        m_delegate->onSystemParameterRequest(id, size);
}
