/*
 * Defines the instrument zone's constructor and destructor out of line, both defaulted.
 */
#include "bank/cXInstrumentZone.h"

cXInstrumentZone::cXInstrumentZone() = default;

cXInstrumentZone::~cXInstrumentZone() = default;
