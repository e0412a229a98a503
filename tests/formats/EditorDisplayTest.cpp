// The plug-ins' editors on X servers of the test's own (Xvfb, started and killed here), in a host
// that keeps no X connection of its own: the host's windows are made and held by a process of
// their own, and the pictures are read by a connection opened only for that. The product's CLAP
// file through its entry and the LV2 bundle's binary through its descriptors.
//
// When the server of an open editor goes away the host goes on (Xlib would end it through the
// plug-in's own connection) and hears that its editor closed (CLAP: closed, destroyed; LV2: the
// idle call answers closed). An editor asked for then opens on the display DISPLAY names now and
// draws there, with no X error, a new server on the same display name included; while an editor
// is open on one display, one asked for on another is refused, and opens there once the first has
// closed.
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
#include <random>
#include <string>
#include <thread>

#include "ClapEditorHost.h"
#include "Lv2Binary.h"

extern char** environ;

namespace
{
using clapTest::serveUntil;
constexpr int kWidth = 800, kHeight = 550;

// The first line a child process writes to `fd`, which is then closed; a minute is far beyond
// the time it takes.
std::string lineFrom(int fd)
{
    std::string line;
    pollfd wait { fd, POLLIN, 0 };
    char c = 0;
    while (poll(&wait, 1, 60000) == 1 && read(fd, &c, 1) == 1 && c != '\n')
        line += c;
    close(fd);
    return line;
}

// Xvfb on a display number it picks itself, or on a given one (":N"), ready once it has told the
// number; killed by stop() or at the end of the test.
class OwnServer
{
public:
    OwnServer() { start(""); }
    explicit OwnServer(const std::string& name) { start(name); }
    // A number far above those servers that pick their own take (the lowest free), so that one
    // killed here can start again on its number while other tests start servers beside it.
    struct HighNumber
    {
    };
    explicit OwnServer(HighNumber)
    {
        std::mt19937 pick(std::random_device {}());
        for (int attempt = 0; attempt < 50 && !running(); ++attempt)
        {
            stop();
            start(":" + std::to_string(std::uniform_int_distribution<int>(2000, 29999)(pick)));
        }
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
    void start(const std::string& name)
    {
        int ready[2];
        if (pipe(ready) != 0)
            return;
        // Made before the fork: the child only closes and replaces itself.
        const std::string fd = std::to_string(ready[1]);
        m_pid = fork();
        if (m_pid == 0)
        {
            close(ready[0]);
            // A server killed on that number left its lock and socket files: Xvfb takes them over.
            // Never reset: one that does refuses an editor opening just as the last one closed.
            if (name.empty())
                execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-noreset", "-nolisten", "tcp", "-screen", "0", "1024x768x24",
                       static_cast<char*>(nullptr));
            else
                execlp("Xvfb", "Xvfb", name.c_str(), "-displayfd", fd.c_str(), "-noreset", "-nolisten", "tcp", "-screen", "0",
                       "1024x768x24", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(ready[1]);
        // The number comes once the server accepts connections.
        const std::string number = lineFrom(ready[0]);
        if (!number.empty())
            m_name = ":" + number;
    }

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
        const std::string id = lineFrom(out[0]);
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

// One plug-in instance's editor as its host drives it, whatever the format.
class HostedEditor
{
public:
    virtual ~HostedEditor() = default;
    virtual bool ready() const = 0;
    // Made, put in the host's window and shown; false where the plug-in refuses.
    virtual bool open(Window parent) = 0;
    virtual void close() = 0;
    // One turn of the host's loop (the plug-in's runs on it).
    virtual void serve() = 0;
    // Whether the plug-in has told the host that its editor closed for good.
    virtual bool closedByPlugIn() const = 0;
};

// The CLAP file's: its message loop runs on the host's timer, and the host hears a closed editor
// through its gui extension.
class ClapEditor final : public HostedEditor
{
public:
    bool ready() const override { return editor.ready(); }
    bool open(Window parent) override { return editor.open(parent); }
    void close() override { editor.close(); }
    // The plug-in runs its loop on whichever instance's host it chose.
    void serve() override { editor.serve(); }
    bool closedByPlugIn() const override { return editor.closedByPlugIn(); }

private:
    clapTest::EditorHost editor;
};

// The LV2 bundle's: the host calls the editor's idle function, which says when it closed.
class Lv2Editor final : public HostedEditor
{
public:
    bool ready() const override { return plugin.ready(); }
    bool open(Window parent) override
    {
        editor = plugin.openEditor(parent);
        idled = 0;
        return editor != nullptr;
    }
    void close() override { editor.reset(); }
    void serve() override
    {
        if (editor != nullptr)
            idled = editor->idle();
    }
    bool closedByPlugIn() const override { return idled != 0; }

private:
    Lv2Binary plugin;
    std::unique_ptr<Lv2Binary::Editor> editor;
    int idled = 0;
};

using MakeEditor = std::unique_ptr<HostedEditor> (*)();

// Two instances' editors of one format in one host, whose loop serves both.
struct EditorPair
{
    explicit EditorPair(MakeEditor make) : a(make()), b(make()) {}
    void serve() const
    {
        a->serve();
        b->serve();
    }
    std::unique_ptr<HostedEditor> a, b;
};

class EditorDisplay : public ::testing::TestWithParam<MakeEditor>
{
protected:
    void SetUp() override
    {
        if (!first.running() || !second.running())
            GTEST_SKIP() << "no Xvfb";
        // The fixture bank, written once for the program.
        clapProduct::dataFolders();
        countXErrors();
    }

    OwnServer first { OwnServer::HighNumber {} }, second;
};

TEST_P(EditorDisplay, AnEditorOutlivesItsServerAndOpensWhereDisplayNamesNext)
{
    DisplayScope display(first.name());
    const HostWindow hostOnFirst(first), hostOnSecond(second);
    const auto a = GetParam()();
    ASSERT_TRUE(a->ready());
    ASSERT_TRUE(a->open(hostOnFirst.id()));
    ASSERT_TRUE(serveUntil([&] { a->serve(); }, [&] { return drawnPixels(first, hostOnFirst.id()) > 0; }));

    first.stop();
    ASSERT_TRUE(serveUntil([&] { a->serve(); }, [&] { return a->closedByPlugIn(); }))
        << "the host never heard that its editor closed";
    a->close();

    display.set(second.name());
    ASSERT_TRUE(a->open(hostOnSecond.id()));
    g_xErrors = 0;
    EXPECT_TRUE(serveUntil([&] { a->serve(); }, [&] { return drawnPixels(second, hostOnSecond.id()) > 0; }))
        << "the editor draws nothing on " << second.name();
    EXPECT_FALSE(a->closedByPlugIn());
    EXPECT_EQ(0, g_xErrors);
}

// A session restarted: the server of the open editor dies and another starts on its number, where
// the host opens the editor again once it has heard that it closed. The new server then goes
// away with no editor open, seen by the plug-in's own thread, and the plug-in still ends.
TEST_P(EditorDisplay, AnEditorDrawsOnANewServerOfItsDisplay)
{
    DisplayScope display(first.name());
    auto a = GetParam()();
    ASSERT_TRUE(a->ready());
    std::unique_ptr<OwnServer> started;
    {
        const HostWindow hostOnFirst(first);
        ASSERT_TRUE(a->open(hostOnFirst.id()));
        ASSERT_TRUE(serveUntil([&] { a->serve(); }, [&] { return drawnPixels(first, hostOnFirst.id()) > 0; }));
        first.stop();
        // At once, before another test's server takes the number that has just come free.
        started = std::make_unique<OwnServer>(first.name());
        ASSERT_TRUE(serveUntil([&] { a->serve(); }, [&] { return a->closedByPlugIn(); }))
            << "the host never heard that its editor closed";
        a->close();
    }
    OwnServer& again = *started;
    ASSERT_TRUE(again.running()) << "no new server on " << first.name();
    {
        const HostWindow host(again);
        g_xErrors = 0;
        ASSERT_TRUE(a->open(host.id()));
        EXPECT_TRUE(serveUntil([&] { a->serve(); }, [&] { return drawnPixels(again, host.id()) > 0; }))
            << "the editor draws nothing on the new server of " << again.name();
        EXPECT_FALSE(a->closedByPlugIn());
        EXPECT_EQ(0, g_xErrors);
        a->close();
    }
    again.stop();
    a.reset();
}

// The same, with the host opening another instance's editor on the new server before anything
// has read the old connection since its server went away: the new editor draws (the old one
// closes now), or is refused until the host has closed the old one and then draws.
TEST_P(EditorDisplay, AnEditorOpenedRightAfterANewServerStartsDraws)
{
    DisplayScope display(first.name());
    const EditorPair pair(GetParam());
    const auto& a = pair.a;
    const auto& b = pair.b;
    ASSERT_TRUE(a->ready() && b->ready());
    const auto serveBoth = [&] { pair.serve(); };
    std::unique_ptr<OwnServer> again;
    std::unique_ptr<HostWindow> host;
    {
        const HostWindow hostOnFirst(first);
        ASSERT_TRUE(a->open(hostOnFirst.id()));
        ASSERT_TRUE(serveUntil(serveBoth, [&] { return drawnPixels(first, hostOnFirst.id()) > 0; }));
        first.stop();
        // At once, as above.
        again = std::make_unique<OwnServer>(first.name());
        ASSERT_TRUE(again->running()) << "no new server on " << first.name();
        host = std::make_unique<HostWindow>(*again);
        g_xErrors = 0;
        if (!b->open(host->id()))
        {
            b->close();
            ASSERT_TRUE(serveUntil(serveBoth, [&] { return a->closedByPlugIn(); }));
            a->close();
            ASSERT_TRUE(b->open(host->id()));
        }
    }
    EXPECT_TRUE(serveUntil(serveBoth, [&] { return drawnPixels(*again, host->id()) > 0; }))
        << "the editor draws nothing on the new server of " << again->name();
    EXPECT_TRUE(serveUntil(serveBoth, [&] { return a->closedByPlugIn(); })) << "the old editor never closed";
    EXPECT_FALSE(b->closedByPlugIn());
    EXPECT_EQ(0, g_xErrors);
}

TEST_P(EditorDisplay, AnEditorOnAnotherDisplayWaitsForTheFirstToClose)
{
    DisplayScope display(first.name());
    const HostWindow hostOnFirst(first), hostOnSecond(second);
    const EditorPair pair(GetParam());
    const auto& a = pair.a;
    const auto& b = pair.b;
    ASSERT_TRUE(a->ready() && b->ready());
    const auto serveBoth = [&] { pair.serve(); };
    ASSERT_TRUE(a->open(hostOnFirst.id()));
    ASSERT_TRUE(serveUntil(serveBoth, [&] { return drawnPixels(first, hostOnFirst.id()) > 0; }));

    display.set(second.name());
    g_xErrors = 0;
    EXPECT_FALSE(b->open(hostOnSecond.id())) << "an editor opened on " << second.name() << " while another is open on "
                                             << first.name();
    b->close();
    a->close();
    ASSERT_TRUE(b->open(hostOnSecond.id()));
    EXPECT_TRUE(serveUntil(serveBoth, [&] { return drawnPixels(second, hostOnSecond.id()) > 0; }))
        << "the editor draws nothing on " << second.name();
    EXPECT_EQ(0, g_xErrors);
}

INSTANTIATE_TEST_SUITE_P(Formats, EditorDisplay,
                         ::testing::Values(+[]() -> std::unique_ptr<HostedEditor> { return std::make_unique<ClapEditor>(); },
                                           +[]() -> std::unique_ptr<HostedEditor> { return std::make_unique<Lv2Editor>(); }),
                         [](const ::testing::TestParamInfo<MakeEditor>& info) {
                             return info.index == 0 ? std::string("Clap") : std::string("Lv2");
                         });
}

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "--hold-window")
        return holdWindow(argv[2]);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
