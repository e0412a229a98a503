// Compiled in place of JUCE 7.0.5's juce_audio_plugin_client/juce_audio_plugin_client_LV2.cpp,
// which only includes the LV2 client (LV2/juce_LV2_Client.cpp); the build stops on any other
// JUCE version.
//
// The client keeps each run's MIDI in a member of type MidiBuffer, named from inside its own
// namespace: the name declared here, in that namespace, is found first, so the client fills a
// BlockMidiBuffer (events appended in one pass, storage sized at instantiation) instead of
// inserting each event by a walk from the buffer's start. Nothing else of the client changes.
// The client's own settings for the JUCE headers, which it sets before its first include.
#define JUCE_CORE_INCLUDE_NATIVE_HEADERS 1
#define JUCE_CORE_INCLUDE_OBJC_HELPERS 1
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_audio_plugin_client/juce_audio_plugin_client.h>

#include "formats/BlockMidiBuffer.h"

namespace juce::lv2_client
{
using MidiBuffer = q7r::BlockMidiBuffer;
}

#include <juce_audio_plugin_client/LV2/juce_LV2_Client.cpp>
