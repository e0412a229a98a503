#pragma once

#include <cstdint>

#include "bank/model/cXInstrumentZone.h"
#include "bank/model/cXPointerList.h"

// An instrument's local zones; owns them. After buildKeyIndex the zones are sorted by lowest
// key and each key 21..108 knows the first zone that covers it, so a note-on scan starts
// there and stops at the first zone above the key.
class cXInstrumentZoneList : public cXPointerList<cXInstrumentZone>
{
public:
    static constexpr int kFirstIndexedKey = 21;
    static constexpr int kLastIndexedKey = 108;
    static constexpr int kIndexedKeyCount = kLastIndexedKey - kFirstIndexedKey + 1;
    static constexpr uint8_t kNoZone = 255;
    static constexpr int kMaxIndexedZones = 256;
    static constexpr int kComponentTypeCount = 35;

    cXInstrumentZoneList();
    ~cXInstrumentZoneList() override;

    cXInstrumentZone* getZone(int index) const { return get(index); }

    void add(cXInstrumentZone* zone) override;
    void clear() override;
    void remove(cXInstrumentZone* zone) override;
    void removeAt(int index) override;

    void buildKeyIndex();
    bool isKeyIndexBuilt() const { return m_keyIndexBuilt; }
    bool hasComponent(uint32_t type) const;
    // Where a scan for the key starts; may be kNoZone (255).
    int firstZoneForKey(int key) const;

private:
    bool m_keyIndexBuilt = false;
    uint8_t m_firstZoneForKey[kIndexedKeyCount];
    bool m_componentPresent[kComponentTypeCount];
};
