/*
 * Reads a channel parameter request's channel, id and size and passes them to the delegate.
 */
#include "core/cExcParserQ7RReqChlPrm.h"

#include "core/cExcParserDelegate.h"

void cExcParserQ7RReqChlPrm::parse(const cExc& message, int position)
{
    if (m_delegate == nullptr)
        return;
    const int last = message.getLength() - 1;
    int channel = 0;
    int id = 0;
    int size = 0;
    // The reads run in order and && stops at the first failure, so a short message reaches no
    // delegate.
    if (readByte(message, last, position, channel) && readNumber(message, last, position, id)
        && readNumber(message, last, position, size))
        m_delegate->onChannelParameterRequest(channel, id, size);
}
