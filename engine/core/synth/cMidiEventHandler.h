#pragma once

class cMidiEventNoteOn;
class cMidiEventNoteOff;
class cMidiEventPolyphonicKeyPressure;
class cMidiEventControlChange;
class cMidiEventProgramChange;
class cMidiEventChannelPressure;
class cMidiEventPitchBender;
class cMidiEventSysex;
class cMidiEventUserVar0;

// A receiver of MIDI events. Every operation is empty by default, so a receiver overrides
// only the kinds it cares about and silently ignores the rest.
class cMidiEventHandler
{
public:
    virtual ~cMidiEventHandler() = default;

    virtual void onNoteOn(const cMidiEventNoteOn&) {}
    virtual void onNoteOff(const cMidiEventNoteOff&) {}
    virtual void onPolyphonicKeyPressure(const cMidiEventPolyphonicKeyPressure&) {}
    virtual void onControlChange(const cMidiEventControlChange&) {}
    virtual void onProgramChange(const cMidiEventProgramChange&) {}
    virtual void onChannelPressure(const cMidiEventChannelPressure&) {}
    virtual void onPitchBender(const cMidiEventPitchBender&) {}
    virtual void onSysex(const cMidiEventSysex&) {}
    virtual void onUserVar0(const cMidiEventUserVar0&) {}
};
