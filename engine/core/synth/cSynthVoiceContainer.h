#pragma once

class CMidiChannel;
class cAudioProcessorThread;

// What a voice asks of the channel that attached it: where to post its job, the channel's
// controller state and the tunings (cents) it adds to its pitch.
class cSynthVoiceContainer
{
public:
    virtual ~cSynthVoiceContainer() = default;

    virtual cAudioProcessorThread* getAudioThread() = 0;
    virtual CMidiChannel* getMidiChannel() = 0;
    virtual double getMasterTune() = 0;
    // Master tune plus the key's temperament offset and the channel fine tune; any key number
    // may be asked for (keys arrive here after the key shift).
    virtual double getKeyTune(int key) = 0;
    virtual double getMasterKeyTune() = 0;
    // The voice is about to leave the pool's table for good (a steal): what the channel's
    // messages did since the last block reaches its voices now, so it winds down as it sounded.
    virtual void updateVoices() noexcept {}
};
