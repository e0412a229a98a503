#pragma once

#include <cstdint>

#include "core/synth/cGeneralParam.h"
#include "core/synth/cMidiCC.h"

class cMidiChannelDelegate;

// The MIDI state of one engine channel: controllers, program, pressures, pitch bend and the
// RPN/NRPN parameters (bend sensitivity, fine and coarse tune, channel level). Every value is
// clamped on entry, so readers can index and scale without checks.
class CMidiChannel : public cMidiCC, public cGeneralParam
{
public:
    static constexpr int kBendCentre = 8192;

    CMidiChannel() = default;
    ~CMidiChannel() override = default;

    void setDelegate(cMidiChannelDelegate* delegate) { m_delegate = delegate; }

    void controlChange(int controller, int value);
    int getDataEntryValue() const { return (m_controllers[6] << 7) + m_controllers[38]; }

    void resetControllers();
    void resetSoundControllers();

    void setProgram(int program);
    int getProgram() const { return m_program; }
    // A key outside 0..127 is not stored.
    void setPolyphonicPressure(int key, int pressure);
    int getPolyphonicPressure(int key) const { return key >= 0 && key < 128 ? m_polyphonicPressure[key] : 0; }
    void setChannelPressure(int pressure);
    int getChannelPressure() const { return m_channelPressure; }
    // Unsigned wheel position, 0..16383 with 8192 at rest.
    void setPitchBend(int bend);
    int getPitchBend() const { return m_pitchBend; }

    int getPitchBendSensitivity() const { return m_pitchBendSensitivity; }
    int getFineTuneValue() const { return m_fineTuneValue; }
    int getCoarseTune() const { return m_coarseTune; }
    double getFineTune() const { return m_fineTune; }
    bool isNrpnSelected() const { return m_nrpnSelected; }

private:
    void applyDataEntry();

    uint8_t m_program = 0;
    uint8_t m_polyphonicPressure[128] = {};
    uint8_t m_channelPressure = 0;
    uint16_t m_pitchBend = kBendCentre;
    int16_t m_pitchBendSensitivity = 2;
    int16_t m_fineTuneValue = 0;
    int16_t m_coarseTune = 0;
    double m_fineTune = 0.0;
    bool m_nrpnSelected = false;
    cMidiChannelDelegate* m_delegate = nullptr;
};
