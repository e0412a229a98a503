/*
 * An inner node keeps its children by key byte as owned pointers. add replaces a child and builds
 * it, setDelegate passes the delegate down, and parse dispatches on one byte.
 */
#include "core/protocol/cExcParserMap.h"

cExcParserMap::~cExcParserMap()
{
    for (auto& child : m_children)
    {
        // Each child gets teardown before it is destroyed, the same as when add replaces it.
        child.second->teardown();
        child.second.reset();
    }
}

void cExcParserMap::add(uint8_t key, cExcParserBase* child)
{
    if (child == nullptr)
        return;
    auto it = m_children.find(key);
    if (it != m_children.end())
    {
        it->second->teardown();
        it->second.reset(child);
    }
    else
        it = m_children.emplace(key, std::unique_ptr<cExcParserBase>(child)).first;
    // build runs after the child is stored, so the tree grows down from the root's build call.
    it->second->build();
}

void cExcParserMap::setDelegate(cExcParserDelegate* delegate)
{
    for (auto& child : m_children)
        child.second->setDelegate(delegate);
    // Only children present now get the delegate, so the tree must be built before setDelegate is
    // called.
    m_delegate = delegate;
}

void cExcParserMap::parse(const cExc& message, int position)
{
    // The closing F7 is never a key, so the walk stops before it.
    const int last = message.getLength() - 1;
    if (position < 0 || position >= last)
        return;
    // A byte with no child drops the message without logging.
    const auto it = m_children.find(message.getByte(position));
    if (it != m_children.end())
        it->second->parse(message, position + 1);
}
