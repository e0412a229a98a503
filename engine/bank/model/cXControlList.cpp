/*
 * Keeps a preset's six slot-to-kind numbers with every access bounds-checked, and turns kind
 * numbers into names for the log; a slot may hold any int32 kind, and only the name lookup limits
 * kinds to the table.
 */
#include "bank/model/cXControlList.h"

#include "core/runtime/cLog.h"

namespace
{
// Indexed by kind number; sizing the array by kKindCount ties the table's length to that constant.
const char* const kKindNames[cXControlList::kKindCount] = {
    "None",        "Hammer Noise", "Key Off Noise",  "Damper Noise", "String Resonance",
    "Off Noise",   "Bell",         "Growl",          "Cabinet Resonance", "Click On",
    "Click Off",   "Percussion",   "Ride",           "Attack",       "Hold",
    "Decay",       "Sustain",      "Release",        "On Noise",     "Damper Reso",
    "Polyphonic",  "Pluck",        "String Noise",   "Amp Noise",    "Blow",
    "Key Noise",   "Cutoff",       "Resonance",      "Line",         "Mic",
    "Crescendo",
};

bool isSlot(int32_t slot) noexcept
{
    // The unsigned cast turns a negative slot into a huge number, so one comparison rejects both
    // ends: -1 becomes 4294967295.
    return static_cast<uint32_t>(slot) < static_cast<uint32_t>(cXControlList::kSlotCount);
}
} // namespace

void cXControlList::setControl(int32_t slot, int32_t kind) noexcept
{
    if (isSlot(slot))
        m_controls[slot] = kind;
}

int32_t cXControlList::getControl(int32_t slot) const noexcept
{
    return isSlot(slot) ? m_controls[slot] : 0;
}

void cXControlList::clear() noexcept
{
    for (int32_t& kind : m_controls)
        kind = 0;
}

const char* cXControlList::getControlKindName(int32_t kind) noexcept
{
    return static_cast<uint32_t>(kind) < static_cast<uint32_t>(kKindCount) ? kKindNames[kind] : "Error None";
}

void cXControlList::dump() const
{
    cLog& log = cLog::getInstance();
    // Skips the whole loop, name lookups included, when level 1 is off.
    if (!log.isEnabled(1))
        return;
    for (int32_t slot = 0; slot < kSlotCount; ++slot)
        log.log(1, "Control %d: %d (%s)", slot, m_controls[slot], getControlKindName(m_controls[slot]));
}
