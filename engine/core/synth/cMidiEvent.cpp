/*
 * Double dispatch: each event kind's dispatch calls the handler method for its own type, so a
 * handler gets the concrete event without casting. The text event points at the caller's string
 * and counts its terminating zero.
 */
#include "core/synth/cMidiEvent.h"

#include <cstring>

#include "core/synth/cMidiEventHandler.h"

void cMidiEventNoteOn::dispatch(cMidiEventHandler& handler) const { handler.onNoteOn(*this); }
void cMidiEventNoteOff::dispatch(cMidiEventHandler& handler) const { handler.onNoteOff(*this); }
void cMidiEventPolyphonicKeyPressure::dispatch(cMidiEventHandler& handler) const
{
    handler.onPolyphonicKeyPressure(*this);
}
void cMidiEventControlChange::dispatch(cMidiEventHandler& handler) const { handler.onControlChange(*this); }
void cMidiEventProgramChange::dispatch(cMidiEventHandler& handler) const { handler.onProgramChange(*this); }
void cMidiEventChannelPressure::dispatch(cMidiEventHandler& handler) const { handler.onChannelPressure(*this); }
void cMidiEventPitchBender::dispatch(cMidiEventHandler& handler) const { handler.onPitchBender(*this); }
void cMidiEventSysex::dispatch(cMidiEventHandler& handler) const { handler.onSysex(*this); }
void cMidiEventUserVar0::dispatch(cMidiEventHandler& handler) const { handler.onUserVar0(*this); }

// A null text gives a null pointer and length 0, while "ab" gives length 3.
cMidiEventUserVar0::cMidiEventUserVar0(const char* text)
    : cMidiEventVariableLength(reinterpret_cast<const uint8_t*>(text),
                               text != nullptr ? static_cast<int>(std::strlen(text)) + 1 : 0)
{
}
