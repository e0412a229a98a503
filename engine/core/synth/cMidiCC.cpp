/*
 * Power-on values: zero except volume, pan and expression, centred 70..79 and 106..111, and null
 * parameter numbers.
 */
#include "core/synth/cMidiCC.h"

cMidiCC::cMidiCC()
{
    for (uint8_t& value : m_controllers)
        value = 0;
    m_controllers[7] = 127;
    m_controllers[10] = 64;
    m_controllers[11] = 127;
    for (int cc = 70; cc <= 79; ++cc)
        m_controllers[cc] = 64;
    for (int cc = 98; cc <= 101; ++cc)
        m_controllers[cc] = 127; // no RPN or NRPN selected
    for (int cc = 106; cc <= 111; ++cc)
        m_controllers[cc] = 64;
}
