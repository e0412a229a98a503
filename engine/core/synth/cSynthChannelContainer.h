#pragma once

#include <string>
#include <vector>

class cAudioProcessorThread;
class cPrmSynth;
class cPrmSynthTuning;
class cSynthSharedObject;
class cSynthVoiceFactory;
class cXfont;

// What a channel asks of its synthesizer.
class cSynthChannelContainer
{
public:
    virtual ~cSynthChannelContainer() = default;

    virtual cAudioProcessorThread* getAudioThread() = 0;
    // The loaded banks in the order they were added; a later bank overrides an earlier one.
    virtual const std::vector<cXfont*>& getFontList() const = 0;
    virtual cSynthVoiceFactory* getVoiceFactory() = 0;
    virtual cPrmSynthTuning* getTuning() = 0;
    virtual cPrmSynth* getPrmSynth() = 0;
    // Never null: a new key gets an empty entry.
    virtual cSynthSharedObject* getSharedObject(const std::string& key) = 0;
};
