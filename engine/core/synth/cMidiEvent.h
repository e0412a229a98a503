#pragma once

#include <cstdint>

class cMidiEventHandler;

// One MIDI message inside the engine. Events are short-lived values: the sender builds one,
// hands it to a handler and drops it when the call returns; handlers keep no pointer to it.
class cMidiEvent
{
public:
    virtual ~cMidiEvent() = default;
    virtual void dispatch(cMidiEventHandler& handler) const = 0;
};

// Short events carry the engine channel and one or two values; the reserved word is never read.
// Each kind keeps its own dispatch and names its values; this base only holds them.
class cMidiEventShort : public cMidiEvent
{
public:
    int getChannel() const { return m_channel; }
    int getFirstValue() const { return m_first; }
    int getSecondValue() const { return m_second; }

protected:
    cMidiEventShort(int channel, int first, int second) : m_channel(channel), m_first(first), m_second(second) {}

private:
    [[maybe_unused]] int32_t m_reserved = 0;
    int32_t m_channel;
    int32_t m_first;
    int32_t m_second;
};

class cMidiEventNoteOn : public cMidiEventShort
{
public:
    cMidiEventNoteOn(int channel, int key, int velocity) : cMidiEventShort(channel, key, velocity) {}
    void dispatch(cMidiEventHandler& handler) const override;

    int getKey() const { return getFirstValue(); }
    int getVelocity() const { return getSecondValue(); }
};

class cMidiEventNoteOff : public cMidiEventShort
{
public:
    cMidiEventNoteOff(int channel, int key, int velocity) : cMidiEventShort(channel, key, velocity) {}
    void dispatch(cMidiEventHandler& handler) const override;

    int getKey() const { return getFirstValue(); }
    int getVelocity() const { return getSecondValue(); }
};

class cMidiEventPolyphonicKeyPressure : public cMidiEventShort
{
public:
    cMidiEventPolyphonicKeyPressure(int channel, int key, int pressure) : cMidiEventShort(channel, key, pressure) {}
    void dispatch(cMidiEventHandler& handler) const override;

    int getKey() const { return getFirstValue(); }
    int getPressure() const { return getSecondValue(); }
};

class cMidiEventControlChange : public cMidiEventShort
{
public:
    cMidiEventControlChange(int channel, int controller, int value) : cMidiEventShort(channel, controller, value) {}
    void dispatch(cMidiEventHandler& handler) const override;

    int getController() const { return getFirstValue(); }
    int getValue() const { return getSecondValue(); }
};

class cMidiEventProgramChange : public cMidiEventShort
{
public:
    cMidiEventProgramChange(int channel, int program, int unused = 0) : cMidiEventShort(channel, program, unused) {}
    void dispatch(cMidiEventHandler& handler) const override;

    int getProgram() const { return getFirstValue(); }
};

class cMidiEventChannelPressure : public cMidiEventShort
{
public:
    cMidiEventChannelPressure(int channel, int pressure, int unused = 0) : cMidiEventShort(channel, pressure, unused) {}
    void dispatch(cMidiEventHandler& handler) const override;

    int getPressure() const { return getFirstValue(); }
};

// Bend is signed around the centre: -8192 to 8191, 0 = wheel at rest.
class cMidiEventPitchBender : public cMidiEventShort
{
public:
    cMidiEventPitchBender(int channel, int bend, int unused = 0) : cMidiEventShort(channel, bend, unused) {}
    void dispatch(cMidiEventHandler& handler) const override;

    int getBend() const { return getFirstValue(); }
};

// Events that point at bytes owned by the sender, valid during the call only.
class cMidiEventVariableLength : public cMidiEvent
{
public:
    cMidiEventVariableLength(const uint8_t* data, int length) : m_length(length), m_data(data) {}

    const uint8_t* getData() const { return m_data; }
    int getLength() const { return m_length; }

private:
    [[maybe_unused]] int32_t m_reserved = 0;
    int32_t m_length;
    const uint8_t* m_data;
};

// One complete system-exclusive message, F0 to F7; the length counts both.
class cMidiEventSysex : public cMidiEventVariableLength
{
public:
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

    const char* getText() const { return reinterpret_cast<const char*>(getData()); }
};
