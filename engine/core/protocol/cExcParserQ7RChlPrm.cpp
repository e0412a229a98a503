/*
 * Decodes a channel parameter change and reports each value to the delegate.
 */
#include "core/protocol/cExcParserQ7RChlPrm.h"

#include "core/protocol/cExcParserDelegate.h"

void cExcParserQ7RChlPrm::parse(const cExc& message, int position)
{
    if (m_delegate == nullptr)
        return;
    const int last = message.getLength() - 1;
    int channel = 0;
    int id = 0;
    int value = 0;
    if (!readByte(message, last, position, channel) || !readNumber(message, last, position, id))
        return;
    // Each complete three-byte group is the value for the next id: starting at id 10, three values
    // are reported for 10, 11 and 12.
    while (readNumber(message, last, position, value))
    {
        m_delegate->onChannelParameterChange(channel, id, value);
        ++id;
    }
}
