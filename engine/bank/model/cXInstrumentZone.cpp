/*
 * Defaulted construction and destruction of an instrument zone and its bases.
 */
#include "bank/model/cXInstrumentZone.h"

cXInstrumentZone::cXInstrumentZone() = default;

cXInstrumentZone::~cXInstrumentZone() = default;
