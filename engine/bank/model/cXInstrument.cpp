/*
 * Replaces the owned global zone; passing the current pointer again deletes nothing.
 */
#include "bank/model/cXInstrument.h"

cXInstrument::cXInstrument() = default;

cXInstrument::~cXInstrument() = default;

void cXInstrument::setGlobalZone(cXInstrumentZone* zone)
{
    if (zone != m_globalZone.get())
        m_globalZone.reset(zone);
}
