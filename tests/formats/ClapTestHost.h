// What a CLAP host test needs to drive a plug-in through its C interface: a minimal host,
// event lists, streams and one instance, shared by the tests that load a built .clap file.
#pragma once

#include "formats/TonesReady.h"
#include "formats/clap/ClapAbi.h"
#include "../support/Patience.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace clapTest
{
// Calls `serve` (one turn of the host's loop) until `done` holds, a few milliseconds apart, for at
// most a minute.
inline bool serveUntil(const std::function<void()>& serve, const std::function<bool()>& done)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!done())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        serve();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// A plug-in file as a host holds it: opened, its entry initialised and its factory found; and,
// once every instance is gone, deinitialised and closed again.
struct LoadedModule
{
    void* handle = nullptr;
    const clap_plugin_entry_t* entry = nullptr;
    const clap_plugin_factory_t* factory = nullptr;

    explicit LoadedModule(const char* path)
    {
        handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
            return;
        entry = static_cast<const clap_plugin_entry_t*>(dlsym(handle, "clap_entry"));
        if (entry != nullptr && entry->init(path))
            factory = static_cast<const clap_plugin_factory_t*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
    }

    // A crash or a failing dlclose here fails the whole run.
    void unload()
    {
        if (entry != nullptr)
            entry->deinit();
        if (handle != nullptr)
        {
            EXPECT_EQ(dlclose(handle), 0);
        }
        handle = nullptr;
        entry = nullptr;
        factory = nullptr;
    }
};

constexpr double kRate = 48000.0;
constexpr uint32_t kMaxFrames = 512;

// Parameter ids are the FNV-1a hash of the parameter id.
inline uint32_t fnv1a(const char* s)
{
    uint32_t h = 2166136261u;
    for (; *s != 0; ++s)
    {
        h ^= static_cast<uint8_t>(*s);
        h *= 16777619u;
    }
    return h;
}

// What a host offers the plug-in to run its message loop on.
struct HostOffers
{
    bool timer = true;
    bool fd = false;
};

// A minimal host: counts what the plug-in asks of it and hands out timer ids and watches
// descriptors, as far as it offers them.
struct TestHost
{
    clap_host_t host{};
    HostOffers offers;
    int rescans = 0;
    int flushRequests = 0;
    std::atomic<int> callbackRequests{0}; // a plug-in may ask from any thread
    int dirtyMarks = 0;
    std::vector<clap_id> timers;
    clap_id nextTimer = 100;
    std::vector<int> fds;
    // The editor's window closed on the plug-in's side, and whether it was destroyed for good.
    int guiClosed = 0;
    bool guiDestroyed = false;

    static TestHost& of(const clap_host_t* h) { return *static_cast<TestHost*>(h->host_data); }

    TestHost()
    {
        host.clap_version = CLAP_VERSION_INIT;
        host.host_data = this;
        host.name = "ClapHostTest";
        host.vendor = "Kestrano";
        host.url = "";
        host.version = "1";
        host.get_extension = [](const clap_host_t* h, const char* id) -> const void* {
            if (std::strcmp(id, CLAP_EXT_PARAMS) == 0)
                return &kParams;
            if (std::strcmp(id, CLAP_EXT_STATE) == 0)
                return &kState;
            if (std::strcmp(id, CLAP_EXT_TIMER_SUPPORT) == 0 && of(h).offers.timer)
                return &kTimer;
            if (std::strcmp(id, CLAP_EXT_POSIX_FD_SUPPORT) == 0 && of(h).offers.fd)
                return &kFd;
            if (std::strcmp(id, CLAP_EXT_GUI) == 0)
                return &kGui;
            return nullptr;
        };
        host.request_restart = [](const clap_host_t*) {};
        host.request_process = [](const clap_host_t*) {};
        host.request_callback = [](const clap_host_t* h) { ++of(h).callbackRequests; };
    }

    static inline const clap_host_params_t kParams = {
        [](const clap_host_t* h, clap_param_rescan_flags) { ++of(h).rescans; },
        [](const clap_host_t*, clap_id, uint32_t) {}, [](const clap_host_t* h) { ++of(h).flushRequests; }};
    static inline const clap_host_state_t kState = {[](const clap_host_t* h) { ++of(h).dirtyMarks; }};
    static inline const clap_host_gui_t kGui = {
        [](const clap_host_t*) {}, [](const clap_host_t*, uint32_t, uint32_t) { return true; },
        [](const clap_host_t*) { return true; }, [](const clap_host_t*) { return true; },
        [](const clap_host_t* h, bool wasDestroyed) {
            ++of(h).guiClosed;
            of(h).guiDestroyed = wasDestroyed;
        }};
    static inline const clap_host_timer_support_t kTimer = {
        [](const clap_host_t* h, uint32_t, clap_id* id) {
            // Never an id in use: a plug-in that registers a new timer before dropping its old one
            // keeps the new one.
            *id = of(h).nextTimer++;
            of(h).timers.push_back(*id);
            return true;
        },
        [](const clap_host_t* h, clap_id id) {
            auto& t = of(h).timers;
            t.erase(std::remove(t.begin(), t.end(), id), t.end());
            return true;
        }};
    static inline const clap_host_posix_fd_support_t kFd = {
        [](const clap_host_t* h, int fd, clap_posix_fd_flags_t) {
            of(h).fds.push_back(fd);
            return true;
        },
        [](const clap_host_t*, int, clap_posix_fd_flags_t) { return true; },
        [](const clap_host_t* h, int fd) {
            auto& f = of(h).fds;
            f.erase(std::remove(f.begin(), f.end(), fd), f.end());
            return true;
        }};
};

// Events are stored as 8-byte aligned copies, so the plug-in reads them as a host would hand them.
struct EventList
{
    std::vector<std::vector<uint64_t>> storage;
    clap_input_events_t in{};

    EventList()
    {
        in.ctx = this;
        in.size = [](const clap_input_events_t* l) {
            return static_cast<uint32_t>(static_cast<EventList*>(l->ctx)->storage.size());
        };
        in.get = [](const clap_input_events_t* l, uint32_t i) -> const clap_event_header_t* {
            auto& s = static_cast<EventList*>(l->ctx)->storage;
            return i < s.size() ? reinterpret_cast<const clap_event_header_t*>(s[i].data()) : nullptr;
        };
    }

    void add(const clap_event_header_t& e)
    {
        std::vector<uint64_t> bytes((e.size + 7) / 8);
        std::memcpy(bytes.data(), &e, e.size);
        storage.push_back(std::move(bytes));
    }

    void note(uint16_t type, uint32_t time, int16_t key, double velocity = 0.8, int16_t channel = 0,
              int32_t noteId = -1)
    {
        clap_event_note_t e{};
        e.header = {sizeof(e), time, CLAP_CORE_EVENT_SPACE_ID, type, 0};
        e.note_id = noteId;
        e.port_index = 0;
        e.channel = channel;
        e.key = key;
        e.velocity = velocity;
        add(e.header);
    }

    void midi(uint32_t time, uint8_t status, uint8_t d1, uint8_t d2)
    {
        clap_event_midi_t e{};
        e.header = {sizeof(e), time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_MIDI, 0};
        e.port_index = 0;
        e.data[0] = status;
        e.data[1] = d1;
        e.data[2] = d2;
        add(e.header);
    }

    void param(uint32_t time, clap_id id, double value)
    {
        clap_event_param_value_t e{};
        e.header = {sizeof(e), time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
        e.param_id = id;
        e.note_id = -1;
        e.port_index = -1;
        e.channel = -1;
        e.key = -1;
        e.value = value;
        add(e.header);
    }
};

// Each event kept in a record of its own size class, so that a list reserved ahead takes events
// on an audio thread without a heap call (the plug-in's own calls are what the tests count).
struct OutputEvents
{
    using Record = std::array<uint64_t, 8>;
    std::vector<Record> events;
    clap_output_events_t out{};
    OutputEvents()
    {
        out.ctx = this;
        out.try_push = [](const clap_output_events_t* l, const clap_event_header_t* e) {
            if (e->size > sizeof(Record))
                return false;
            Record record{};
            std::memcpy(record.data(), e, e->size);
            static_cast<OutputEvents*>(l->ctx)->events.push_back(record);
            return true;
        };
    }
    const clap_event_header_t& at(size_t i) const
    {
        return *reinterpret_cast<const clap_event_header_t*>(events[i].data());
    }
};

// A host's stereo output for blocks of up to `frames`, made before the audio thread runs.
struct StereoOut
{
    explicit StereoOut(size_t frames, float fill = 0.0f)
        : left(frames, fill), right(frames, fill)
    {
        buffer.data32 = channels;
        buffer.channel_count = 2;
    }
    StereoOut(const StereoOut&) = delete;
    StereoOut& operator=(const StereoOut&) = delete;

    std::vector<float> left, right;
    float* channels[2] = { left.data(), right.data() };
    clap_audio_buffer_t buffer{};
};

// One plug-in instance driven through its C interface.
struct Instance
{
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    TestHost host;
    const clap_plugin_t* plugin = nullptr;
    const clap_plugin_params_t* params = nullptr;
    const clap_plugin_state_t* state = nullptr;
    bool activated = false;

    explicit Instance(const clap_plugin_factory_t* f, HostOffers offers = {})
    {
        host.offers = offers;
        if (f == nullptr)
            return;
        plugin = f->create_plugin(f, &host.host, f->get_plugin_descriptor(f, 0)->id);
        if (plugin == nullptr || !plugin->init(plugin))
            return;
        params = static_cast<const clap_plugin_params_t*>(plugin->get_extension(plugin, CLAP_EXT_PARAMS));
        state = static_cast<const clap_plugin_state_t*>(plugin->get_extension(plugin, CLAP_EXT_STATE));
    }

    ~Instance()
    {
        if (plugin == nullptr)
            return;
        if (activated)
        {
            plugin->stop_processing(plugin);
            plugin->deactivate(plugin);
        }
        plugin->destroy(plugin);
    }

    bool ready() const { return plugin != nullptr && params != nullptr && state != nullptr; }

    // Between blocks, on the thread that plays them: whether a note would sound at once, the banks
    // handed over and their tones built (false where the plug-in does not say).
    bool tonesReady() const
    {
        const auto* query = static_cast<const q7r::TonesReady*>(plugin->get_extension(plugin, q7r::kTonesReadyClapId));
        return query != nullptr && query->ready(plugin);
    }
    // Plays `block` at about a host's pace until tonesReady, serving the main loop when `serve`
    // (not from an audio thread); false when a bound far above a loaded machine's time passed.
    template <typename Block>
    bool playUntilTonesReady(Block block, bool serve)
    {
        const auto bound = std::chrono::steady_clock::now() + std::chrono::milliseconds(testsupport::kPatienceMs);
        while (!tonesReady())
        {
            if (std::chrono::steady_clock::now() > bound)
                return false;
            block();
            if (serve)
                serveLoop();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    void activate()
    {
        ASSERT_TRUE(plugin->activate(plugin, kRate, 1, kMaxFrames));
        ASSERT_TRUE(plugin->start_processing(plugin));
        activated = true;
    }

    // Renders as a host's export does (before activation): a tone change waits for its instrument.
    void renderOffline()
    {
        const auto* render = static_cast<const clap_plugin_render_t*>(plugin->get_extension(plugin, CLAP_EXT_RENDER));
        ASSERT_NE(nullptr, render);
        ASSERT_TRUE(render->set(plugin, CLAP_RENDER_OFFLINE));
    }

    // Renders one host block; returns left and right.
    std::pair<std::vector<float>, std::vector<float>> process(uint32_t frames, const EventList& events,
                                                              OutputEvents* out = nullptr)
    {
        StereoOut audio(frames, 1.0f);
        OutputEvents sink;
        processInto(frames, audio.buffer, events, out != nullptr ? *out : sink);
        return {std::move(audio.left), std::move(audio.right)};
    }

    // Renders one host block into the caller's buffer, allocating nothing (the heap and lock
    // counts of an audio thread).
    void processInto(uint32_t frames, clap_audio_buffer_t& buffer, const EventList& events, OutputEvents& out)
    {
        clap_process_t p{};
        p.steady_time = -1;
        p.frames_count = frames;
        p.audio_outputs = &buffer;
        p.audio_outputs_count = 1;
        p.in_events = &events.in;
        p.out_events = &out.out;
        lastStatus = plugin->process(plugin, &p);
    }

    // Renders `total` frames in host blocks cycling through `sizes`, events only in the first block.
    std::vector<float> render(uint32_t total, const std::vector<uint32_t>& sizes, const EventList& first = {})
    {
        std::vector<float> out;
        EventList none;
        size_t k = 0;
        while (out.size() < total)
        {
            const uint32_t n = std::min<uint32_t>(sizes[k++ % sizes.size()], total - static_cast<uint32_t>(out.size()));
            auto block = process(n, out.empty() ? first : none).first;
            out.insert(out.end(), block.begin(), block.end());
        }
        return out;
    }

    double value(clap_id id) const
    {
        double v = std::nan("");
        params->get_value(plugin, id, &v);
        return v;
    }

    void setByFlush(clap_id id, double v)
    {
        EventList ev;
        ev.param(0, id, v);
        OutputEvents out;
        params->flush(plugin, &ev.in, &out.out);
    }

    // Runs the plug-in's message loop once the way this host can: its timers, its descriptors,
    // a main-thread callback it asked for.
    void serveLoop()
    {
        auto* timers = static_cast<const clap_plugin_timer_support_t*>(plugin->get_extension(plugin, CLAP_EXT_TIMER_SUPPORT));
        auto* fds = static_cast<const clap_plugin_posix_fd_support_t*>(plugin->get_extension(plugin, CLAP_EXT_POSIX_FD_SUPPORT));
        if (timers != nullptr)
            for (auto id : std::vector<clap_id>(host.timers))
                timers->on_timer(plugin, id);
        if (fds != nullptr)
            for (int fd : std::vector<int>(host.fds))
                fds->on_fd(plugin, fd, CLAP_POSIX_FD_READ);
        if (host.callbackRequests.exchange(0) > 0)
            plugin->on_main_thread(plugin);
    }

    // Serves the loop every 5 ms until `done`, for at most `patience`: by default a bound far above
    // a loaded machine's time, which only a wait for something that must not happen shortens.
    template <typename Done>
    bool serveLoopUntil(Done done, std::chrono::milliseconds patience = std::chrono::milliseconds(testsupport::kPatienceMs))
    {
        const auto bound = std::chrono::steady_clock::now() + patience;
        while (!done())
        {
            if (std::chrono::steady_clock::now() > bound)
                return false;
            serveLoop();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    std::vector<uint8_t> save()
    {
        std::vector<uint8_t> bytes;
        clap_ostream_t os{&bytes, [](const clap_ostream_t* s, const void* b, uint64_t n) -> int64_t {
                              // Accept at most 7 bytes a call, like a host writing into small pages.
                              const auto take = std::min<uint64_t>(n, 7);
                              auto* v = static_cast<std::vector<uint8_t>*>(s->ctx);
                              v->insert(v->end(), static_cast<const uint8_t*>(b), static_cast<const uint8_t*>(b) + take);
                              return static_cast<int64_t>(take);
                          }};
        EXPECT_TRUE(state->save(plugin, &os));
        return bytes;
    }

    clap_process_status lastStatus = CLAP_PROCESS_ERROR;
};

// A readable stream over bytes that hands out at most `chunk` bytes a call and can fail at `failAt`.
struct ByteStream
{
    std::vector<uint8_t> bytes;
    size_t pos = 0;
    size_t chunk = 5;
    size_t failAt = SIZE_MAX;
    bool overReport = false;
    clap_istream_t is{this, [](const clap_istream_t* s, void* buffer, uint64_t size) -> int64_t {
                          auto& self = *static_cast<ByteStream*>(s->ctx);
                          if (self.pos >= self.failAt)
                              return -1;
                          const size_t n = std::min<size_t>({static_cast<size_t>(size), self.chunk, self.bytes.size() - self.pos});
                          if (n > 0)
                              std::memcpy(buffer, self.bytes.data() + self.pos, n);
                          self.pos += n;
                          return self.overReport && n > 0 ? static_cast<int64_t>(size) + 1 : static_cast<int64_t>(n);
                      }};
};
} // namespace clapTest
