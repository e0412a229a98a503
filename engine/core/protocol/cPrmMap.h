#pragma once

#include <map>

#include "core/protocol/cPrmItem.h"

// The parameters of one family keyed by id, with their current values. A missing id is
// logged as an error and reads as 0; nothing is added on a miss.
class cPrmMap
{
public:
    cPrmMap() = default;
    virtual ~cPrmMap();

    void addItem(const cPrmItem& item);
    void clear();

    // Clamped to the item's range; returns whether the id exists.
    bool setValue(int id, int value);
    int getValue(int id) const;
    // Wire values carry the item's offset: stored = clamp(wire - offset), wire = stored + offset.
    bool setExcValue(int id, int excValue);
    int getExcValue(int id) const;

    int getDefault(int id) const;
    int getMin(int id) const;
    int getMax(int id) const;
    int getOffset(int id) const;
    const char* getName(int id) const;

    bool contains(int id) const { return m_items.find(id) != m_items.end(); }
    const cPrmItem* findItem(int id) const;
    int getCount() const { return static_cast<int>(m_items.size()); }

private:
    const cPrmItem* findOrLog(int id) const;

    std::map<int, cPrmItem> m_items;
};
