/*
 * Keeps the protocol's parameters by id. Plain values and EXC (wire) values differ by each item's
 * offset, and both setters clamp to the item's range. A failed lookup is logged and gives 0, or
 * "---" for a name, so callers cannot tell a missing id from a real 0.
 */
#include "core/protocol/cPrmMap.h"

#include "core/runtime/cLog.h"

cPrmMap::~cPrmMap() = default;

void cPrmMap::addItem(const cPrmItem& item)
{
    // For a duplicate id, the first item is kept and the later one is only logged.
    if (!m_items.emplace(item.getId(), item).second)
        cLog::getInstance().log(3, "Cannot add same parameter ID=%d !!!", item.getId());
}

void cPrmMap::clear()
{
    m_items.clear();
}

const cPrmItem* cPrmMap::findItem(int id) const
{
    const auto it = m_items.find(id);
    // The pointer points into the map: inserting keeps it valid, and clear makes it dangle.
    return it != m_items.end() ? &it->second : nullptr;
}

const cPrmItem* cPrmMap::findOrLog(int id) const
{
    const cPrmItem* item = findItem(id);
    if (item == nullptr)
        cLog::getInstance().log(3, "Cannot get parameter ID=%d !!!", id);
    return item;
}

bool cPrmMap::setValue(int id, int value)
{
    cLog& log = cLog::getInstance();
    const auto it = m_items.find(id);
    if (it == m_items.end())
    {
        log.log(3, "Cannot set parameter ID=%d !!!", id);
        return false;
    }
    cPrmItem& item = it->second;
    item.setValue(value);
    // Checking the level first saves building the value text when level 1 is not logged.
    if (log.isEnabled(1))
        log.log(1, "Set parameter \"%s\": %d (ID=%d) [%s]", item.getName().c_str(), item.getValue(), id,
                item.getValueText().c_str());
    return true;
}

int cPrmMap::getValue(int id) const
{
    const cPrmItem* item = findOrLog(id);
    return item != nullptr ? item->getValue() : 0;
}

bool cPrmMap::setExcValue(int id, int excValue)
{
    cLog& log = cLog::getInstance();
    const auto it = m_items.find(id);
    if (it == m_items.end())
    {
        log.log(3, "Cannot set EXC parameter ID=%d !!!", id);
        return false;
    }
    cPrmItem& item = it->second;
    // In 64 bits: a hostile wire value near the int limits must not wrap before clamping.
    const long long plain = static_cast<long long>(excValue) - item.getOffset();
    // With offset 64 and range -24 to 24, wire 70 gives 6, and wire 0 gives -64, which is clamped
    // to -24.
    const long long bounded = plain < item.getMin() ? item.getMin() : (plain > item.getMax() ? item.getMax() : plain);
    item.setValue(static_cast<int>(bounded));
    if (log.isEnabled(1))
        log.log(1, "Set EXC parameter \"%s\": %d (ID=%d) [%s]", item.getName().c_str(), item.getValue(), id,
                item.getValueText().c_str());
    return true;
}

int cPrmMap::getExcValue(int id) const
{
    const cPrmItem* item = findItem(id);
    if (item == nullptr)
    {
        cLog::getInstance().log(3, "Cannot get EXC parameter ID=%d !!!", id);
        return 0;
    }
    // For values in range, this undoes setExcValue: a value of 6 with offset 64 is returned as 70.
    return item->getValue() + item->getOffset();
}

int cPrmMap::getDefault(int id) const
{
    const cPrmItem* item = findOrLog(id);
    return item != nullptr ? item->getDefault() : 0;
}

int cPrmMap::getMin(int id) const
{
    const cPrmItem* item = findOrLog(id);
    return item != nullptr ? item->getMin() : 0;
}

int cPrmMap::getMax(int id) const
{
    const cPrmItem* item = findOrLog(id);
    return item != nullptr ? item->getMax() : 0;
}

int cPrmMap::getOffset(int id) const
{
    const cPrmItem* item = findOrLog(id);
    return item != nullptr ? item->getOffset() : 0;
}

const char* cPrmMap::getName(int id) const
{
    const cPrmItem* item = findOrLog(id);
    // The pointer stays valid only while the item stays in the map unchanged.
    return item != nullptr ? item->getName().c_str() : "---";
}
