// Compiled in place of JUCE 7.0.5's juce_audio_plugin_client/juce_audio_plugin_client_LV2.cpp,
// which only includes the LV2 client (LV2/juce_LV2_Client.cpp); the build stops on any other
// JUCE version.
//
// The client names a few of its parts from inside its own namespace, juce::lv2_client; a name
// declared here, in that namespace, is found before JUCE's own. Four are stood in for, and
// nothing else of the client changes:
// - MidiBuffer: the client fills a BlockMidiBuffer (events appended in one pass, storage sized at
//   instantiation) instead of inserting each event by a walk from the buffer's start. The client
//   casts each atom's 64-bit frame to int, where 2^31 and above wrap round (2^32 to frame 0, so
//   a late note-off would play first): the buffer reads the frame from the atom event itself.
// - lv2_shared::PatchSetHelper: a parameter the host sets by patch:Set while it plays goes to the
//   processor's lock-free take (takeHostValueOnAudioThread) instead of setValueNotifyingHost,
//   whose listener locks and listeners would run on the audio thread. Every other lv2_shared
//   name is JUCE's, through the namespace's using-directive.
//   A macro parameter (which the processor does not take so) is set here too, and the parameters
//   its expansion rewrites are reported to the host: the client would set it with every report
//   switched off while its listeners run.
// - FlaggedFloatCache: the parameters' record of what to report to the host skips the values the
//   processor tells its listeners of on behalf of the host, and the macro value the host is
//   setting, so the host is not sent its own value back.
// - AudioBuffer: the block buffer takes each block's length in the room made for the longest
//   block the host announced. JUCE's keeps its content and reallocates on the audio thread for
//   a block longer than the one before it, as a host that splits its cycles sends them.
// - ScopedLock: the run's hold on the processor's callback lock, a mutex the audio thread would
//   wait on. Only the process's end takes that lock elsewhere (suspending the live processors,
//   which must wait for a block in progress): the entry point counts the runs in progress and
//   the end waits for them (lv2/Lv2Entry.cpp), so a run takes the lock only once the end has come.
// The client's own settings for the JUCE headers, which it sets before its first include.
#define JUCE_CORE_INCLUDE_NATIVE_HEADERS 1
#define JUCE_CORE_INCLUDE_OBJC_HELPERS 1
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
// What the stand-ins derive from: the LV2 helpers as the client includes them, and the flag
// cache declared only (its header has no guard; the client includes it once, before its use).
#include <juce_audio_processors/format_types/juce_LV2Common.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "formats/BlockMidiBuffer.h"
#include "formats/clap/clap_properties.h"
#include "plugin/ProcessExit.h"

namespace juce
{
template <size_t requiredFlagBitsPerItem>
class FlaggedFloatCache;
}

namespace juce::lv2_client
{
class MidiBuffer : public q7r::BlockMidiBuffer
{
public:
    using q7r::BlockMidiBuffer::addEvent;

    // The client's one call: the bytes of a MIDI atom event, right after its header, with the
    // frame cast to int. The frame is read whole from the header instead and held in the
    // buffer's range; the block's arrange then clamps it into the block as the value it is.
    bool addEvent(const void* bytes, int maxBytes, int /*frameAsInt*/) noexcept
    {
        const auto* event = static_cast<const LV2_Atom_Event*>(bytes) - 1;
        return q7r::BlockMidiBuffer::addEvent(bytes, maxBytes,
                                              q7r::MidiBlockOrder::saturatedFrame(event->time.frames));
    }
};

// The client sets the block buffer to each block's length keeping its content without
// reallocating, which JUCE's buffer manages only for a block no longer than the one before it.
// The content needs no keeping: the client copies every input into the buffer before the
// processor runs and the processor writes every frame of every output. So a block within the
// room made at prepare is laid out in that room, and only a block beyond it allocates.
template <typename Type>
class AudioBuffer : public juce::AudioBuffer<Type>
{
public:
    void setSize(int channels, int samples, bool keepExistingContent = false, bool clearExtraSpace = false,
                 bool avoidReallocating = false)
    {
        juce::AudioBuffer<Type>::setSize(channels, samples, keepExistingContent && !avoidReallocating,
                                         clearExtraSpace, avoidReallocating);
    }
};

class ScopedLock
{
public:
    explicit ScopedLock(const juce::CriticalSection& lock) noexcept
        : section(processExit::isEnding() ? &lock : nullptr)
    {
        if (section != nullptr)
            section->enter();
    }
    ~ScopedLock()
    {
        if (section != nullptr)
            section->exit();
    }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

private:
    const juce::CriticalSection* section;
};

// The index of the parameter whose host value is being set, by thread.
inline clap_juce_extensions::thread_marks settingHostValueOf;

template <size_t requiredFlagBitsPerItem>
class FlaggedFloatCache : public juce::FlaggedFloatCache<requiredFlagBitsPerItem>
{
public:
    using juce::FlaggedFloatCache<requiredFlagBitsPerItem>::FlaggedFloatCache;

    void setValueAndBits(size_t index, float value, uint32_t bits)
    {
        if (clap_juce_extensions::clap_properties::telling_of_host_value_on_this_thread.of_this_thread()
                == clap_juce_extensions::thread_marks::none
            && static_cast<int>(index) != settingHostValueOf.of_this_thread())
            juce::FlaggedFloatCache<requiredFlagBitsPerItem>::setValueAndBits(index, value, bits);
    }
};

namespace lv2_shared
{
using namespace juce::lv2_shared;

class PatchSetHelper : public juce::lv2_shared::PatchSetHelper
{
public:
    // Built by the client's instance right after the processor, on the same thread.
    PatchSetHelper(LV2_URID_Map map, const char* pluginUri);

    template <typename Callback>
    void processPatchSet(const LV2_Atom_Event* event, Callback&& callback)
    {
        juce::lv2_shared::PatchSetHelper::processPatchSet(event, Taking<Callback>{ *this, callback });
    }

private:
    template <typename Callback>
    struct Taking
    {
        PatchSetHelper& helper;
        Callback& client;

        void setParameter(LV2_URID property, float value) const noexcept
        {
            if (!helper.take(property, value))
                client.setParameter(property, value);
        }
        void gesture(LV2_URID property, bool began) const noexcept { client.gesture(property, began); }
    };

    struct Target
    {
        LV2_URID urid = 0;
        int index = -1;
        juce::RangedAudioParameter* parameter = nullptr;
    };

    // Audio thread. True when the value needs nothing more: taken, set, the value the parameter
    // holds already, or not a number (which no parameter takes). False leaves it to the client.
    bool take(LV2_URID property, float plain) noexcept;

    clap_juce_extensions::clap_properties* processor = nullptr;
    // Sorted by URID.
    std::vector<Target> targets;
};
}
}

#include <juce_audio_plugin_client/LV2/juce_LV2_Client.cpp>

// Held by the entry's editor instantiation from before it opens JUCE's display connection: the host's
// thread becomes the message thread then, as JUCE's own instantiation makes it, and the plug-in's
// message thread (which runs while no editor is open) stops first. Left running, it would read
// JUCE's connection while the entry closes it to open another, and the two threads would deadlock
// on the connection's and the window system's locks, or free its memory twice.
std::shared_ptr<void> q7rHoldHostDrivenLoop()
{
#if JUCE_LINUX || JUCE_BSD
    return std::make_shared<juce::SharedResourcePointer<juce::HostDrivenEventLoop>>();
#else
    return {};
#endif
}

namespace juce::lv2_client::lv2_shared
{
PatchSetHelper::PatchSetHelper(LV2_URID_Map map, const char* pluginUri)
    : juce::lv2_shared::PatchSetHelper(map, pluginUri)
{
    // The client gives the helper no way to its processor, which it made just before on this
    // thread: the processor noted itself there as it was built (the entry point takes the note
    // once the instance is made). Without it every value goes the client's way.
    processor = clap_juce_extensions::clap_properties::made_on_this_thread;
    auto* audioProcessor = dynamic_cast<juce::AudioProcessor*>(processor);
    if (audioProcessor == nullptr)
    {
        processor = nullptr;
        return;
    }
    // The IRIs the client writes into the manifest and maps in its own parameter store.
    for (auto* parameter : audioProcessor->getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter))
        {
            const auto uri = String(pluginUri) + uriSeparator + ParameterStorage::getIri(*parameter);
            targets.push_back({ parser.map(uri.toRawUTF8()), parameter->getParameterIndex(), ranged });
        }
    std::sort(targets.begin(), targets.end(), [](const Target& a, const Target& b) { return a.urid < b.urid; });
}

bool PatchSetHelper::take(LV2_URID property, float plain) noexcept
{
    if (processor == nullptr)
        return false;
    const auto found = std::lower_bound(targets.begin(), targets.end(), property,
                                        [](const Target& target, LV2_URID urid) { return target.urid < urid; });
    if (found == targets.end() || found->urid != property)
        return false;
    if (!std::isfinite(plain))
        return true;
    processor->hostGivesValue(found->index);
    // As the client converts it: snapped to the parameter's steps and range.
    const float normalised = found->parameter->convertTo0to1(plain);
    if (normalised == found->parameter->getValue())
        return true;
    if (processor->takeHostValueOnAudioThread(found->index, normalised))
        return true;
    // A macro (or a value the processor can't take here): set as the client sets it, the
    // parameters its listeners rewrite reported and the host's own value not.
    const clap_juce_extensions::thread_marks::scope setting(settingHostValueOf, found->index);
    found->parameter->setValueNotifyingHost(normalised);
    return true;
}
}
