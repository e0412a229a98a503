/*
 * Keeps one channel's controller block and turns data entry into RPN and NRPN settings.
 * controlChange stores each value clamped to 0..127, then controllers 6, 38, 96 and 97 go through
 * applyDataEntry, which acts on the parameter chosen by whichever pair, 98/99 or 100/101, was
 * written last. Channel level and changed fine tune are reported to the delegate when one is set.
 */
#include "core/synth/CMidiChannel.h"

#include <algorithm>
#include <iterator>

#include "core/runtime/cLog.h"
#include "core/synth/cMidiChannelDelegate.h"

namespace
{
int clampInt(int v, int lo, int hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}
}

void CMidiChannel::controlChange(int controller, int value)
{
    if (controller < 0 || controller > 127)
        return;
    // Stored before any other check, so 122 to 127, which trigger nothing here, still read back
    // their last value.
    const uint8_t stored = static_cast<uint8_t>(clampInt(value, 0, 127));
    m_controllers[controller] = stored;

    if (controller >= 122)
        return;
    if (controller < 96)
    {
        if (controller == 6 || controller == 38)
            applyDataEntry();
        return;
    }
    switch (controller)
    {
    case 96:
        // Increment steps only the coarse byte and stops at 127: with 6 at 2 and 38 at 10, the
        // data value goes from 266 to 394.
        if (m_controllers[6] < 127)
            ++m_controllers[6];
        applyDataEntry();
        break;
    case 97:
        if (m_controllers[6] > 0)
            --m_controllers[6];
        applyDataEntry();
        break;
    case 98:
    case 99:
        m_nrpnSelected = true;
        break;
    case 100:
    case 101:
        m_nrpnSelected = false;
        break;
    case 121:
        // Only the value 0 resets; it also puts pressure and bend back at rest and drops the NRPN
        // selection.
        if (stored == 0)
        {
            resetControllers();
            m_nrpnSelected = false;
            m_channelPressure = 0;
            m_pitchBend = kBendCentre;
        }
        break;
    default:
        break;
    }
}

void CMidiChannel::applyDataEntry()
{
    const int d = getDataEntryValue();
    if (m_nrpnSelected)
    {
        // Only NRPN 82/0 acts, with the full 14-bit value: data 127/127 gives 16383, a level just
        // under 1.
        if (m_controllers[99] == 82 && m_controllers[98] == 0)
        {
            const float level = setLevel(d);
            if (m_delegate != nullptr)
                m_delegate->onChannelLevelChanged(level);
        }
        return;
    }
    // Any RPN high byte but 0 is ignored, the null 127/127 left by a reset included.
    if (m_controllers[101] != 0)
        return;
    cLog& log = cLog::getInstance();
    switch (m_controllers[100])
    {
    case 0:
        m_pitchBendSensitivity = static_cast<int16_t>(clampInt(m_controllers[6], 0, 24));
        log.log(1, "Received Pitch Bender Sensitivity: %d", m_pitchBendSensitivity);
        break;
    case 1:
    {
        // Data 64/0 is 0, and 96/0 (12288) gives 4096, which is 50 cents.
        const int16_t fine = static_cast<int16_t>(clampInt(d - 8192, -8192, 8191));
        // The same tuning sent again (every tone change resends it) retunes no voice.
        const bool changed = fine != m_fineTuneValue;
        m_fineTuneValue = fine;
        m_fineTune = m_fineTuneValue * 100.0 / 8192.0;
        log.log(1, "Received Channel Fine Tune: %f", m_fineTune);
        if (changed && m_delegate != nullptr)
            m_delegate->onChannelTuningChanged();
        break;
    }
    case 2:
        // Applies to notes started later, through the channel's key shift.
        m_coarseTune = static_cast<int16_t>(clampInt(m_controllers[6] - 64, -64, 63));
        log.log(1, "Received Channel Coarse Tune: %d", m_coarseTune);
        break;
    default:
        break;
    }
}

void CMidiChannel::resetControllers()
{
    m_controllers[1] = 0;
    m_controllers[11] = 127;
    for (int cc = 64; cc <= 67; ++cc)
        m_controllers[cc] = 0;
    // Both parameter numbers, registered and not, go to their null value.
    for (int cc = 98; cc <= 101; ++cc)
        m_controllers[cc] = 127;
    std::fill(std::begin(m_polyphonicPressure), std::end(m_polyphonicPressure), uint8_t(0));
}

void CMidiChannel::resetSoundControllers()
{
    for (int cc = 106; cc <= 111; ++cc)
        m_controllers[cc] = 64;
}

void CMidiChannel::setProgram(int program)
{
    m_program = static_cast<uint8_t>(clampInt(program, 0, 127));
}

void CMidiChannel::setPolyphonicPressure(int key, int pressure)
{
    if (key < 0 || key > 127)
        return;
    m_polyphonicPressure[key] = static_cast<uint8_t>(clampInt(pressure, 0, 127));
}

void CMidiChannel::setChannelPressure(int pressure)
{
    m_channelPressure = static_cast<uint8_t>(clampInt(pressure, 0, 127));
}

void CMidiChannel::setPitchBend(int bend)
{
    m_pitchBend = static_cast<uint16_t>(clampInt(bend, 0, 16383));
}
