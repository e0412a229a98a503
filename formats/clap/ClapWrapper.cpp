// CLAP wrapper around the JUCE audio processor made by createPluginFilter(): entry, factory,
// processing with note/MIDI/parameter events, and the audio-ports, note-ports, params, state
// and gui extensions.
//
// Parameter ids: a 32-bit FNV-1a hash of the parameter's string id (its index for parameters
// without one), so automation stays bound when parameters are added or reordered. The rare
// collision is resolved by probing to the next free id in parameter order.
//
// Threads: the host's main thread is JUCE's message thread. JUCE's file descriptors (message
// queue, X11 display) are served through the host's posix-fd-support, or through a timer
// where a host only offers timer-support; a host that offers neither is asked for a main-thread
// callback by a small ticker thread whenever one of those descriptors has something to read.

#include "formats/clap/ClapWrapper.h"

#include "formats/BlockMidiBuffer.h"
#include "formats/DisplayGiven.h"
#include "formats/FreedMemory.h"
#include "formats/SharedSounding.h"
#include "formats/TonesReady.h"
#include "formats/clap/ClapAbi.h"
#include "formats/clap/clap_properties.h"
#include "plugin/AudioThreadWake.h"
#include "plugin/Parameters.h"
#include "plugin/ProcessExit.h"
#include "plugin/TimerThreadStart.h"
#include "plugin/cUtf8.h"
#include "ui/EditorSize.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#if JUCE_LINUX || JUCE_BSD
#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace juce
{
// JUCE's own single-step dispatch of the Linux message queue (defined in juce_events).
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}

#ifndef Q7R_CLAP_VERSION
#define Q7R_CLAP_VERSION "1.0.0"
#endif

namespace
{
constexpr const char* kPluginId = "com.kestrano.q7r-electric-piano";
constexpr uint32_t kMaxChunkFrames = 8192;
constexpr int64_t kMaxStateBytes = 256 * 1024 * 1024;
constexpr size_t kMaxSysexBytes = 512;
constexpr uint32_t kTimerPeriodMs = 16;
constexpr int kMaxMessagesPerTimer = 256;

const char* const kFeatures[] = {CLAP_PLUGIN_FEATURE_INSTRUMENT, CLAP_PLUGIN_FEATURE_SYNTHESIZER,
                                 CLAP_PLUGIN_FEATURE_STEREO, nullptr};

const clap_plugin_descriptor_t kDescriptor = {
    CLAP_VERSION_INIT, kPluginId, "Q7R Electric Piano", "Kestrano", "", "", "", Q7R_CLAP_VERSION,
    "Sample-based electric piano", kFeatures};

std::atomic<int> g_entryInitCount{0};


void copyString(char* dest, size_t capacity, const char* src) noexcept
{
    if (dest == nullptr || capacity == 0)
        return;
    std::strncpy(dest, src != nullptr ? src : "", capacity - 1);
    dest[capacity - 1] = '\0';
}

uint32_t hashParameterId(const juce::String& id) noexcept
{
    uint32_t h = 2166136261u;
    for (auto* p = id.toRawUTF8(); *p != 0; ++p)
    {
        h ^= static_cast<uint8_t>(*p);
        h *= 16777619u;
    }
    return h;
}

template <typename T>
const T* hostExtension(const clap_host_t* host, const char* id) noexcept
{
    if (host == nullptr || host->get_extension == nullptr)
        return nullptr;
    return static_cast<const T*>(host->get_extension(host, id));
}

class ClapPlugin;

// Marks the calling thread for a scope. Thread ids rather than thread_local flags: the module
// carries no thread-local storage, which some tools cannot follow once a host unloads it.
class ThreadMark
{
public:
    explicit ThreadMark(std::atomic<std::thread::id>& mark) noexcept : m_mark(mark)
    {
        m_mark.store(std::this_thread::get_id());
    }
    ~ThreadMark() { m_mark.store(std::thread::id()); }
    static bool isCurrent(const std::atomic<std::thread::id>& mark) noexcept
    {
        return mark.load() == std::this_thread::get_id();
    }

private:
    std::atomic<std::thread::id>& m_mark;
};

#if JUCE_LINUX || JUCE_BSD
// Serves JUCE's file descriptors through exactly one live instance's host at a time; every
// instance shares one JUCE message loop, so registering the descriptors twice would make two
// hosts' callbacks race for the same data.
class HostEventLoop final : private juce::LinuxEventLoopInternal::Listener
{
public:
    static void add(ClapPlugin* plugin);
    static void remove(ClapPlugin* plugin);
    static bool isServed() noexcept { return s_instance != nullptr && s_instance->m_owner != nullptr; }
    static void onFd(ClapPlugin* plugin, int fd) noexcept;
    static void onTimer(ClapPlugin* plugin, clap_id timerId) noexcept;
    static void onMainThread(ClapPlugin* plugin) noexcept;
    // On a host's timer, its period follows the pace of the processors' shared tick: a silent
    // process rests the host's thread too. Main thread.
    static void followTickPace() noexcept;
    // The process ends with instances alive (their host neither destroyed them nor deinitialised
    // the module): the ticker stops, so it asks nothing more of a host that is going.
    static void stopAtProcessEnd() noexcept;

private:
    HostEventLoop() { juce::LinuxEventLoopInternal::registerLinuxEventLoopListener(*this); }
    ~HostEventLoop() override
    {
        release();
        juce::LinuxEventLoopInternal::deregisterLinuxEventLoopListener(*this);
    }

    enum class Mode
    {
        fds,
        timer,
        callbacks
    };

    void fdCallbacksChanged() override;
    void attach();
    void release() noexcept;
    static void dispatchPending() noexcept;
    void startTicker(const clap_host_t* host);
    void stopTicker() noexcept;
    void wakeTicker() noexcept;
    bool waitForWork(std::vector<pollfd>& waiting) noexcept;

    static inline HostEventLoop* s_instance = nullptr;
    std::vector<ClapPlugin*> m_members;
    ClapPlugin* m_owner = nullptr;
    Mode m_mode = Mode::fds;
    std::vector<int> m_fds;
    clap_id m_timer = CLAP_INVALID_ID;
    uint32_t m_timerPeriodMs = 0;

    std::thread m_ticker;
    std::mutex m_tickerLock;
    std::condition_variable m_tickerWake;
    bool m_tickerStop = false;
    // Set by the host's callback once it has dispatched; the ticker then waits for new work.
    bool m_tickerServed = false;
    // Wakes the ticker from its wait on JUCE's descriptors (a stop, a changed set).
    int m_tickerPipe[2] = {-1, -1};
};
#endif

class ClapPlugin final : private juce::AudioProcessorListener, private juce::ComponentListener
{
public:
    explicit ClapPlugin(const clap_host_t* host) : m_host(host)
    {
        for (auto& keys : m_noteIds)
            std::fill(std::begin(keys), std::end(keys), -1);
        m_plugin.desc = &kDescriptor;
        m_plugin.plugin_data = this;
        m_plugin.init = [](const clap_plugin_t* p) { return self(p) != nullptr && self(p)->init(); };
        m_plugin.destroy = [](const clap_plugin_t* p) {
            if (auto* s = self(p))
            {
                s->destroy();
                q7r::giveFreedMemoryBack();
            }
        };
        m_plugin.activate = [](const clap_plugin_t* p, double sr, uint32_t minFrames, uint32_t maxFrames) {
            return self(p) != nullptr && self(p)->activate(sr, minFrames, maxFrames);
        };
        m_plugin.deactivate = [](const clap_plugin_t* p) {
            if (auto* s = self(p))
                s->deactivate();
        };
        m_plugin.start_processing = [](const clap_plugin_t* p) { return self(p) != nullptr && self(p)->m_active; };
        m_plugin.stop_processing = [](const clap_plugin_t*) {};
        m_plugin.reset = [](const clap_plugin_t* p) {
            if (auto* s = self(p); s != nullptr && s->m_processor != nullptr)
            {
                s->m_processor->reset();
                // Every voice stopped: the host hears so at the start of its next process.
                s->m_endOpenNotes = true;
            }
        };
        m_plugin.process = [](const clap_plugin_t* p, const clap_process_t* process) {
            auto* s = self(p);
            return s != nullptr ? s->process(process) : clap_process_status(CLAP_PROCESS_ERROR);
        };
        m_plugin.get_extension = [](const clap_plugin_t* p, const char* id) {
            auto* s = self(p);
            return s != nullptr ? s->getExtension(id) : nullptr;
        };
        m_plugin.on_main_thread = [](const clap_plugin_t* p) {
            if (auto* s = self(p))
                s->onMainThread();
        };
    }

    const clap_plugin_t* clapPlugin() const noexcept { return &m_plugin; }
    const clap_host_t* host() const noexcept { return m_host; }
    const clap_host_posix_fd_support_t* hostFdSupport() const noexcept { return m_hostFd; }
    const clap_host_timer_support_t* hostTimerSupport() const noexcept { return m_hostTimer; }

private:
    struct Param
    {
        juce::AudioProcessorParameter* param = nullptr;
        juce::RangedAudioParameter* ranged = nullptr;
        clap_id id = CLAP_INVALID_ID;
        double minValue = 0.0;
        double maxValue = 1.0;
        bool stepped = false;
        std::atomic<bool> dirty{false};
        std::atomic<float> valueForHost{0.0f};
        std::atomic<uint32_t> gestures{0};
    };
    enum : uint32_t
    {
        kGestureBegin = 1,
        kGestureEnd = 2
    };

    static ClapPlugin* self(const clap_plugin_t* p) noexcept
    {
        return p != nullptr ? static_cast<ClapPlugin*>(p->plugin_data) : nullptr;
    }

    // ---- lifetime -------------------------------------------------------------------------
    bool init()
    {
        if (m_processor != nullptr)
            return true;
        try
        {
            timerThreadStart::leaveUnstarted();
            m_juce = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
            auto* mm = juce::MessageManager::getInstance();
            if (!mm->isThisTheMessageThread())
                mm->setCurrentThreadAsMessageThread();

            // JUCE has no CLAP wrapper type: the processor sees "undefined" plus the CLAP flag.
            juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Undefined;
            clap_juce_extensions::clap_properties::building_clap = true;
            m_processor.reset(createPluginFilter());
            clap_juce_extensions::clap_properties::building_clap = false;
            if (m_processor == nullptr)
            {
                juce::Logger::writeToLog("q7r_clap: the processor could not be created");
                m_juce.reset();
                return false;
            }
            m_properties = dynamic_cast<clap_juce_extensions::clap_properties*>(m_processor.get());
            if (m_properties != nullptr)
                m_properties->is_clap = true;

            setStereoOutputLayout();
            buildParameterTable();

            m_hostParams = hostExtension<clap_host_params_t>(m_host, CLAP_EXT_PARAMS);
            m_hostState = hostExtension<clap_host_state_t>(m_host, CLAP_EXT_STATE);
            m_hostGui = hostExtension<clap_host_gui_t>(m_host, CLAP_EXT_GUI);
            m_hostFd = hostExtension<clap_host_posix_fd_support_t>(m_host, CLAP_EXT_POSIX_FD_SUPPORT);
            m_hostTimer = hostExtension<clap_host_timer_support_t>(m_host, CLAP_EXT_TIMER_SUPPORT);

            m_processor->addListener(this);
#if JUCE_LINUX || JUCE_BSD
            HostEventLoop::add(this);
#endif
            return true;
        }
        catch (...)
        {
            clap_juce_extensions::clap_properties::building_clap = false;
            juce::Logger::writeToLog("q7r_clap: initialisation failed");
            m_params.clear();
            m_properties = nullptr;
            m_processor.reset();
            m_juce.reset();
            return false;
        }
    }

    void destroy()
    {
        if (m_processor != nullptr)
        {
            guiDestroy();
            deactivate();
            m_processor->removeListener(this);
#if JUCE_LINUX || JUCE_BSD
            HostEventLoop::remove(this);
#endif
            m_properties = nullptr;
            m_processor.reset();
        }
        m_juce.reset();
        delete this;
    }

    void setStereoOutputLayout()
    {
        auto layout = m_processor->getBusesLayout();
        for (auto& in : layout.inputBuses)
            in = juce::AudioChannelSet::disabled();
        for (int i = 0; i < layout.outputBuses.size(); ++i)
            layout.outputBuses.getReference(i) =
                i == 0 ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::disabled();
        if (!m_processor->setBusesLayout(layout))
            juce::Logger::writeToLog("q7r_clap: the processor refused a stereo output layout");
    }

    void buildParameterTable()
    {
        const auto& params = m_processor->getParameters();
        m_params.clear();
        m_params.reserve(static_cast<size_t>(params.size()));
        m_idToIndex.clear();
        for (int i = 0; i < params.size(); ++i)
        {
            auto entry = std::make_unique<Param>();
            entry->param = params[i];
            entry->ranged = dynamic_cast<juce::RangedAudioParameter*>(entry->param);
            auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*>(entry->param);
            clap_id id = hashParameterId(withId != nullptr ? withId->paramID : juce::String(i));
            while (id == CLAP_INVALID_ID || findIndex(id) >= 0)
                ++id;
            entry->id = id;
            if (entry->ranged != nullptr)
            {
                const auto& range = entry->ranged->getNormalisableRange();
                entry->minValue = range.start;
                entry->maxValue = range.end;
                // Steps of exactly one between whole ends: every plain value is an integer.
                entry->stepped = range.interval == 1.0f && std::floor(range.start) == range.start &&
                                 std::floor(range.end) == range.end;
            }
            else
            {
                entry->stepped = entry->param->isBoolean();
            }
            entry->valueForHost = entry->param->getValue();
            m_idToIndex.insert(std::lower_bound(m_idToIndex.begin(), m_idToIndex.end(), std::make_pair(id, 0u)),
                               std::make_pair(id, static_cast<uint32_t>(i)));
            m_params.push_back(std::move(entry));
        }
    }

    int findIndex(clap_id id) const noexcept
    {
        auto it = std::lower_bound(m_idToIndex.begin(), m_idToIndex.end(), std::make_pair(id, 0u));
        return it != m_idToIndex.end() && it->first == id ? static_cast<int>(it->second) : -1;
    }

    Param* findParam(clap_id id) const noexcept
    {
        const int index = findIndex(id);
        return index >= 0 ? m_params[static_cast<size_t>(index)].get() : nullptr;
    }

    // ---- activation and processing --------------------------------------------------------
    bool activate(double sampleRate, uint32_t minFrames, uint32_t maxFrames)
    {
        if (m_processor == nullptr || !(sampleRate > 0.0) || !std::isfinite(sampleRate) || maxFrames == 0)
            return false;
        juce::ignoreUnused(minFrames);
        deactivate();
        try
        {
            m_maxChunk = std::min(maxFrames, kMaxChunkFrames);
            const int channels = std::max({2, m_processor->getTotalNumInputChannels(),
                                           m_processor->getTotalNumOutputChannels()});
            m_scratch.setSize(channels, static_cast<int>(m_maxChunk), false, true, false);
            m_midi.ensureSize(0);
            m_midiPart.ensureSize(0);
            m_midiOrder.reserve();
            m_processor->setNonRealtime(m_offline);
            m_processor->setRateAndBufferSizeDetails(sampleRate, static_cast<int>(m_maxChunk));
            // A new rate makes the engine anew: the tones' readiness is not asked meanwhile.
            const std::lock_guard<std::mutex> lock(m_engineChange);
            m_processor->prepareToPlay(sampleRate, static_cast<int>(m_maxChunk));
        }
        catch (...)
        {
            return false;
        }
        m_active = true;
        return true;
    }

    void deactivate()
    {
        if (!m_active)
            return;
        m_active = false;
        // Every key and voice stops; the voices the host opened end at the start of its next
        // process, before a note it starts again on their keys.
        const std::lock_guard<std::mutex> lock(m_engineChange);
        m_processor->releaseResources();
        m_endOpenNotes = true;
    }

    clap_process_status process(const clap_process_t* process) noexcept
    {
        if (process == nullptr || !m_active)
            return CLAP_PROCESS_ERROR;
        juce::ScopedNoDenormals noDenormals;
        const ThreadMark inProcess(m_processThread);

        const auto* in = process->in_events;
        const uint32_t eventCount = in != nullptr && in->size != nullptr && in->get != nullptr ? in->size(in) : 0;
        const uint32_t frames = process->frames_count;

        if (m_endOpenNotes)
            endOpenNotes(process->out_events);

        uint32_t ev = 0;
        uint32_t done = 0;
        if (frames == 0)
        {
            // A call of no frames renders nothing but plays its events: its notes start or end now.
            m_midi.clear();
            for (; ev < eventCount; ++ev)
                handleEvent(in->get(in, ev), 0, true);
            renderChunk(process, 0, 0);
        }
        while (done < frames)
        {
            const uint32_t n = std::min(frames - done, m_maxChunk);
            const bool lastChunk = done + n >= frames;
            m_midi.clear();
            for (; ev < eventCount; ++ev)
            {
                const auto* header = in->get(in, ev);
                if (header == nullptr)
                    continue;
                if (!lastChunk && header->time >= done + n)
                    break;
                const uint32_t offset = header->time <= done ? 0 : std::min(header->time - done, n - 1);
                handleEvent(header, static_cast<int>(offset), true);
            }
            renderChunk(process, done, n);
            done += n;
        }

        emitOutgoing(process->out_events);
        endSilentNotes(process->out_events, frames);
        return CLAP_PROCESS_CONTINUE;
    }

    // ---- the host's voices ------------------------------------------------------------------
    // A note-on opens a voice for the host (its port, channel, key and note id, -1 included);
    // the voice ends with a note-end in the block whose render let the last of the note's sound
    // go: its key up and no voice it started still sounding, whatever ended it (a release, a
    // choke, the pedal going up, All Notes Off, All Sound Off). The processor plays one set of
    // keys for every channel, so two voices on one key (struck again while the first rings, or
    // on two channels) end together, when that key falls silent.
    void openNote(int16_t port, int16_t channel, int16_t key, int32_t noteId) noexcept
    {
        OpenKey& open = m_openKeys[channel][key];
        for (int i = 0; i < open.count; ++i)
            if (open.voices[i].noteId == noteId && open.voices[i].port == port)
                return;
        if (open.count < kVoicesPerKey)
        {
            open.voices[open.count++] = {noteId, port};
            ++m_openCount;
            return;
        }
        // More voices on one key of a channel than its room (a key struck again and again under
        // the pedal) wait in a room all keys share.
        if (m_moreCount < kMoreRoom)
        {
            m_more[m_moreCount++] = {noteId, port, channel, key};
            return;
        }
        // Beyond that the oldest of the key, released longest ago, is told ended now rather
        // than never.
        if (m_forcedCount < kForcedRoom)
            m_forced[m_forcedCount++] = {open.voices[0].noteId, open.voices[0].port, channel, key};
        std::copy(open.voices + 1, open.voices + kVoicesPerKey, open.voices);
        open.voices[kVoicesPerKey - 1] = {noteId, port};
    }

    static bool pushNoteEnd(const clap_output_events_t* out, uint32_t time, int32_t noteId, int16_t port,
                            int16_t channel, int16_t key) noexcept
    {
        clap_event_note_t ev{};
        ev.header.size = sizeof(ev);
        ev.header.time = time;
        ev.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
        ev.header.type = CLAP_EVENT_NOTE_END;
        ev.note_id = noteId;
        ev.port_index = port;
        ev.channel = channel;
        ev.key = key;
        ev.velocity = 0.0;
        return out->try_push(out, &ev.header);
    }

    void endSilentNotes(const clap_output_events_t* out, uint32_t frames) noexcept
    {
        if ((m_openCount == 0 && m_moreCount == 0 && m_forcedCount == 0) || m_properties == nullptr
            || out == nullptr || out->try_push == nullptr)
            return;
        uint64_t sounding[2] = {};
        if (!m_properties->soundingKeysOnAudioThread(sounding))
            return;
        endVoicesOfSilentKeys(out, frames > 0 ? frames - 1 : 0, sounding);
    }

    // Every voice the host opened ends now, at the block's first frame, whatever its key plays:
    // the processor stopped them all (a reset, or a deactivation since the last process).
    void endOpenNotes(const clap_output_events_t* out) noexcept
    {
        m_endOpenNotes = false;
        if (out == nullptr || out->try_push == nullptr)
            return;
        const uint64_t noneSounding[2] = {};
        endVoicesOfSilentKeys(out, 0, noneSounding);
    }

    // Note-ends at `time` for the voices forced out and those of the keys `sounding` leaves out;
    // one the host's full list refuses stays open and ends in a later block.
    void endVoicesOfSilentKeys(const clap_output_events_t* out, uint32_t time, const uint64_t (&sounding)[2]) noexcept
    {
        int forcedKept = 0;
        for (int i = 0; i < m_forcedCount; ++i)
        {
            const VoiceOfKey& f = m_forced[i];
            if (!pushNoteEnd(out, time, f.noteId, f.port, f.channel, f.key))
                m_forced[forcedKept++] = f;
        }
        m_forcedCount = forcedKept;
        int moreKept = 0;
        for (int i = 0; i < m_moreCount; ++i)
        {
            const VoiceOfKey& v = m_more[i];
            if (((sounding[v.key >> 6] >> (v.key & 63)) & 1u) != 0
                || !pushNoteEnd(out, time, v.noteId, v.port, v.channel, v.key))
                m_more[moreKept++] = v;
        }
        m_moreCount = moreKept;
        for (int16_t key = 0; key < 128 && m_openCount > 0; ++key)
        {
            if (((sounding[key >> 6] >> (key & 63)) & 1u) != 0)
                continue;
            for (int16_t channel = 0; channel < 16; ++channel)
            {
                OpenKey& open = m_openKeys[channel][key];
                int kept = 0;
                for (int i = 0; i < open.count; ++i)
                {
                    // A host whose list is full hears of it in a later block.
                    if (!pushNoteEnd(out, time, open.voices[i].noteId, open.voices[i].port, channel, key))
                        open.voices[kept++] = open.voices[i];
                }
                m_openCount -= open.count - kept;
                open.count = static_cast<uint8_t>(kept);
            }
        }
    }

    void renderChunk(const clap_process_t* process, uint32_t start, uint32_t frames) noexcept
    {
        const int channels = m_scratch.getNumChannels();
        juce::AudioBuffer<float> buffer(m_scratch.getArrayOfWritePointers(), channels, static_cast<int>(frames));
        buffer.clear();
        // A processor reads the events in time order, whatever order the host listed them in.
        m_midiOrder.arrange(m_midi, static_cast<int>(frames));
        {
            const juce::ScopedLock lock(m_processor->getCallbackLock());
            if (!m_processor->isSuspended())
            {
                if (m_chokeCount == 0)
                    m_processor->processBlock(buffer, m_midi);
                else
                    playAroundChokes(static_cast<int>(frames));
            }
            m_chokeCount = 0;
        }

        if (process->audio_outputs == nullptr || process->audio_outputs_count == 0)
            return;
        const int produced = std::max(1, m_processor->getTotalNumOutputChannels());
        for (uint32_t port = 0; port < process->audio_outputs_count; ++port)
        {
            auto& out = process->audio_outputs[port];
            out.constant_mask = 0;
            if (out.data32 == nullptr)
                continue;
            for (uint32_t ch = 0; ch < out.channel_count; ++ch)
            {
                float* dest = out.data32[ch];
                if (dest == nullptr)
                    continue;
                if (port == 0 && static_cast<int>(ch) < std::min(produced, channels))
                    std::memcpy(dest + start, buffer.getReadPointer(static_cast<int>(ch)), frames * sizeof(float));
                else
                    std::memset(dest + start, 0, frames * sizeof(float));
            }
        }
    }

    void addMidi(const uint8_t* bytes, int size, int offset) noexcept { m_midi.addEvent(bytes, size, offset); }

    // The chunk's MIDI in parts split at its chokes, which MIDI cannot carry: the events before a
    // choke play in the frames before it (those at its own frame just before it), the choke stops
    // its key, and the next part goes on from its frame.
    void playAroundChokes(int frames) noexcept
    {
        int from = 0;
        int index = 0;
        auto next = m_midi.cbegin();
        for (int c = 0; c <= m_chokeCount; ++c)
        {
            const bool last = c == m_chokeCount;
            const int to = last ? frames : std::clamp(m_chokes[c].offset, from, frames);
            const int events = last ? m_midi.getNumEvents() : m_chokes[c].events;
            m_midiPart.clear();
            for (; index < events && next != m_midi.cend() && (*next).samplePosition < to && to > from; ++index, ++next)
            {
                const juce::MidiMessageMetadata event = *next;
                m_midiPart.addEvent(event.data, event.numBytes, std::max(0, event.samplePosition - from));
            }
            if (to > from)
            {
                juce::AudioBuffer<float> part(m_scratch.getArrayOfWritePointers(), m_scratch.getNumChannels(), from,
                                              to - from);
                m_processor->processBlock(part, m_midiPart);
                from = to;
            }
            for (; index < events && next != m_midi.cend(); ++index, ++next)
            {
                const juce::MidiMessageMetadata event = *next;
                if (event.numBytes <= 3 && event.data[0] >= 0x80 && event.data[0] < 0xf0)
                    m_properties->playMidiOnAudioThread(event.data, event.numBytes);
            }
            if (!last)
                m_properties->chokeKeyOnAudioThread(m_chokes[c].channel + 1, m_chokes[c].key);
        }
    }

    static int midiChannelsOf(int16_t channel, int& first) noexcept
    {
        if (channel < 0)
        {
            first = 0;
            return 16;
        }
        first = channel;
        return channel < 16 ? 1 : 0;
    }

    void handleNote(const clap_event_note_t& note, uint16_t type, int offset) noexcept
    {
        if (note.port_index > 0)
            return;
        int first = 0;
        const int count = midiChannelsOf(note.channel, first);
        if (type == CLAP_EVENT_NOTE_ON)
        {
            if (note.key < 0 || note.key > 127 || note.channel < 0 || note.channel > 15)
                return;
            const double v = std::isfinite(note.velocity) ? note.velocity : 0.0;
            const auto velocity = static_cast<uint8_t>(std::clamp(static_cast<int>(std::lround(v * 127.0)), 1, 127));
            const uint8_t bytes[3] = {static_cast<uint8_t>(0x90 | note.channel), static_cast<uint8_t>(note.key),
                                      velocity};
            addMidi(bytes, 3, offset);
            nameNote(note.channel, note.key, note.note_id);
            openNote(note.port_index, note.channel, note.key, note.note_id);
            return;
        }
        if (note.key > 127)
            return;
        const double v = type == CLAP_EVENT_NOTE_OFF && std::isfinite(note.velocity) ? note.velocity : 0.0;
        const auto velocity = static_cast<uint8_t>(std::clamp(static_cast<int>(std::lround(v * 127.0)), 0, 127));
        // A note id the host opened names that note alone, whatever the port's channel and key
        // say: the note of another channel's key that has no id sounds on.
        if (note.note_id >= 0)
            for (int ch = 0; ch < 16; ++ch)
                for (int key = 0; key < 128; ++key)
                    if (m_noteIds[ch][key] == note.note_id)
                    {
                        endKey(type, ch, key, velocity, offset);
                        return;
                    }
        for (int ch = first; ch < first + count; ++ch)
        {
            if (note.key < 0 && note.note_id < 0)
            {
                // Every key: all notes off for a release, all sound off for a choke.
                const uint8_t controller = type == CLAP_EVENT_NOTE_CHOKE ? 120 : 123;
                const uint8_t bytes[3] = {static_cast<uint8_t>(0xB0 | ch), controller, 0};
                addMidi(bytes, 3, offset);
                continue;
            }
            // A wildcard key with an id no note has means no note; a key with one, that key
            // while it plays a note the host gave no id.
            if (note.key < 0)
                continue;
            if (note.note_id < 0 || m_noteIds[ch][note.key] < 0)
                endKey(type, ch, note.key, velocity, offset);
        }
    }

    // The key's note ends: let go for a release, stopped at once for a choke.
    void endKey(uint16_t type, int ch, int key, uint8_t velocity, int offset) noexcept
    {
        if (type == CLAP_EVENT_NOTE_CHOKE)
        {
            chokeAt(ch, key, offset);
            m_noteIds[ch][key] = -1;
            return;
        }
        const uint8_t bytes[3] = {static_cast<uint8_t>(0x80 | ch), static_cast<uint8_t>(key), velocity};
        addMidi(bytes, 3, offset);
    }

    // The host's id for the note now struck on the key (-1: none); an id names one note.
    void nameNote(int channel, int key, int32_t noteId) noexcept
    {
        if (noteId >= 0)
            for (auto& keys : m_noteIds)
                for (int32_t& id : keys)
                    if (id == noteId)
                        id = -1;
        m_noteIds[channel][key] = noteId < 0 ? -1 : noteId;
    }

    void chokeAt(int channel, int key, int offset) noexcept
    {
        if (m_chokeCount >= kChokeRoom || m_properties == nullptr || !m_properties->takes_chokes)
        {
            // More chokes in one chunk than the room, or a processor that takes MIDI alone: the
            // key at least goes up.
            const uint8_t bytes[3] = {static_cast<uint8_t>(0x80 | channel), static_cast<uint8_t>(key), 0};
            addMidi(bytes, 3, offset);
            return;
        }
        m_chokes[m_chokeCount++] = {offset, m_midi.getNumEvents(), channel, key};
    }

    void handleEvent(const clap_event_header_t* header, int offset, bool withNotes) noexcept
    {
        if (header == nullptr || header->space_id != CLAP_CORE_EVENT_SPACE_ID)
            return;
        switch (header->type)
        {
        case CLAP_EVENT_NOTE_ON:
        case CLAP_EVENT_NOTE_OFF:
        case CLAP_EVENT_NOTE_CHOKE:
            if (withNotes && header->size >= sizeof(clap_event_note_t))
                handleNote(*reinterpret_cast<const clap_event_note_t*>(header), header->type, offset);
            break;
        case CLAP_EVENT_PARAM_VALUE:
            if (header->size >= sizeof(clap_event_param_value_t))
            {
                const auto& pv = *reinterpret_cast<const clap_event_param_value_t*>(header);
                setFromHost(pv.param_id, pv.value);
            }
            break;
        case CLAP_EVENT_MIDI:
            if (withNotes && header->size >= sizeof(clap_event_midi_t))
            {
                const auto& m = *reinterpret_cast<const clap_event_midi_t*>(header);
                // Channel and real-time messages only; a system-exclusive start cannot fit here.
                if (m.port_index == 0 && (m.data[0] & 0x80) != 0 && (m.data[0] < 0xF0 || m.data[0] >= 0xF8))
                {
                    const int len = juce::MidiMessage::getMessageLengthFromFirstByte(m.data[0]);
                    if (len >= 1 && len <= 3)
                        addMidi(m.data, len, offset);
                    if ((m.data[0] & 0xF0) == 0x90 && m.data[1] < 128)
                        nameNote(m.data[0] & 0x0F, m.data[1], -1);
                    if ((m.data[0] & 0xF0) == 0x90 && m.data[1] < 128 && m.data[2] > 0 && m.data[2] < 128)
                        openNote(static_cast<int16_t>(m.port_index), static_cast<int16_t>(m.data[0] & 0x0F),
                                 static_cast<int16_t>(m.data[1]), -1);
                }
            }
            break;
        case CLAP_EVENT_MIDI_SYSEX:
            if (withNotes && header->size >= sizeof(clap_event_midi_sysex_t))
            {
                const auto& s = *reinterpret_cast<const clap_event_midi_sysex_t*>(header);
                if (s.port_index == 0 && s.buffer != nullptr && s.size >= 2 && s.size <= kMaxSysexBytes &&
                    s.buffer[0] == 0xF0)
                    addMidi(s.buffer, static_cast<int>(s.size), offset);
            }
            break;
        default:
            break;
        }
    }

    // ---- parameters -------------------------------------------------------------------------
    double toPlain(const Param& p, float normalised) const noexcept
    {
        return p.ranged != nullptr ? static_cast<double>(p.ranged->convertFrom0to1(normalised))
                                   : static_cast<double>(normalised);
    }

    float toNormalised(const Param& p, double plain) const noexcept
    {
        const double clamped = std::clamp(plain, p.minValue, p.maxValue);
        return p.ranged != nullptr ? p.ranged->convertTo0to1(static_cast<float>(clamped))
                                   : static_cast<float>(clamped);
    }

    void setFromHost(clap_id id, double plain) noexcept
    {
        auto* p = findParam(id);
        if (p == nullptr || !std::isfinite(plain))
            return;
        const float normalised = toNormalised(*p, plain);
        if (m_properties != nullptr)
            m_properties->hostGivesValue(p->param->getParameterIndex());
        if (ThreadMark::isCurrent(m_processThread) && m_properties != nullptr
            && m_properties->takeHostValueOnAudioThread(p->param->getParameterIndex(), normalised))
            return;
        // The parameters a macro's listeners rewrite on the way are reported; the host's own value is not.
        const ThreadMark fromHost(m_hostSetterThread);
        m_hostSetIndex.store(p->param->getParameterIndex());
        p->param->setValueNotifyingHost(normalised);
        m_hostSetIndex.store(-1);
    }

    void emitOutgoing(const clap_output_events_t* out) noexcept
    {
        if (out == nullptr || out->try_push == nullptr || !m_outgoingPending.exchange(false))
            return;
        for (auto& p : m_params)
        {
            const uint32_t gestures = p->gestures.exchange(0);
            const bool dirty = p->dirty.exchange(false);
            if ((gestures & kGestureBegin) != 0)
                pushGesture(out, CLAP_EVENT_PARAM_GESTURE_BEGIN, p->id);
            if (dirty)
            {
                clap_event_param_value_t ev{};
                ev.header.size = sizeof(ev);
                ev.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
                ev.header.type = CLAP_EVENT_PARAM_VALUE;
                ev.param_id = p->id;
                ev.note_id = -1;
                ev.port_index = -1;
                ev.channel = -1;
                ev.key = -1;
                ev.value = toPlain(*p, p->valueForHost.load());
                out->try_push(out, &ev.header);
            }
            if ((gestures & kGestureEnd) != 0)
                pushGesture(out, CLAP_EVENT_PARAM_GESTURE_END, p->id);
        }
    }

    static void pushGesture(const clap_output_events_t* out, uint16_t type, clap_id id) noexcept
    {
        clap_event_param_gesture_t ev{};
        ev.header.size = sizeof(ev);
        ev.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
        ev.header.type = type;
        ev.param_id = id;
        out->try_push(out, &ev.header);
    }

    void requestFlush() noexcept
    {
        if (!ThreadMark::isCurrent(m_processThread) && m_hostParams != nullptr && m_hostParams->request_flush != nullptr)
            m_hostParams->request_flush(m_host);
    }

    void requestCallback() noexcept
    {
        if (m_host != nullptr && m_host->request_callback != nullptr)
            m_host->request_callback(m_host);
    }

    // Edits made in the editor (or by the processor) go back to the host as events.
    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float newValue) override
    {
        if ((ThreadMark::isCurrent(m_hostSetterThread) && index == m_hostSetIndex.load()) || m_loadingState || index < 0
            || index >= static_cast<int>(m_params.size())
            || (m_properties != nullptr && m_properties->telling_of_host_value.load()))
            return;
        auto& p = *m_params[static_cast<size_t>(index)];
        p.valueForHost = newValue;
        p.dirty = true;
        m_outgoingPending = true;
        m_markDirty = true;
        requestFlush();
        requestCallback();
    }

    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index) override
    {
        markGesture(index, kGestureBegin);
    }

    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int index) override
    {
        markGesture(index, kGestureEnd);
    }

    void markGesture(int index, uint32_t bit) noexcept
    {
        if (index < 0 || index >= static_cast<int>(m_params.size()))
            return;
        m_params[static_cast<size_t>(index)]->gestures.fetch_or(bit);
        m_outgoingPending = true;
        requestFlush();
    }

    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails& details) override
    {
        uint32_t flags = 0;
        if (details.parameterInfoChanged)
            flags |= CLAP_PARAM_RESCAN_INFO | CLAP_PARAM_RESCAN_TEXT | CLAP_PARAM_RESCAN_VALUES;
        if (details.programChanged)
            flags |= CLAP_PARAM_RESCAN_VALUES | CLAP_PARAM_RESCAN_TEXT;
        if (flags == 0)
            return;
        m_rescanFlags.fetch_or(flags);
        requestCallback();
    }

    void onMainThread()
    {
        if (m_processor == nullptr)
            return;
#if JUCE_LINUX || JUCE_BSD
        HostEventLoop::onMainThread(this);
#endif
        const uint32_t rescan = m_rescanFlags.exchange(0);
        if (rescan != 0 && m_hostParams != nullptr && m_hostParams->rescan != nullptr)
            m_hostParams->rescan(m_host, rescan);
        if (m_markDirty.exchange(false) && m_hostState != nullptr && m_hostState->mark_dirty != nullptr)
            m_hostState->mark_dirty(m_host);
    }

    uint32_t paramsCount() const noexcept { return static_cast<uint32_t>(m_params.size()); }

    bool paramsGetInfo(uint32_t index, clap_param_info_t* info) const
    {
        if (info == nullptr || index >= m_params.size())
            return false;
        const auto& p = *m_params[index];
        std::memset(info, 0, sizeof(*info));
        info->id = p.id;
        info->flags = 0;
        if (p.param->isAutomatable())
            info->flags |= CLAP_PARAM_IS_AUTOMATABLE;
        if (p.stepped)
            info->flags |= CLAP_PARAM_IS_STEPPED;
        // A choice is listed by its value names; a parameter that does nothing is not shown.
        if (p.stepped && Parameters::isChoice(*p.param))
            info->flags |= CLAP_PARAM_IS_ENUM;
        if (Parameters::isHiddenFromHosts(*p.param))
            info->flags |= CLAP_PARAM_IS_HIDDEN;
        info->cookie = nullptr;
        copyString(info->name, sizeof(info->name), p.param->getName(CLAP_NAME_SIZE - 1).toRawUTF8());
        info->min_value = p.minValue;
        info->max_value = p.maxValue;
        info->default_value = toPlain(p, p.param->getDefaultValue());
        return true;
    }

    bool paramsGetValue(clap_id id, double* value) const noexcept
    {
        const auto* p = findParam(id);
        if (p == nullptr || value == nullptr)
            return false;
        *value = toPlain(*p, p->param->getValue());
        return true;
    }

    bool paramsValueToText(clap_id id, double value, char* out, uint32_t capacity) const
    {
        const auto* p = findParam(id);
        if (p == nullptr || out == nullptr || capacity == 0 || !std::isfinite(value))
            return false;
        auto text = p->param->getText(toNormalised(*p, value), static_cast<int>(std::min(capacity, 1024u)));
        // A label is the value's unit: hosts get it once, whether or not the text carries it.
        const auto label = p->param->getLabel();
        if (label.isNotEmpty() && !text.endsWith(label))
            text << " " << label;
        text.copyToUTF8(out, capacity);
        return true;
    }

    bool paramsTextToValue(clap_id id, const char* text, double* value) const
    {
        const auto* p = findParam(id);
        if (p == nullptr || text == nullptr || value == nullptr)
            return false;
        auto str = cUtf8::fromExternal(text).trim();
        const auto label = p->param->getLabel();
        if (label.isNotEmpty() && str.endsWith(label))
            str = str.dropLastCharacters(label.length()).trimEnd();
        if (str.isEmpty())
            return false;
        // A text the parameter does not take is refused, not read as its present value.
        if (const auto* check = dynamic_cast<const Parameters::TypedTextCheck*>(p->param);
            check != nullptr && !check->takesText(str))
            return false;
        *value = toPlain(*p, juce::jlimit(0.0f, 1.0f, p->param->getValueForText(str)));
        return true;
    }

    void paramsFlush(const clap_input_events_t* in, const clap_output_events_t* out) noexcept
    {
        if (in != nullptr && in->size != nullptr && in->get != nullptr)
        {
            const uint32_t count = in->size(in);
            for (uint32_t i = 0; i < count; ++i)
                handleEvent(in->get(in, i), 0, false);
        }
        if (m_properties != nullptr)
            m_properties->hostValuesTaken();
        emitOutgoing(out);
    }

    // ---- state ------------------------------------------------------------------------------
    bool stateSave(const clap_ostream_t* stream)
    {
        if (m_processor == nullptr || stream == nullptr || stream->write == nullptr)
            return false;
        try
        {
            juce::MemoryBlock block;
            m_processor->getStateInformation(block);
            // No state: the processor writes none that it would not read back. The host's save
            // fails, and it keeps the state it had.
            if (block.getSize() == 0)
                return false;
            const auto* data = static_cast<const uint8_t*>(block.getData());
            uint64_t written = 0;
            while (written < block.getSize())
            {
                const int64_t n = stream->write(stream, data + written, block.getSize() - written);
                if (n <= 0 || static_cast<uint64_t>(n) > block.getSize() - written)
                    return false;
                written += static_cast<uint64_t>(n);
            }
            return true;
        }
        catch (...)
        {
            return false;
        }
    }

    bool stateLoad(const clap_istream_t* stream)
    {
        if (m_processor == nullptr)
            return false;
        try
        {
            auto* properties = dynamic_cast<clap_juce_extensions::clap_properties*>(m_processor.get());
            std::vector<uint8_t> data;
            // Told once for a load the stream itself refuses; the state stays as it was.
            const auto refuse = [properties](const std::string& why) {
                if (properties != nullptr)
                    properties->stateStreamRefused(why.c_str());
                return false;
            };
            if (stream == nullptr || stream->read == nullptr)
                return refuse("the host gave no stream to read it from");
            // Reads on until `until` bytes are held or the stream ends; false, told, on a stream error.
            const auto readUpTo = [&data, stream, &refuse](int64_t until) {
                uint8_t chunk[4096];
                while (static_cast<int64_t>(data.size()) < until)
                {
                    const auto wanted = std::min<int64_t>(static_cast<int64_t>(sizeof(chunk)),
                                                          until - static_cast<int64_t>(data.size()));
                    const int64_t n = stream->read(stream, chunk, static_cast<uint64_t>(wanted));
                    if (n == 0)
                        return true;
                    if (n < 0)
                        return refuse("the host's stream could not be read (a read failed after "
                                      + std::to_string(data.size()) + " bytes of it)");
                    if (n > wanted)
                        return refuse("the host's stream answered a read of " + std::to_string(wanted) + " bytes with "
                                      + std::to_string(n));
                    data.insert(data.end(), chunk, chunk + n);
                }
                return true;
            };
            // The state's first bytes say how much follows: no more of the stream is read, and
            // one the processor refuses by them is refused before the rest is read at all.
            int64_t size = 0;
            if (properties != nullptr)
            {
                constexpr auto header = clap_juce_extensions::clap_properties::kStateHeaderBytes;
                if (!readUpTo(header))
                    return false;
                if (data.size() == static_cast<size_t>(header))
                    size = properties->stateSizeFromHeader(data.data());
                if (size < 0)
                    return false;
            }
            if (size > 0)
            {
                data.reserve(static_cast<size_t>(std::min(size, kMaxStateBytes)));
                if (!readUpTo(std::min(size, kMaxStateBytes)))
                    return false;
            }
            else
            {
                // Nothing said: read to the end, and a stream beyond the bound is refused.
                if (!readUpTo(kMaxStateBytes))
                    return false;
                uint8_t beyond = 0;
                if (static_cast<int64_t>(data.size()) == kMaxStateBytes && stream->read(stream, &beyond, 1) != 0)
                    return refuse("the host's stream holds more than the 256 MiB read of it");
            }
            if (data.empty())
                return refuse("the host's stream holds nothing");
            if (properties != nullptr)
                properties->state_refused = false;
            m_loadingState = true;
            m_processor->setStateInformation(data.data(), static_cast<int>(data.size()));
            m_loadingState = false;
            // A refused state changed nothing, so there is nothing to rescan; the host learns
            // that the project was not restored.
            if (properties != nullptr && properties->state_refused)
                return false;
            for (auto& p : m_params)
                p->valueForHost = p->param->getValue();
            if (m_hostParams != nullptr && m_hostParams->rescan != nullptr)
                m_hostParams->rescan(m_host, CLAP_PARAM_RESCAN_VALUES | CLAP_PARAM_RESCAN_TEXT);
            return true;
        }
        catch (...)
        {
            m_loadingState = false;
            return false;
        }
    }

    // ---- gui --------------------------------------------------------------------------------
    // The same answer whatever the host has offered so far: the message loop runs on the
    // host's descriptors, its timer or its main-thread callbacks, whichever it has. Only where
    // the display opens, as the standalone program decides.
    bool guiIsApiSupported(const char* api, bool floating) const noexcept
    {
#if JUCE_LINUX || JUCE_BSD
        return api != nullptr && !floating && std::strcmp(api, CLAP_WINDOW_API_X11) == 0 && m_processor != nullptr &&
               m_processor->hasEditor() && xDisplayOpens();
#else
        juce::ignoreUnused(api, floating);
        return false;
#endif
    }

    bool guiCreate(const char* api, bool floating)
    {
        if (!guiIsApiSupported(api, floating))
            return false;
        if (m_editor != nullptr)
            return true;
        if (!openDisplayForEditor())
            return false;
        m_editor.reset(m_processor->createEditorIfNeeded());
        if (m_editor == nullptr)
            return false;
        m_editor->addComponentListener(this);
#if JUCE_LINUX || JUCE_BSD
        // The editor brought the tick back to its full pace: a resting host timer follows now.
        HostEventLoop::followTickPace();
#endif
        m_onDisplay = std::make_unique<EditorOnDisplay>([this] { displayLost(); });
        return true;
    }

    void guiDestroy()
    {
        if (m_editor == nullptr)
            return;
        m_onDisplay.reset();
        m_editor->removeComponentListener(this);
        if (m_editor->isOnDesktop())
            m_editor->removeFromDesktop();
        m_processor->editorBeingDeleted(m_editor.get());
        m_editor.reset();
    }

    // The X server of the editor's window went away: the editor is gone, and the host hears that
    // its window closed for good (it then destroys the editor, which is a no-op).
    void displayLost()
    {
        guiDestroy();
        if (m_hostGui != nullptr && m_hostGui->closed != nullptr)
            m_hostGui->closed(m_host, true);
    }

    bool guiGetSize(uint32_t* width, uint32_t* height) const noexcept
    {
        if (m_editor == nullptr || width == nullptr || height == nullptr)
            return false;
        *width = static_cast<uint32_t>(std::max(0, m_editor->getWidth()));
        *height = static_cast<uint32_t>(std::max(0, m_editor->getHeight()));
        return true;
    }

    bool guiCanResize() const noexcept { return m_editor != nullptr && m_editor->isResizable(); }

    bool guiGetResizeHints(clap_gui_resize_hints_t* hints) const noexcept
    {
        if (m_editor == nullptr || hints == nullptr)
            return false;
        const bool resizable = m_editor->isResizable();
        hints->can_resize_horizontally = resizable;
        hints->can_resize_vertically = resizable;
        hints->preserve_aspect_ratio = false;
        hints->aspect_ratio_width = 0;
        hints->aspect_ratio_height = 0;
        if (auto* c = m_editor->getConstrainer(); c != nullptr && c->getFixedAspectRatio() > 0.0)
        {
            hints->preserve_aspect_ratio = true;
            hints->aspect_ratio_width = static_cast<uint32_t>(std::lround(c->getFixedAspectRatio() * 1000.0));
            hints->aspect_ratio_height = 1000;
        }
        return true;
    }

    // The nearest size the editor takes, so that a host sizing its window by it never cuts the
    // editor off nor shows a band beside it.
    bool guiAdjustSize(uint32_t* width, uint32_t* height) const noexcept
    {
        if (m_editor == nullptr || width == nullptr || height == nullptr || !m_editor->isResizable())
            return false;
        const auto size = editorSize::nearest(*m_editor, static_cast<int>(std::min<uint32_t>(*width, 32768)),
                                              static_cast<int>(std::min<uint32_t>(*height, 32768)));
        *width = static_cast<uint32_t>(size.x);
        *height = static_cast<uint32_t>(size.y);
        return true;
    }

    // A size the editor does not take is refused and changes nothing: the host is to adjust it.
    bool guiSetSize(uint32_t width, uint32_t height)
    {
        if (m_editor == nullptr)
            return false;
        const int w = static_cast<int>(std::min<uint32_t>(width, 32768));
        const int h = static_cast<int>(std::min<uint32_t>(height, 32768));
        if (!m_editor->isResizable())
            return w == m_editor->getWidth() && h == m_editor->getHeight();
        if (!editorSize::takes(*m_editor, w, h))
            return false;
        const juce::ScopedValueSetter<bool> fromHost(m_resizingFromHost, true);
        m_editor->setSize(w, h);
        return true;
    }

    bool guiSetParent(const clap_window_t* window)
    {
        if (m_editor == nullptr || window == nullptr || window->api == nullptr ||
            std::strcmp(window->api, CLAP_WINDOW_API_X11) != 0 || window->x11 == 0)
            return false;
        m_editor->setOpaque(true);
        m_editor->addToDesktop(0, reinterpret_cast<void*>(window->x11));
        return m_editor->isOnDesktop();
    }

    bool setRenderMode(clap_plugin_render_mode mode)
    {
        if (mode != CLAP_RENDER_REALTIME && mode != CLAP_RENDER_OFFLINE)
            return false;
        m_offline = mode == CLAP_RENDER_OFFLINE;
        m_processor->setNonRealtime(m_offline);
        return true;
    }

    bool guiShow(bool visible)
    {
        if (m_editor == nullptr)
            return false;
        m_editor->setVisible(visible);
        return true;
    }

    void componentMovedOrResized(juce::Component& c, bool, bool wasResized) override
    {
        if (!wasResized || m_resizingFromHost || m_hostGui == nullptr || m_hostGui->request_resize == nullptr)
            return;
        m_hostGui->request_resize(m_host, static_cast<uint32_t>(std::max(0, c.getWidth())),
                                  static_cast<uint32_t>(std::max(0, c.getHeight())));
    }

    // ---- extension tables -------------------------------------------------------------------
    const void* getExtension(const char* id) const noexcept
    {
        if (id == nullptr || m_processor == nullptr)
            return nullptr;
        if (std::strcmp(id, CLAP_EXT_AUDIO_PORTS) == 0)
            return &kAudioPorts;
        if (std::strcmp(id, CLAP_EXT_NOTE_PORTS) == 0)
            return &kNotePorts;
        if (std::strcmp(id, CLAP_EXT_PARAMS) == 0)
            return &kParams;
        if (std::strcmp(id, CLAP_EXT_STATE) == 0)
            return &kState;
        if (std::strcmp(id, CLAP_EXT_GUI) == 0 && m_processor->hasEditor())
            return &kGui;
        if (std::strcmp(id, CLAP_EXT_RENDER) == 0)
            return &kRender;
        if (std::strcmp(id, q7r::kTonesReadyClapId) == 0)
            return &kTonesReady;
#if JUCE_LINUX || JUCE_BSD
        if (std::strcmp(id, CLAP_EXT_POSIX_FD_SUPPORT) == 0)
            return &kFdSupport;
        if (std::strcmp(id, CLAP_EXT_TIMER_SUPPORT) == 0)
            return &kTimerSupport;
#endif
        return nullptr;
    }

    static ClapPlugin* ready(const clap_plugin_t* p) noexcept
    {
        auto* s = self(p);
        return s != nullptr && s->m_processor != nullptr ? s : nullptr;
    }

    static inline const clap_plugin_audio_ports_t kAudioPorts = {
        [](const clap_plugin_t*, bool isInput) -> uint32_t { return isInput ? 0 : 1; },
        [](const clap_plugin_t*, uint32_t index, bool isInput, clap_audio_port_info_t* info) {
            if (isInput || index != 0 || info == nullptr)
                return false;
            std::memset(info, 0, sizeof(*info));
            info->id = 0;
            copyString(info->name, sizeof(info->name), "Output");
            info->flags = CLAP_AUDIO_PORT_IS_MAIN;
            info->channel_count = 2;
            info->port_type = CLAP_PORT_STEREO;
            info->in_place_pair = CLAP_INVALID_ID;
            return true;
        }};

    static inline const clap_plugin_note_ports_t kNotePorts = {
        [](const clap_plugin_t*, bool isInput) -> uint32_t { return isInput ? 1 : 0; },
        [](const clap_plugin_t*, uint32_t index, bool isInput, clap_note_port_info_t* info) {
            if (!isInput || index != 0 || info == nullptr)
                return false;
            std::memset(info, 0, sizeof(*info));
            info->id = 0;
            info->supported_dialects = CLAP_NOTE_DIALECT_CLAP | CLAP_NOTE_DIALECT_MIDI;
            info->preferred_dialect = CLAP_NOTE_DIALECT_CLAP;
            copyString(info->name, sizeof(info->name), "Notes");
            return true;
        }};

    static inline const clap_plugin_params_t kParams = {
        [](const clap_plugin_t* p) -> uint32_t {
            auto* s = ready(p);
            return s != nullptr ? s->paramsCount() : 0;
        },
        [](const clap_plugin_t* p, uint32_t index, clap_param_info_t* info) {
            auto* s = ready(p);
            return s != nullptr && s->paramsGetInfo(index, info);
        },
        [](const clap_plugin_t* p, clap_id id, double* value) {
            auto* s = ready(p);
            return s != nullptr && s->paramsGetValue(id, value);
        },
        [](const clap_plugin_t* p, clap_id id, double value, char* out, uint32_t capacity) {
            auto* s = ready(p);
            return s != nullptr && s->paramsValueToText(id, value, out, capacity);
        },
        [](const clap_plugin_t* p, clap_id id, const char* text, double* value) {
            auto* s = ready(p);
            return s != nullptr && s->paramsTextToValue(id, text, value);
        },
        [](const clap_plugin_t* p, const clap_input_events_t* in, const clap_output_events_t* out) {
            if (auto* s = ready(p))
                s->paramsFlush(in, out);
        }};

    static inline const clap_plugin_state_t kState = {
        [](const clap_plugin_t* p, const clap_ostream_t* stream) {
            auto* s = ready(p);
            return s != nullptr && s->stateSave(stream);
        },
        [](const clap_plugin_t* p, const clap_istream_t* stream) {
            auto* s = ready(p);
            return s != nullptr && s->stateLoad(stream);
        }};

    static inline const clap_plugin_gui_t kGui = {
        [](const clap_plugin_t* p, const char* api, bool floating) {
            auto* s = ready(p);
            return s != nullptr && s->guiIsApiSupported(api, floating);
        },
        [](const clap_plugin_t* p, const char** api, bool* floating) {
            if (ready(p) == nullptr || api == nullptr || floating == nullptr)
                return false;
            *api = CLAP_WINDOW_API_X11;
            *floating = false;
            return true;
        },
        [](const clap_plugin_t* p, const char* api, bool floating) {
            auto* s = ready(p);
            return s != nullptr && s->guiCreate(api, floating);
        },
        [](const clap_plugin_t* p) {
            if (auto* s = ready(p))
                s->guiDestroy();
        },
        [](const clap_plugin_t*, double) { return false; },
        [](const clap_plugin_t* p, uint32_t* w, uint32_t* h) {
            auto* s = ready(p);
            return s != nullptr && s->guiGetSize(w, h);
        },
        [](const clap_plugin_t* p) {
            auto* s = ready(p);
            return s != nullptr && s->guiCanResize();
        },
        [](const clap_plugin_t* p, clap_gui_resize_hints_t* hints) {
            auto* s = ready(p);
            return s != nullptr && s->guiGetResizeHints(hints);
        },
        [](const clap_plugin_t* p, uint32_t* w, uint32_t* h) {
            auto* s = ready(p);
            return s != nullptr && s->guiAdjustSize(w, h);
        },
        [](const clap_plugin_t* p, uint32_t w, uint32_t h) {
            auto* s = ready(p);
            return s != nullptr && s->guiSetSize(w, h);
        },
        [](const clap_plugin_t* p, const clap_window_t* window) {
            auto* s = ready(p);
            return s != nullptr && s->guiSetParent(window);
        },
        [](const clap_plugin_t*, const clap_window_t*) { return false; },
        [](const clap_plugin_t*, const char*) {},
        [](const clap_plugin_t* p) {
            auto* s = ready(p);
            return s != nullptr && s->guiShow(true);
        },
        [](const clap_plugin_t* p) {
            auto* s = ready(p);
            return s != nullptr && s->guiShow(false);
        }};

    // Offline, a tone change waits for its instrument instead of sounding on the old one.
    static inline const clap_plugin_render_t kRender = {
        [](const clap_plugin_t*) { return false; },
        [](const clap_plugin_t* p, clap_plugin_render_mode mode) {
            auto* s = ready(p);
            return s != nullptr && s->setRenderMode(mode);
        }};

    // Asked from any thread: while activation makes or drops the engine the answer is no.
    static bool tonesReady(const void* p)
    {
        auto* s = ready(static_cast<const clap_plugin_t*>(p));
        if (s == nullptr || s->m_properties == nullptr)
            return false;
        const std::unique_lock<std::mutex> lock(s->m_engineChange, std::try_to_lock);
        return lock.owns_lock() && s->m_active && s->m_properties->tonesReady();
    }
    static inline const q7r::TonesReady kTonesReady = { &tonesReady };

#if JUCE_LINUX || JUCE_BSD
    static inline const clap_plugin_posix_fd_support_t kFdSupport = {
        [](const clap_plugin_t* p, int fd, clap_posix_fd_flags_t) {
            if (auto* s = ready(p))
                HostEventLoop::onFd(s, fd);
        }};

    static inline const clap_plugin_timer_support_t kTimerSupport = {[](const clap_plugin_t* p, clap_id id) {
        if (auto* s = ready(p))
            HostEventLoop::onTimer(s, id);
    }};
#endif

    clap_plugin_t m_plugin{};
    const clap_host_t* m_host = nullptr;
    const clap_host_params_t* m_hostParams = nullptr;
    const clap_host_state_t* m_hostState = nullptr;
    const clap_host_gui_t* m_hostGui = nullptr;
    const clap_host_posix_fd_support_t* m_hostFd = nullptr;
    const clap_host_timer_support_t* m_hostTimer = nullptr;

    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> m_juce;
    std::unique_ptr<juce::AudioProcessor> m_processor;
    std::unique_ptr<juce::AudioProcessorEditor> m_editor;
    std::unique_ptr<EditorOnDisplay> m_onDisplay;

    std::vector<std::unique_ptr<Param>> m_params;
    std::vector<std::pair<clap_id, uint32_t>> m_idToIndex;

    juce::AudioBuffer<float> m_scratch;
    // Filled in one pass per chunk; sized at activation.
    q7r::BlockMidiBuffer m_midi;
    // A part of the chunk's MIDI, played between two of its chokes.
    q7r::BlockMidiBuffer m_midiPart;
    // The chunk's chokes of single keys: frame, how many of the chunk's MIDI events precede it,
    // MIDI channel 0..15 and key.
    struct Choke
    {
        int offset;
        int events;
        int channel;
        int key;
    };
    static constexpr int kChokeRoom = 256;
    Choke m_chokes[kChokeRoom] = {};
    int m_chokeCount = 0;
    // The host's note id of the last note struck on each channel and key; -1: none given.
    int32_t m_noteIds[16][128];
    // The voices the host opened that have not ended yet, by channel and key, oldest first.
    struct OpenVoice
    {
        int32_t noteId;
        int16_t port;
    };
    static constexpr int kVoicesPerKey = 8;
    struct OpenKey
    {
        OpenVoice voices[kVoicesPerKey];
        uint8_t count;
    };
    OpenKey m_openKeys[16][128] = {};
    int m_openCount = 0;
    struct VoiceOfKey
    {
        int32_t noteId;
        int16_t port, channel, key;
    };
    // The voices beyond a key's room.
    static constexpr int kMoreRoom = 1024;
    VoiceOfKey m_more[kMoreRoom] = {};
    int m_moreCount = 0;
    // Voices told ended before their time, for want of room, in the next note-ends.
    static constexpr int kForcedRoom = 64;
    VoiceOfKey m_forced[kForcedRoom] = {};
    int m_forcedCount = 0;
    q7r::MidiBlockOrder m_midiOrder;
    uint32_t m_maxChunk = 0;
    std::atomic<bool> m_active { false };
    // Held while activation makes or drops the processor's engine (host's main thread).
    std::mutex m_engineChange;
    // The processor stopped every voice (deactivated or reset): the open ones end next process.
    bool m_endOpenNotes = false;
    bool m_offline = false; // the host's render mode
    bool m_loadingState = false;
    bool m_resizingFromHost = false;

    // The thread inside process(): changes made there reach the host as output events of that
    // call, and the host's flush request may not be called from the audio thread.
    std::atomic<std::thread::id> m_processThread{};
    clap_juce_extensions::clap_properties* m_properties = nullptr;
    // The thread applying a host's value and the value's parameter, so the change is not echoed
    // back to the host.
    std::atomic<std::thread::id> m_hostSetterThread{};
    std::atomic<int> m_hostSetIndex{-1};
    std::atomic<bool> m_outgoingPending{false};
    std::atomic<bool> m_markDirty{false};
    std::atomic<uint32_t> m_rescanFlags{0};
};

#if JUCE_LINUX || JUCE_BSD
void HostEventLoop::add(ClapPlugin* plugin)
{
    processExit::addStopper(&HostEventLoop::stopAtProcessEnd);
    if (s_instance == nullptr)
        s_instance = new HostEventLoop();
    s_instance->m_members.push_back(plugin);
    if (s_instance->m_owner == nullptr)
        s_instance->attach();
}

void HostEventLoop::remove(ClapPlugin* plugin)
{
    if (s_instance == nullptr)
        return;
    auto& members = s_instance->m_members;
    members.erase(std::remove(members.begin(), members.end(), plugin), members.end());
    if (s_instance->m_owner == plugin)
    {
        s_instance->release();
        s_instance->attach();
    }
    if (members.empty())
    {
        delete s_instance;
        s_instance = nullptr;
    }
}

void HostEventLoop::attach()
{
    release();
    // Prefer a host that watches descriptors, then one that offers a timer, then any host's
    // main-thread callbacks.
    for (int pass = 0; pass < 3 && m_owner == nullptr; ++pass)
    {
        for (auto* member : m_members)
        {
            auto* fd = member->hostFdSupport();
            auto* timer = member->hostTimerSupport();
            if (pass == 0 && fd != nullptr && fd->register_fd != nullptr && fd->unregister_fd != nullptr)
            {
                m_owner = member;
                m_mode = Mode::fds;
                fdCallbacksChanged();
                break;
            }
            if (pass == 1 && timer != nullptr && timer->register_timer != nullptr)
            {
                clap_id id = CLAP_INVALID_ID;
                if (timer->register_timer(member->host(), kTimerPeriodMs, &id) && id != CLAP_INVALID_ID)
                {
                    m_owner = member;
                    m_mode = Mode::timer;
                    m_timer = id;
                    m_timerPeriodMs = kTimerPeriodMs;
                    break;
                }
            }
            if (pass == 2 && member->host() != nullptr && member->host()->request_callback != nullptr)
            {
                m_owner = member;
                m_mode = Mode::callbacks;
                startTicker(member->host());
                break;
            }
        }
    }
}

void HostEventLoop::release() noexcept
{
    if (m_owner == nullptr)
        return;
    if (m_mode == Mode::fds)
    {
        auto* fd = m_owner->hostFdSupport();
        for (int f : m_fds)
            fd->unregister_fd(m_owner->host(), f);
        m_fds.clear();
    }
    else if (m_mode == Mode::timer && m_timer != CLAP_INVALID_ID)
    {
        auto* timer = m_owner->hostTimerSupport();
        if (timer->unregister_timer != nullptr)
            timer->unregister_timer(m_owner->host(), m_timer);
        m_timer = CLAP_INVALID_ID;
    }
    else if (m_mode == Mode::callbacks)
    {
        stopTicker();
    }
    m_owner = nullptr;
}

// request_callback is thread-safe; the ticker only asks, the host's main thread dispatches. The
// ticker sleeps on JUCE's descriptors and asks when one has something to read (a message, a
// timer's call, a window event), then gives the host a timer period to answer before it looks
// again. Without its wake-up pipe it asks at the timer's pace.
void HostEventLoop::startTicker(const clap_host_t* host)
{
    m_tickerStop = false;
    if (::pipe2(m_tickerPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        m_tickerPipe[0] = m_tickerPipe[1] = -1;
    m_ticker = std::thread([this, host] {
        std::vector<pollfd> waiting;
        const bool watching = m_tickerPipe[0] >= 0;
        std::unique_lock<std::mutex> lock(m_tickerLock);
        while (!m_tickerStop)
        {
            lock.unlock();
            const bool work = !watching || waitForWork(waiting);
            lock.lock();
            if (m_tickerStop)
                break;
            if (!work)
                continue;
            m_tickerServed = false;
            lock.unlock();
            host->request_callback(host);
            lock.lock();
            m_tickerWake.wait_for(lock, std::chrono::milliseconds(kTimerPeriodMs),
                                  [this, watching] { return m_tickerStop || (watching && m_tickerServed); });
        }
    });
}

// True when one of JUCE's descriptors has something to read; false when only the pipe woke it.
bool HostEventLoop::waitForWork(std::vector<pollfd>& waiting) noexcept
{
    waiting.clear();
    for (const int fd : juce::LinuxEventLoopInternal::getRegisteredFds())
        waiting.push_back({fd, POLLIN, 0});
    waiting.push_back({m_tickerPipe[0], POLLIN, 0});
    if (::poll(waiting.data(), static_cast<nfds_t>(waiting.size()), -1) < 0)
    {
        // Interrupted or out of resources: look again after a timer period, as before.
        std::this_thread::sleep_for(std::chrono::milliseconds(kTimerPeriodMs));
        return true;
    }
    char bytes[64];
    while (::read(m_tickerPipe[0], bytes, sizeof(bytes)) > 0)
    {
    }
    bool readable = false;
    bool broken = false;
    for (size_t i = 0; i + 1 < waiting.size(); ++i)
    {
        readable = readable || (waiting[i].revents & POLLIN) != 0;
        broken = broken || (waiting[i].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0;
    }
    // A descriptor in error stays so: ask at the timer's pace rather than spin on it.
    if (broken && !readable)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(kTimerPeriodMs));
        return true;
    }
    return readable;
}

void HostEventLoop::wakeTicker() noexcept
{
    if (m_tickerPipe[1] >= 0)
    {
        const char byte = 0;
        [[maybe_unused]] const auto written = ::write(m_tickerPipe[1], &byte, 1);
    }
}

void HostEventLoop::stopTicker() noexcept
{
    {
        const std::lock_guard<std::mutex> lock(m_tickerLock);
        m_tickerStop = true;
    }
    m_tickerWake.notify_all();
    wakeTicker();
    if (m_ticker.joinable())
        m_ticker.join();
    for (int& fd : m_tickerPipe)
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

void HostEventLoop::stopAtProcessEnd() noexcept
{
    if (s_instance != nullptr && s_instance->m_owner != nullptr && s_instance->m_mode == Mode::callbacks)
        s_instance->stopTicker();
}

void HostEventLoop::dispatchPending() noexcept
{
    for (int i = 0; i < kMaxMessagesPerTimer && juce::dispatchNextMessageOnSystemQueue(true); ++i)
    {
    }
}

void HostEventLoop::fdCallbacksChanged()
{
    if (m_owner != nullptr && m_mode == Mode::callbacks)
        wakeTicker();
    if (m_owner == nullptr || m_mode != Mode::fds)
        return;
    auto* fd = m_owner->hostFdSupport();
    auto wanted = juce::LinuxEventLoopInternal::getRegisteredFds();
    for (int f : m_fds)
        if (std::find(wanted.begin(), wanted.end(), f) == wanted.end())
            fd->unregister_fd(m_owner->host(), f);
    std::vector<int> now;
    for (int f : wanted)
    {
        const bool known = std::find(m_fds.begin(), m_fds.end(), f) != m_fds.end();
        if (known || fd->register_fd(m_owner->host(), f, CLAP_POSIX_FD_READ | CLAP_POSIX_FD_ERROR))
            now.push_back(f);
    }
    m_fds = std::move(now);
}

void HostEventLoop::onFd(ClapPlugin* plugin, int fd) noexcept
{
    if (s_instance == nullptr || s_instance->m_owner != plugin || s_instance->m_mode != Mode::fds)
        return;
    juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd(fd);
}

void HostEventLoop::onTimer(ClapPlugin* plugin, clap_id timerId) noexcept
{
    if (s_instance == nullptr || s_instance->m_owner != plugin || s_instance->m_mode != Mode::timer ||
        s_instance->m_timer != timerId)
        return;
    dispatchPending();
    followTickPace();
}

void HostEventLoop::followTickPace() noexcept
{
    if (s_instance == nullptr || s_instance->m_owner == nullptr || s_instance->m_mode != Mode::timer)
        return;
    HostEventLoop& loop = *s_instance;
    const int tick = AudioThreadWake::getTickPeriodMs();
    const uint32_t wanted = tick > AudioThreadWake::kPeriodMs ? static_cast<uint32_t>(tick) : kTimerPeriodMs;
    if (wanted == loop.m_timerPeriodMs)
        return;
    // The new timer first: a host that refuses it keeps the one it has.
    auto* timer = loop.m_owner->hostTimerSupport();
    clap_id id = CLAP_INVALID_ID;
    if (!timer->register_timer(loop.m_owner->host(), wanted, &id) || id == CLAP_INVALID_ID)
        return;
    if (timer->unregister_timer != nullptr)
        timer->unregister_timer(loop.m_owner->host(), loop.m_timer);
    loop.m_timer = id;
    loop.m_timerPeriodMs = wanted;
}

void HostEventLoop::onMainThread(ClapPlugin* plugin) noexcept
{
    if (s_instance == nullptr || s_instance->m_owner != plugin || s_instance->m_mode != Mode::callbacks)
        return;
    dispatchPending();
    {
        const std::lock_guard<std::mutex> lock(s_instance->m_tickerLock);
        s_instance->m_tickerServed = true;
    }
    s_instance->m_tickerWake.notify_all();
}
#endif

// ---- factory and entry --------------------------------------------------------------------
uint32_t factoryCount(const clap_plugin_factory_t*)
{
    return 1;
}

const clap_plugin_descriptor_t* factoryDescriptor(const clap_plugin_factory_t*, uint32_t index)
{
    return index == 0 ? &kDescriptor : nullptr;
}

const clap_plugin_t* factoryCreate(const clap_plugin_factory_t* factory, const clap_host_t* host, const char* id)
{
    if (factory == nullptr || host == nullptr || id == nullptr || g_entryInitCount.load() <= 0 ||
        !clap_version_is_compatible(host->clap_version) || std::strcmp(id, kPluginId) != 0)
        return nullptr;
    try
    {
        return (new ClapPlugin(host))->clapPlugin();
    }
    catch (...)
    {
        return nullptr;
    }
}

const clap_plugin_factory_t kFactory = {factoryCount, factoryDescriptor, factoryCreate};

bool entryInit(const char* path)
{
    if (path == nullptr)
        return false;
    ++g_entryInitCount;
    return true;
}

void entryDeinit()
{
    int count = g_entryInitCount.load();
    while (count > 0 && !g_entryInitCount.compare_exchange_weak(count, count - 1))
    {
    }
}

const void* entryGetFactory(const char* id)
{
    // Another copy of the plug-in in the process asks for the record of sound as it loads.
    if (id != nullptr && std::strcmp(id, sharedSounding::kClapFactoryId) == 0)
        return &processSounding::shared();
    if (id == nullptr || g_entryInitCount.load() <= 0)
        return nullptr;
    return std::strcmp(id, CLAP_PLUGIN_FACTORY_ID) == 0 ? &kFactory : nullptr;
}
} // namespace

extern "C" Q7R_CLAP_EXPORT const clap_plugin_entry_t clap_entry = {CLAP_VERSION_INIT, entryInit, entryDeinit,
                                                                   entryGetFactory};
