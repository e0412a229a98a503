#pragma once

// What a channel's controller state reports back to its owner: a new channel level (0 to 1)
// from the level NRPN, and a new channel fine tune from RPN 0/1.
class cMidiChannelDelegate
{
public:
    virtual ~cMidiChannelDelegate() = default;
    virtual void onChannelLevelChanged(float level) = 0;
    virtual void onChannelTuningChanged() = 0;
};
