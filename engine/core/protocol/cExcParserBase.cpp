/*
 * Gives every parser node its entry check and field readers. parseMessage checks the F0 ... F7
 * frame and starts the tree at byte 1. The readers take a field only when it lies wholly before
 * F7, so a cut-short field is never decoded.
 */
#include "core/protocol/cExcParserBase.h"

#include "core/runtime/cLog.h"

int cExcParserBase::parseMessage(const cExc& message)
{
    const int length = message.getLength();
    if (length <= 0 || message.getByte(0) != cExc::kStart)
    {
        cLog::getInstance().log(3, "Invalid Sysex start.");
        return -1;
    }
    if (message.getByte(length - 1) != cExc::kEnd)
    {
        cLog::getInstance().log(3, "Invalid Sysex end.");
        return -1;
    }
    // This returns 0 even when no node handles the message.
    parse(message, 1);
    return 0;
}

bool cExcParserBase::readByte(const cExc& message, int last, int& position, int& out)
{
    if (position < 0 || position >= last || last > message.getLength())
        return false;
    out = message.getByte(position);
    ++position;
    return true;
}

bool cExcParserBase::readNumber(const cExc& message, int last, int& position, int& out)
{
    // A number needs three bytes before last. With F7 at 10, a number starting at 8 would need
    // bytes 8, 9 and 10, so it is refused.
    if (position < 0 || position + 2 >= last || last > message.getLength())
        return false;
    out = (message.getByte(position) * 128 + message.getByte(position + 1)) * 128 + message.getByte(position + 2);
    position += 3;
    return true;
}

bool cExcParserBase::readChannelRequest(const cExc& message, int position, int& channel, int& id, int& size)
{
    // last is the position of F7, so the channel, id and size must all lie before it.
    const int last = message.getLength() - 1;
    return readByte(message, last, position, channel) && readNumber(message, last, position, id) &&
           readNumber(message, last, position, size);
}
