// The plug-ins' editors on X servers of the test's own (Xvfb, started and killed here), in a host
// that keeps no X connection of its own: the host's windows are made by a connection that leaves
// them on the server as it closes, and the pictures are read by one opened only for that. The
// product's CLAP file through its entry and the LV2 bundle's binary through its descriptors.
//
// When the server of an open editor goes away the host goes on (Xlib would end it through the
// plug-in's own connection) and hears that its editor closed (CLAP: closed, destroyed; LV2: the
// idle call answers closed). An editor asked for then opens on the display DISPLAY names now and
// draws there, with no X error; while an editor is open on one display, one asked for on another
// is refused, and opens there once the first has closed.
#include "support/LockCallCounter.h"
#include "support/MemoryCallCount.h"
#include "support/WakeCallCounter.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "ClapProductModule.h"
#include "ClapTestHost.h"
#include "Lv2Binary.h"

extern char** environ;

namespace
{
constexpr int kWidth = 800, kHeight = 550;

// Xvfb on a display number it picks itself, ready once it has told the number; killed by stop()
// or at the end of the test.
class OwnServer
{
public:
    OwnServer()
    {
        int ready[2];
        if (pipe(ready) != 0)
            return;
        m_pid = fork();
        if (m_pid == 0)
        {
            close(ready[0]);
            const std::string fd = std::to_string(ready[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "1024x768x24",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(ready[1]);
        // The number comes once the server accepts connections (a minute is far beyond its start).
        std::string number;
        pollfd wait{ ready[0], POLLIN, 0 };
        char c = 0;
        while (m_pid > 0 && poll(&wait, 1, 60000) == 1 && read(ready[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(ready[0]);
        if (!number.empty())
            m_name = ":" + number;
    }
    ~OwnServer() { stop(); }

    bool running() const { return !m_name.empty(); }
    const std::string& name() const { return m_name; }

    // Ends the server at once, as a crash or a closed session does.
    void stop()
    {
        if (m_pid <= 0)
            return;
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
    std::string m_name;
};

// A host's window on `server`, made and held by a process of its own (this program run as
// `--hold-window DISPLAY`), so that this process keeps no connection to the server. The window
// goes when the holder does, at the end of the test or with its server.
class HostWindow
{
public:
    explicit HostWindow(const OwnServer& server)
    {
        int out[2], hold[2];
        if (pipe2(out, O_CLOEXEC) != 0 || pipe2(hold, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, hold[0], STDIN_FILENO);
        char holdArg[] = "--hold-window";
        std::string name = server.name();
        char* const args[] = { const_cast<char*>("/proc/self/exe"), holdArg, name.data(), nullptr };
        if (posix_spawn(&m_pid, "/proc/self/exe", &actions, nullptr, args, environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        close(hold[0]);
        m_hold = hold[1];
        std::string id;
        pollfd wait { out[0], POLLIN, 0 };
        char c = 0;
        while (m_pid > 0 && poll(&wait, 1, 60000) == 1 && read(out[0], &c, 1) == 1 && c != '\n')
            id += c;
        close(out[0]);
        m_window = static_cast<Window>(std::strtoul(id.c_str(), nullptr, 10));
    }
    ~HostWindow()
    {
        if (m_hold >= 0)
            close(m_hold);
        if (m_pid > 0)
        {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    Window id() const { return m_window; }

private:
    pid_t m_pid = -1;
    int m_hold = -1;
    Window m_window = 0;
};

// The holder: makes the window, says its id, and waits without a further X call until told to go.
int holdWindow(const char* name)
{
    Display* display = XOpenDisplay(name);
    if (display == nullptr)
        return 1;
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, kWidth, kHeight, 0, 0, 0);
    XMapWindow(display, window);
    XSync(display, False);
    std::printf("%lu\n", window);
    std::fflush(stdout);
    char c;
    while (read(STDIN_FILENO, &c, 1) > 0)
    {
    }
    _exit(0);
}

// How many pixels of the host's window are not its black background, read by a connection
// opened for that alone.
int drawnPixels(const OwnServer& server, Window window)
{
    Display* display = XOpenDisplay(server.name().c_str());
    if (display == nullptr)
        return -1;
    int drawn = 0;
    XSync(display, False);
    if (XImage* image = XGetImage(display, window, 0, 0, kWidth, kHeight, AllPlanes, ZPixmap))
    {
        for (int y = 0; y < kHeight; y += 5)
            for (int x = 0; x < kWidth; x += 5)
                drawn += (XGetPixel(image, x, y) & 0xffffff) != 0 ? 1 : 0;
        XDestroyImage(image);
    }
    XCloseDisplay(display);
    return drawn;
}

// X errors anywhere in the process (the handler is the process's, and the plug-ins set none),
// counted from now on.
int g_xErrors = 0;
void countXErrors()
{
    g_xErrors = 0;
    XSetErrorHandler([](Display*, XErrorEvent*) {
        ++g_xErrors;
        return 0;
    });
}

// Calls `serve` (one turn of the host's loop) until `done` holds, a few milliseconds apart, for at
// most a minute.
bool serveUntil(const std::function<void()>& serve, const std::function<bool()>& done)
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

class DisplayScope
{
public:
    explicit DisplayScope(const std::string& name)
    {
        if (const char* old = std::getenv("DISPLAY"))
            m_old = old;
        set(name);
    }
    ~DisplayScope()
    {
        if (m_old.empty())
            unsetenv("DISPLAY");
        else
            setenv("DISPLAY", m_old.c_str(), 1);
    }
    void set(const std::string& name) { setenv("DISPLAY", name.c_str(), 1); }

private:
    std::string m_old;
};

// One CLAP instance's editor, its message loop run on the host's timer.
struct ClapEditor
{
    clapTest::Instance instance { clapProduct::module().factory };
    const clap_plugin_gui_t* gui = nullptr;
    const clap_plugin_timer_support_t* timers = nullptr;
    bool created = false;

    ClapEditor()
    {
        auto* p = instance.plugin;
        gui = p != nullptr ? static_cast<const clap_plugin_gui_t*>(p->get_extension(p, CLAP_EXT_GUI)) : nullptr;
        timers = p != nullptr ? static_cast<const clap_plugin_timer_support_t*>(p->get_extension(p, CLAP_EXT_TIMER_SUPPORT))
                              : nullptr;
    }
    ~ClapEditor() { close(); }

    bool open(Window parent)
    {
        if (gui == nullptr || !gui->create(instance.plugin, CLAP_WINDOW_API_X11, false))
            return false;
        created = true;
        clap_window_t window {};
        window.api = CLAP_WINDOW_API_X11;
        window.x11 = parent;
        return gui->set_parent(instance.plugin, &window) && gui->show(instance.plugin);
    }
    void close()
    {
        if (created)
            gui->destroy(instance.plugin);
        created = false;
    }
    // The plug-in's loop runs on whichever instance's host it chose.
    void serve()
    {
        for (const clap_id id : instance.host.timers)
            timers->on_timer(instance.plugin, id);
    }
};

TEST(EditorDisplay, ClapEditorOutlivesItsServerAndOpensWhereDisplayNamesNext)
{
    OwnServer first, second;
    if (!first.running() || !second.running())
        GTEST_SKIP() << "no Xvfb";
    countXErrors();
    DisplayScope display(first.name());
    ASSERT_NE(clapProduct::module().factory, nullptr);
    ClapEditor a;
    ASSERT_TRUE(a.instance.ready());
    const HostWindow hostOnFirst(first);
    const Window onFirst = hostOnFirst.id();
    ASSERT_TRUE(a.open(onFirst));
    ASSERT_TRUE(serveUntil([&] { a.serve(); }, [&] { return drawnPixels(first, onFirst) > 0; }));

    first.stop();
    ASSERT_TRUE(serveUntil([&] { a.serve(); }, [&] { return a.instance.host.guiClosed > 0; }))
        << "the host never heard that its editor closed";
    EXPECT_TRUE(a.instance.host.guiDestroyed);
    a.close();

    display.set(second.name());
    const HostWindow hostOnSecond(second);
    const Window onSecond = hostOnSecond.id();
    auto* gui = a.gui;
    EXPECT_TRUE(gui->is_api_supported(a.instance.plugin, CLAP_WINDOW_API_X11, false));
    ASSERT_TRUE(a.open(onSecond));
    countXErrors();
    EXPECT_TRUE(serveUntil([&] { a.serve(); }, [&] { return drawnPixels(second, onSecond) > 0; }))
        << "the editor draws nothing on " << second.name();
    EXPECT_EQ(0, g_xErrors);
}

TEST(EditorDisplay, ClapEditorOnAnotherDisplayWaitsForTheFirstToClose)
{
    OwnServer first, second;
    if (!first.running() || !second.running())
        GTEST_SKIP() << "no Xvfb";
    countXErrors();
    DisplayScope display(first.name());
    ASSERT_NE(clapProduct::module().factory, nullptr);
    ClapEditor a, b;
    ASSERT_TRUE(a.instance.ready() && b.instance.ready());
    const HostWindow hostOnFirst(first);
    const Window onFirst = hostOnFirst.id();
    ASSERT_TRUE(a.open(onFirst));
    ASSERT_TRUE(serveUntil([&] { a.serve(); }, [&] { return drawnPixels(first, onFirst) > 0; }));

    display.set(second.name());
    const HostWindow hostOnSecond(second);
    const Window onSecond = hostOnSecond.id();
    countXErrors();
    EXPECT_FALSE(b.open(onSecond)) << "an editor opened on " << second.name() << " while another is open on "
                                   << first.name();
    b.close();
    a.close();
    ASSERT_TRUE(b.open(onSecond));
    countXErrors();
    EXPECT_TRUE(serveUntil([&] { a.serve(); }, [&] { return drawnPixels(second, onSecond) > 0; }))
        << "the editor draws nothing on " << second.name();
    EXPECT_EQ(0, g_xErrors);
}

TEST(EditorDisplay, Lv2EditorOutlivesItsServerAndOpensWhereDisplayNamesNext)
{
    OwnServer first, second;
    if (!first.running() || !second.running())
        GTEST_SKIP() << "no Xvfb";
    countXErrors();
    DisplayScope display(first.name());
    // The fixture bank, written once for the program (the CLAP cases hold it too).
    clapProduct::dataFolders();
    Lv2Binary plugin;
    ASSERT_TRUE(plugin.ready());
    const HostWindow hostOnFirst(first);
    const Window onFirst = hostOnFirst.id();
    auto editor = plugin.openEditor(onFirst);
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(serveUntil([&] { editor->idle(); }, [&] { return drawnPixels(first, onFirst) > 0; }));

    first.stop();
    int closed = 0;
    ASSERT_TRUE(serveUntil([&] { closed = editor->idle(); }, [&] { return closed != 0; }))
        << "the editor's idle call never said it closed";
    editor.reset();

    display.set(second.name());
    const HostWindow hostOnSecond(second);
    const Window onSecond = hostOnSecond.id();
    editor = plugin.openEditor(onSecond);
    ASSERT_NE(editor, nullptr);
    countXErrors();
    EXPECT_TRUE(serveUntil([&] { EXPECT_EQ(0, editor->idle()); }, [&] { return drawnPixels(second, onSecond) > 0; }))
        << "the editor draws nothing on " << second.name();
    EXPECT_EQ(0, g_xErrors);
}

TEST(EditorDisplay, Lv2EditorOnAnotherDisplayWaitsForTheFirstToClose)
{
    OwnServer first, second;
    if (!first.running() || !second.running())
        GTEST_SKIP() << "no Xvfb";
    countXErrors();
    DisplayScope display(first.name());
    // The fixture bank, written once for the program (the CLAP cases hold it too).
    clapProduct::dataFolders();
    Lv2Binary a, b;
    ASSERT_TRUE(a.ready() && b.ready());
    const HostWindow hostOnFirst(first);
    const Window onFirst = hostOnFirst.id();
    auto editor = a.openEditor(onFirst);
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(serveUntil([&] { editor->idle(); }, [&] { return drawnPixels(first, onFirst) > 0; }));

    display.set(second.name());
    const HostWindow hostOnSecond(second);
    const Window onSecond = hostOnSecond.id();
    countXErrors();
    EXPECT_EQ(nullptr, b.openEditor(onSecond)) << "an editor opened on " << second.name()
                                               << " while another is open on " << first.name();
    editor.reset();
    editor = b.openEditor(onSecond);
    ASSERT_NE(editor, nullptr);
    countXErrors();
    EXPECT_TRUE(serveUntil([&] { editor->idle(); }, [&] { return drawnPixels(second, onSecond) > 0; }))
        << "the editor draws nothing on " << second.name();
    EXPECT_EQ(0, g_xErrors);
}
}

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "--hold-window")
        return holdWindow(argv[2]);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
