/*
 * Decodes a channel parameter request and passes the channel, id and size to the delegate.
 */
#include "core/protocol/cExcParserQ7RReqChlPrm.h"

#include "core/protocol/cExcParserDelegate.h"

void cExcParserQ7RReqChlPrm::parse(const cExc& message, int position)
{
    int channel = 0;
    int id = 0;
    int size = 0;
    // If any field is missing before F7, nothing is reported.
    if (m_delegate != nullptr && readChannelRequest(message, position, channel, id, size))
        m_delegate->onChannelParameterRequest(channel, id, size);
}
