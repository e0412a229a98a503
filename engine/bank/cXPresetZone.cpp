/*
 * Defines the preset zone's constructor and destructor out of line, both defaulted.
 */
#include "bank/cXPresetZone.h"

cXPresetZone::cXPresetZone() = default;

cXPresetZone::~cXPresetZone() = default;
