#pragma once

#include <memory>
#include <string>

#include "bank/model/cXInstrumentZone.h"
#include "bank/model/cXInstrumentZoneList.h"

// One instrument of a bank: an optional global zone and the local zones that name samples.
class cXInstrument
{
public:
    cXInstrument();
    cXInstrument(const cXInstrument&) = delete;
    cXInstrument& operator=(const cXInstrument&) = delete;
    virtual ~cXInstrument();

    const std::string& getName() const { return m_name; }
    void setName(const std::string& name) { m_name = name; }

    cXInstrumentZone* getGlobalZone() const { return m_globalZone.get(); }
    // Takes ownership; the previous global zone is deleted.
    void setGlobalZone(cXInstrumentZone* zone);

    cXInstrumentZoneList& getZones() { return m_zones; }
    const cXInstrumentZoneList& getZones() const { return m_zones; }

private:
    std::string m_name;
    std::unique_ptr<cXInstrumentZone> m_globalZone;
    cXInstrumentZoneList m_zones;
};
