/*
 * Keeps an instrument's zones alongside two side structures: per-type flags for the component
 * types seen, set as zones are added, and a per-key start table that buildKeyIndex fills after
 * sorting the zones by low key. Every add, remove, removeAt or clear marks the table stale, and
 * firstZoneForKey then answers 0 so a scan starts at the first zone until the index is rebuilt.
 */
#include "bank/model/cXInstrumentZoneList.h"

#include <algorithm>

cXInstrumentZoneList::cXInstrumentZoneList() : cXPointerList<cXInstrumentZone>("Wrong Instrument Index!!!")
{
    std::fill(std::begin(m_firstZoneForKey), std::end(m_firstZoneForKey), kNoZone);
    std::fill(std::begin(m_componentPresent), std::end(m_componentPresent), false);
}

cXInstrumentZoneList::~cXInstrumentZoneList() = default;

void cXInstrumentZoneList::add(cXInstrumentZone* zone)
{
    cXPointerList<cXInstrumentZone>::add(zone);
    // Types at or beyond kComponentTypeCount are not recorded, so hasComponent answers false for
    // them.
    if (zone != nullptr && zone->getComponentType() < static_cast<uint32_t>(kComponentTypeCount))
        m_componentPresent[zone->getComponentType()] = true;
    m_keyIndexBuilt = false;
}

void cXInstrumentZoneList::clear()
{
    cXPointerList<cXInstrumentZone>::clear();
    m_keyIndexBuilt = false;
}

void cXInstrumentZoneList::remove(cXInstrumentZone* zone)
{
    cXPointerList<cXInstrumentZone>::remove(zone);
    m_keyIndexBuilt = false;
}

void cXInstrumentZoneList::removeAt(int index)
{
    cXPointerList<cXInstrumentZone>::removeAt(index);
    m_keyIndexBuilt = false;
}

void cXInstrumentZoneList::buildKeyIndex()
{
    // Longer lists stay unindexed, so firstZoneForKey keeps answering 0 for them.
    if (m_keyIndexBuilt || size() > kMaxIndexedZones)
        return;

    // Stable, so zones that start on the same key keep their file order.
    std::stable_sort(m_elements.begin(), m_elements.end(),
                     [](const cXInstrumentZone* a, const cXInstrumentZone* b) { return a->getLowKey() < b->getLowKey(); });

    std::fill(std::begin(m_firstZoneForKey), std::end(m_firstZoneForKey), kNoZone);
    // Example after sorting: zone 0 covers 30..50 and zone 1 covers 40..60; key 45 gets 0, key 55
    // gets 1, key 25 keeps 255.
    for (int n = 0; n < size() && n < kNoZone; ++n)
    {
        const cXInstrumentZone* zone = m_elements[static_cast<size_t>(n)];
        // Zone ranges are clipped to the indexed keys.
        const int low = std::max(zone->getLowKey(), kFirstIndexedKey);
        const int high = std::min(zone->getHighKey(), kLastIndexedKey);
        for (int key = low; key <= high; ++key)
        {
            uint8_t& entry = m_firstZoneForKey[key - kFirstIndexedKey];
            // Indices rise through the loop, so the first covering zone in sorted order keeps the
            // entry.
            if (n < entry)
                entry = static_cast<uint8_t>(n);
        }
    }
    m_keyIndexBuilt = true;
}

bool cXInstrumentZoneList::hasComponent(uint32_t type) const
{
    return type < static_cast<uint32_t>(kComponentTypeCount) && m_componentPresent[type];
}

int cXInstrumentZoneList::firstZoneForKey(int key) const
{
    if (!m_keyIndexBuilt || key < kFirstIndexedKey)
        return 0;
    // Keys above the table share the entry of the highest indexed key.
    if (key > kLastIndexedKey)
        key = kLastIndexedKey;
    return m_firstZoneForKey[key - kFirstIndexedKey];
}
