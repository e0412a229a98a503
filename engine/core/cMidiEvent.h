/*
 * Defines the engine's MIDI event types. A common base declares one pure dispatch that every
 * concrete event overrides. Short channel events keep a fixed layout of 32-bit reserved, channel,
 * first and second words. Each offers generic first/second accessors plus named aliases for the
 * same two fields. Variable-length events instead hold a pointer and a length into bytes the
 * sender owns.
 */
#pragma once

#include <cstdint>

// Declared only, because events take the handler by reference and use none of its members here.
class cMidiEventHandler;

// One MIDI message inside the engine. Events are short-lived values: the sender builds one,
// hands it to a handler and drops it when the call returns; handlers keep no pointer to it.
class cMidiEvent
{
public:
    // Virtual, so an event destroyed through a base pointer runs its subclass destructor.
    virtual ~cMidiEvent() = default;
    // Pure: each concrete event defines how it reaches the handler. It is const, so the call
    // cannot change the event.
    virtual void dispatch(cMidiEventHandler& handler) const = 0;
};

// Short events carry the engine channel and one or two values; the reserved word is never read.

class cMidiEventNoteOn : public cMidiEvent
{
public:
    // Key and velocity fill the generic first and second fields, so getKey equals getFirstValue
    // and getVelocity equals getSecondValue.
    cMidiEventNoteOn(int channel, int key, int velocity) : m_channel(channel), m_first(key), m_second(velocity) {}
    void dispatch(cMidiEventHandler& handler) const override;

    int getChannel() const { return m_channel; }
    int getFirstValue() const { return m_first; }
    int getSecondValue() const { return m_second; }
    int getKey() const { return m_first; }
    int getVelocity() const { return m_second; }

private:
    // Every short event keeps this same field order: reserved, channel, first, second. The
    // constructors never set reserved, so it stays zero.
    int32_t m_reserved = 0;
    int32_t m_channel;
    int32_t m_first;
    int32_t m_second;
};

class cMidiEventNoteOff : public cMidiEvent
{
public:
    // Same layout and accessors as note-on, under its own type.
    cMidiEventNoteOff(int channel, int key, int velocity) : m_channel(channel), m_first(key), m_second(velocity) {}
    void dispatch(cMidiEventHandler& handler) const override;

    int getChannel() const { return m_channel; }
    int getFirstValue() const { return m_first; }
    int getSecondValue() const { return m_second; }
    int getKey() const { return m_first; }
    int getVelocity() const { return m_second; }

private:
    int32_t m_reserved = 0;
    int32_t m_channel;
    int32_t m_first;
    int32_t m_second;
};

class cMidiEventPolyphonicKeyPressure : public cMidiEvent
{
public:
    cMidiEventPolyphonicKeyPressure(int channel, int key, int pressure)
        : m_channel(channel), m_first(key), m_second(pressure) {}
    void dispatch(cMidiEventHandler& handler) const override;

    int getChannel() const { return m_channel; }
    int getFirstValue() const { return m_first; }
    int getSecondValue() const { return m_second; }
    int getKey() const { return m_first; }
    int getPressure() const { return m_second; }

private:
    int32_t m_reserved = 0;
    int32_t m_channel;
    int32_t m_first;
    int32_t m_second;
};

class cMidiEventControlChange : public cMidiEvent
{
public:
    cMidiEventControlChange(int channel, int controller, int value)
        : m_channel(channel), m_first(controller), m_second(value) {}
    void dispatch(cMidiEventHandler& handler) const override;

    int getChannel() const { return m_channel; }
    int getFirstValue() const { return m_first; }
    int getSecondValue() const { return m_second; }
    int getController() const { return m_first; }
    int getValue() const { return m_second; }

private:
    int32_t m_reserved = 0;
    int32_t m_channel;
    int32_t m_first;
    int32_t m_second;
};

class cMidiEventProgramChange : public cMidiEvent
{
public:
    // The second value defaults to zero and has no named getter; only the program carries meaning.
    cMidiEventProgramChange(int channel, int program, int unused = 0)
        : m_channel(channel), m_first(program), m_second(unused) {}
    void dispatch(cMidiEventHandler& handler) const override;

    int getChannel() const { return m_channel; }
    int getFirstValue() const { return m_first; }
    int getSecondValue() const { return m_second; }
    int getProgram() const { return m_first; }

private:
    int32_t m_reserved = 0;
    int32_t m_channel;
    int32_t m_first;
    int32_t m_second;
};

class cMidiEventChannelPressure : public cMidiEvent
{
public:
    // Pressure is the first value here, unlike the polyphonic event where it is the second.
    cMidiEventChannelPressure(int channel, int pressure, int unused = 0)
        : m_channel(channel), m_first(pressure), m_second(unused) {}
    void dispatch(cMidiEventHandler& handler) const override;

    int getChannel() const { return m_channel; }
    int getFirstValue() const { return m_first; }
    int getSecondValue() const { return m_second; }
    int getPressure() const { return m_first; }

private:
    int32_t m_reserved = 0;
    int32_t m_channel;
    int32_t m_first;
    int32_t m_second;
};

// Bend is signed around the centre: -8192 to 8191, 0 = wheel at rest.
class cMidiEventPitchBender : public cMidiEvent
{
public:
    // The bend is stored as given, with no range check, so keeping it within -8192 to 8191 is up
    // to the sender.
    cMidiEventPitchBender(int channel, int bend, int unused = 0) : m_channel(channel), m_first(bend), m_second(unused) {}
    void dispatch(cMidiEventHandler& handler) const override;

    int getChannel() const { return m_channel; }
    int getFirstValue() const { return m_first; }
    int getSecondValue() const { return m_second; }
    int getBend() const { return m_first; }

private:
    int32_t m_reserved = 0;
    int32_t m_channel;
    int32_t m_first;
    int32_t m_second;
};

// Events that point at bytes owned by the sender, valid during the call only.
class cMidiEventVariableLength : public cMidiEvent
{
public:
    // Stores the pointer, not the bytes, so the event is valid only while the sender's buffer is.
    cMidiEventVariableLength(const uint8_t* data, int length) : m_length(length), m_data(data) {}

    const uint8_t* getData() const { return m_data; }
    int getLength() const { return m_length; }

private:
    int32_t m_reserved = 0;
    // The length is a signed 32-bit count, and nothing here checks it against the data.
    int32_t m_length;
    const uint8_t* m_data;
};

// One complete system-exclusive message, F0 to F7; the length counts both.
class cMidiEventSysex : public cMidiEventVariableLength
{
public:
    // Adds only its own dispatch; data and length come from the base.
    cMidiEventSysex(const uint8_t* data, int length) : cMidiEventVariableLength(data, length) {}
    void dispatch(cMidiEventHandler& handler) const override;
};

// An engine command or reply text; the length counts the terminating zero byte.
class cMidiEventUserVar0 : public cMidiEventVariableLength
{
public:
    cMidiEventUserVar0(const uint8_t* data, int length) : cMidiEventVariableLength(data, length) {}
    explicit cMidiEventUserVar0(const char* text);
    void dispatch(cMidiEventHandler& handler) const override;

    // Reinterprets the bytes as a C string without looking at the length, so the text ends at the
    // zero byte that the length counts.
    const char* getText() const { return reinterpret_cast<const char*>(getData()); }
};
