/*
 * Reads one of the three lines that a contact or a link feeds; a line outside 0..2 reads 0.
 */
#include "organs/tonewheel/cContact.h"

#include "organs/tonewheel/cManualKeyboard.h"

float cContact::getVolume(int line) const noexcept
{
    if (line < 0 || line > 2)
        return 0.0f;
    float lines[3];
    m_busBar->lineVolumes(lines);
    return lines[line];
}

float cToneWheelLeakage::getVolume(int line) const noexcept
{
    if (line < 0 || line > 2)
        return 0.0f;
    float lines[3];
    lineVolumes(lines);
    return lines[line];
}
