#pragma once

class cExc;

// What the parser tree calls for each decoded message. Values arrive as they were on the wire,
// offset still added; the receiver removes the offset and clamps.
class cExcParserDelegate
{
public:
    virtual ~cExcParserDelegate() = default;
    virtual void onSystemParameterChange(int id, int value) = 0;
    virtual void onChannelParameterChange(int channel, int id, int value) = 0;
    virtual void onSystemParameterRequest(int id, int size) = 0;
    virtual void onChannelParameterRequest(int channel, int id, int size) = 0;
    virtual void onPatchParameterRequest(int channel, int id, int size) = 0;
    virtual void sendSysex(const cExc& message) = 0;
};
