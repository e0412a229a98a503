#pragma once

#include <string>

class CMidiChannel;
class cAudioProcessorThread;
class cPrmSynthTuning;
class cRetireQueue;
class cSynthSharedObject;
class cSynthVoice;
class cXPreset;

// What an instrument and its pipe ask of the channel that owns them.
class cPluginContainer
{
public:
    virtual ~cPluginContainer() = default;

    // The channel's current preset, or null.
    virtual cXPreset* getProgram() = 0;
    // A voice from the pool, attached to this channel; never null.
    virtual cSynthVoice* newVoice() = 0;
    // The channel's controller state (the same object the channel gives its voices).
    virtual CMidiChannel* getMidiChannel() = 0;
    virtual cAudioProcessorThread* getAudioThread() = 0;
    // Master key shift plus the channel's coarse tune, in semitones.
    virtual int getKeyShift() = 0;
    // The synthesizer's entry of that name, created empty when absent (organ manuals); null
    // when there is no room for it.
    virtual cSynthSharedObject* getSharedObject(const std::string& name) = 0;
    virtual cPrmSynthTuning* getTuning() = 0;
    // Where the audio thread hands what it lets go of, to be deleted off it; null: delete at once.
    virtual cRetireQueue* getRetireQueue() { return nullptr; }
    // Stops at once every voice this channel started for the played key, whatever holds it.
    virtual void silenceKey(int /*key*/) {}
    // The pipe is handling the note of this key (as the channel received it) from now on, -1 when
    // it is done: the voices started meanwhile sound for that note (cSynthVoice::m_noteKey).
    virtual void setNoteInHand(int /*key*/) {}
    virtual int getNoteInHand() const { return -1; }
};
