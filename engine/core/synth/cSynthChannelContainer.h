#pragma once

#include <string>
#include <vector>

class cAudioProcessorThread;
class cPluginStock;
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
    // A new key gets an empty entry; null only when the table has no room for it.
    virtual cSynthSharedObject* getSharedObject(const std::string& key) = 0;
    // Instruments built ahead for tone changes, or null (the channel then builds them).
    virtual cPluginStock* getPluginStock() { return nullptr; }
};
