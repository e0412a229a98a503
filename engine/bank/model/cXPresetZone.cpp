/*
 * The preset zone's constructor and destructor, both defaulted.
 */
#include "bank/model/cXPresetZone.h"

cXPresetZone::cXPresetZone() = default;

cXPresetZone::~cXPresetZone() = default;
