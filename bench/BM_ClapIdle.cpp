// What silent instances of the built CLAP plug-in cost a host's other threads: 1, 4 and 8
// instances of the file in this process, each activated and played a note on a host audio
// thread of its own that then goes on processing silent blocks at real pace, while this thread
// runs the host's main loop as each kind of host does: one that watches the plug-in's descriptors
// (posix-fd-support), one that offers timers (timer-support) and one that only answers
// request_callback. After Q7R_IDLE_SETTLE seconds (2 by default) from the last note, the wake-ups
// per second (voluntary context switches) of this thread and of every thread the plug-in started,
// by name, are printed over Q7R_IDLE_SECONDS (10 by default), with their sum against the bound of
// 10 a second; the audio threads are left out. `--clap FILE` hosts another build (an earlier one,
// to compare). `--editor` opens each instance's editor in a window of the host's (on $DISPLAY),
// serves it for a second and closes it before the settling starts, as a musician who looked at
// the instrument once: what the host pays afterwards should be what it paid before. Asserts
// nothing.
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ClapTestHost.h"
#include "ThreadSwitches.h"

#if Q7R_HAVE_X11
#include <X11/Xlib.h>
#endif

namespace
{
using idlethreads::secondsFrom;
using idlethreads::threadSwitches;

constexpr double kRate = 48000.0;
constexpr uint32_t kBlock = 256;
constexpr double kBoundPerSecond = 10.0;
const char* const kModes[] = { "descriptors", "timers", "callbacks" };

// The host's main loop for one kind of host, shared by its instances (the plug-in serves them all
// through the first that offers its loop what it asks for).
class MainLoop
{
public:
    explicit MainLoop(int mode) : m_mode(mode)
    {
        m_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        m_host.clap_version = CLAP_VERSION_INIT;
        m_host.host_data = this;
        m_host.name = "BM_ClapIdle";
        m_host.vendor = "Kestrano";
        m_host.url = "";
        m_host.version = "1";
        m_host.get_extension = [](const clap_host_t* h, const char* id) -> const void* {
            const int mode = of(h).m_mode;
            if (std::strcmp(id, CLAP_EXT_POSIX_FD_SUPPORT) == 0 && mode == 0)
                return &kFd;
            if (std::strcmp(id, CLAP_EXT_TIMER_SUPPORT) == 0 && mode == 1)
                return &kTimer;
            return nullptr;
        };
        m_host.request_restart = [](const clap_host_t*) {};
        m_host.request_process = [](const clap_host_t*) {};
        m_host.request_callback = [](const clap_host_t* h) {
            MainLoop& loop = of(h);
            loop.m_callback = true;
            const uint64_t one = 1;
            [[maybe_unused]] const auto written = ::write(loop.m_wake, &one, sizeof one);
        };
    }
    ~MainLoop() { ::close(m_wake); }

    const clap_host_t* host() const { return &m_host; }
    void add(const clap_plugin_t* plugin) { m_plugins.push_back(plugin); }
    void remove(const clap_plugin_t* plugin)
    {
        m_plugins.erase(std::remove(m_plugins.begin(), m_plugins.end(), plugin), m_plugins.end());
    }

    // Runs the loop until the time is up, sleeping until a timer is due, a descriptor reads or a
    // callback is asked for.
    void runFor(double seconds)
    {
        const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
        while (Clock::now() < end)
        {
            auto until = end;
            for (const Timer& t : m_timers)
                until = std::min(until, t.due);
            std::vector<pollfd> waiting{ { m_wake, POLLIN, 0 } };
            for (int fd : m_fds)
                waiting.push_back({ fd, POLLIN, 0 });
            const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
            ::poll(waiting.data(), waiting.size(), static_cast<int>(std::max<long long>(0, wait) + 1));
            uint64_t count = 0;
            [[maybe_unused]] const auto read = ::read(m_wake, &count, sizeof count);
            for (size_t i = 1; i < waiting.size(); ++i)
                if ((waiting[i].revents & POLLIN) != 0)
                    for (const clap_plugin_t* p : m_plugins)
                        if (auto* fds = static_cast<const clap_plugin_posix_fd_support_t*>(
                                p->get_extension(p, CLAP_EXT_POSIX_FD_SUPPORT)))
                            fds->on_fd(p, waiting[i].fd, CLAP_POSIX_FD_READ);
            const auto now = Clock::now();
            for (size_t i = 0; i < m_timers.size(); ++i)
                if (m_timers[i].due <= now)
                {
                    m_timers[i].due = now + std::chrono::milliseconds(m_timers[i].periodMs);
                    const clap_id id = m_timers[i].id;
                    for (const clap_plugin_t* p : m_plugins)
                        if (auto* timers = static_cast<const clap_plugin_timer_support_t*>(
                                p->get_extension(p, CLAP_EXT_TIMER_SUPPORT)))
                            timers->on_timer(p, id);
                }
            if (m_callback.exchange(false))
                for (const clap_plugin_t* p : m_plugins)
                    p->on_main_thread(p);
        }
    }

private:
    using Clock = std::chrono::steady_clock;
    struct Timer
    {
        clap_id id;
        uint32_t periodMs;
        Clock::time_point due;
    };

    static MainLoop& of(const clap_host_t* h) { return *static_cast<MainLoop*>(h->host_data); }

    int m_mode;
    clap_host_t m_host{};
    int m_wake = -1;
    std::atomic<bool> m_callback{ false };
    std::vector<const clap_plugin_t*> m_plugins;
    std::vector<Timer> m_timers;
    std::vector<int> m_fds;
    clap_id m_nextTimer = 1;

    static inline const clap_host_timer_support_t kTimer = {
        [](const clap_host_t* h, uint32_t period, clap_id* id) {
            MainLoop& loop = of(h);
            *id = loop.m_nextTimer++;
            loop.m_timers.push_back({ *id, std::max<uint32_t>(1, period), Clock::now() + std::chrono::milliseconds(period) });
            return true;
        },
        [](const clap_host_t* h, clap_id id) {
            auto& timers = of(h).m_timers;
            timers.erase(std::remove_if(timers.begin(), timers.end(), [id](const Timer& t) { return t.id == id; }),
                         timers.end());
            return true;
        }
    };
    static inline const clap_host_posix_fd_support_t kFd = {
        [](const clap_host_t* h, int fd, clap_posix_fd_flags_t) {
            of(h).m_fds.push_back(fd);
            return true;
        },
        [](const clap_host_t*, int, clap_posix_fd_flags_t) { return true; },
        [](const clap_host_t* h, int fd) {
            auto& fds = of(h).m_fds;
            fds.erase(std::remove(fds.begin(), fds.end(), fd), fds.end());
            return true;
        }
    };

};

// The audio threads add their ids as they start, beside each other.
std::mutex g_audioThreadsMutex;

// One instance on an audio thread of its own: a note at block 1, released at block 40, then
// silent blocks at real pace until it stops.
class Played
{
public:
    Played(const clap_plugin_factory_t* factory, MainLoop& loop, std::set<std::string>& audioThreads)
        : m_loop(loop)
    {
        m_plugin = factory->create_plugin(factory, loop.host(), factory->get_plugin_descriptor(factory, 0)->id);
        if (m_plugin == nullptr || !m_plugin->init(m_plugin))
            return;
        loop.add(m_plugin);
        if (!m_plugin->activate(m_plugin, kRate, 1, kBlock))
            return;
        m_thread = std::thread([this, &audioThreads] {
            {
                const std::lock_guard<std::mutex> lock(g_audioThreadsMutex);
                audioThreads.insert(idlethreads::thisThreadId());
            }
            m_plugin->start_processing(m_plugin);
            clapTest::StereoOut audio(kBlock);
            clapTest::OutputEvents out;
            out.events.reserve(256);
            clapTest::EventList on, off, none;
            on.midi(0, 0x90, 69, 100);
            off.midi(0, 0x80, 69, 0);
            idlethreads::playAtPace(m_stop, kRate, static_cast<int>(kBlock), [&](long index) {
                out.events.clear();
                clap_process_t p{};
                p.steady_time = -1;
                p.frames_count = kBlock;
                p.audio_outputs = &audio.buffer;
                p.audio_outputs_count = 1;
                p.in_events = &(index == 1 ? on : index == 40 ? off : none).in;
                p.out_events = &out.out;
                m_plugin->process(m_plugin, &p);
            });
            m_plugin->stop_processing(m_plugin);
        });
        m_ready = true;
    }
    ~Played()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_plugin == nullptr)
            return;
        if (m_ready)
            m_plugin->deactivate(m_plugin);
        m_loop.remove(m_plugin);
        m_plugin->destroy(m_plugin);
    }
    bool ready() const { return m_ready; }

    // The editor in a window of the host's, served for a second by the host's loop and closed.
    bool lookAtEditor()
    {
#if Q7R_HAVE_X11
        auto* gui = static_cast<const clap_plugin_gui_t*>(m_plugin->get_extension(m_plugin, CLAP_EXT_GUI));
        Display* display = XOpenDisplay(nullptr);
        if (display == nullptr || gui == nullptr || !gui->create(m_plugin, CLAP_WINDOW_API_X11, false))
        {
            if (display != nullptr)
                XCloseDisplay(display);
            return false;
        }
        const Window parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 800, 550, 0, 0, 0);
        XMapWindow(display, parent);
        XSync(display, False);
        clap_window_t window{};
        window.api = CLAP_WINDOW_API_X11;
        window.x11 = parent;
        const bool shown = gui->set_parent(m_plugin, &window) && gui->show(m_plugin);
        m_loop.runFor(1.0);
        gui->hide(m_plugin);
        gui->destroy(m_plugin);
        XDestroyWindow(display, parent);
        XCloseDisplay(display);
        return shown;
#else
        return false;
#endif
    }

private:
    MainLoop& m_loop;
    const clap_plugin_t* m_plugin = nullptr;
    std::thread m_thread;
    std::atomic<bool> m_stop{ false };
    bool m_ready = false;
};
}

int main(int argc, char** argv)
{
    std::string module = Q7R_CLAP_MODULE;
    bool editor = false;
    for (int i = 1; i < argc; ++i)
    {
        if (std::string(argv[i]) == "--clap" && i + 1 < argc)
            module = argv[i + 1];
        editor = editor || std::string(argv[i]) == "--editor";
    }
    clapTest::LoadedModule loaded(module.c_str());
    if (loaded.factory == nullptr)
    {
        std::fprintf(stderr, "BM_ClapIdle: cannot load %s\n", module.c_str());
        return 1;
    }
    const double settle = secondsFrom("Q7R_IDLE_SETTLE", 2.0);
    const double measured = secondsFrom("Q7R_IDLE_SECONDS", 10.0);
    const std::string self = idlethreads::thisThreadId();
    // The host's own threads, there before any instance.
    std::set<std::string> known;
    for (const auto& [tid, c] : threadSwitches())
        if (tid != self)
            known.insert(tid);
    std::printf("Wake-ups a second of the host's main thread and of the plug-in's threads, %.0f s after the last note%s, over "
                "%.0f s (the audio threads left out); bound %.0f\n",
                settle, editor ? " and after each instance's editor was opened and closed" : "", measured, kBoundPerSecond);
    for (int mode = 0; mode < 3; ++mode)
        for (const int count : { 1, 4, 8 })
        {
            MainLoop loop(mode);
            std::set<std::string> audioThreads;
            std::vector<std::unique_ptr<Played>> played;
            for (int i = 0; i < count; ++i)
            {
                played.push_back(std::make_unique<Played>(loaded.factory, loop, audioThreads));
                if (!played.back()->ready())
                {
                    std::fprintf(stderr, "BM_ClapIdle: an instance did not start\n");
                    return 1;
                }
                if (editor && !played.back()->lookAtEditor())
                {
                    std::fprintf(stderr, "BM_ClapIdle: an editor did not open (no display?)\n");
                    return 1;
                }
            }
            loop.runFor(settle);
            const auto start = threadSwitches();
            const auto t0 = std::chrono::steady_clock::now();
            loop.runFor(measured);
            const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            const auto end = threadSwitches();
            std::map<std::string, double> byName;
            double sum = 0.0;
            const std::set<std::string> audio = [&] {
                const std::lock_guard<std::mutex> lock(g_audioThreadsMutex);
                return audioThreads;
            }();
            for (const auto& [tid, c] : end)
            {
                const auto it = start.find(tid);
                // The host's other threads, present before the instances, are not the plug-in's.
                if (it == start.end() || audio.count(tid) != 0 || (tid != self && known.count(tid) != 0))
                    continue;
                const double rate = static_cast<double>(c.switches - it->second.switches) / elapsed;
                byName[tid == self ? "host main" : c.name] += rate;
                sum += rate;
            }
            std::printf("%-12s %d instance%s: %6.1f a second (%s)  ", kModes[mode], count, count == 1 ? " " : "s", sum,
                        sum <= kBoundPerSecond ? "within" : "OVER");
            for (const auto& [name, rate] : byName)
                std::printf(" %s %.1f", name.c_str(), rate);
            std::printf("\n");
            std::fflush(stdout);
            played.clear();
        }
    loaded.unload();
    return 0;
}
