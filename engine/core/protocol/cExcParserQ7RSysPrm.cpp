/*
 * Decodes a system parameter change and reports each value to the delegate.
 */
#include "core/protocol/cExcParserQ7RSysPrm.h"

#include "core/protocol/cExcParserDelegate.h"

void cExcParserQ7RSysPrm::parse(const cExc& message, int position)
{
    if (m_delegate == nullptr)
        return;
    const int last = message.getLength() - 1;
    int id = 0;
    int value = 0;
    // A group cut short before F7 is not delivered.
    if (!readNumber(message, last, position, id))
        return;
    // Ids rise by one for each group, so a first id of 40 with two values reports ids 40 and 41.
    while (readNumber(message, last, position, value))
    {
        m_delegate->onSystemParameterChange(id, value);
        ++id;
    }
}
