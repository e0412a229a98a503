// The editor as each deliverable opens it: the product's CLAP file through the project's test
// host (embedded in an X11 window of the host's), the LV2 bundle through JUCE's LV2 host, and
// the standalone program as its own process with its own window.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include "ClapProductModule.h"
#include "XDesktop.h"
#include "plugin/cPluginPath.h"
#include "Lv2Product.h"
#include "support/OfflineSettings.h"
#include "support/Patience.h"
#include "support/SpawnedProcess.h"
#include "support/ThreadNames.h"
#include "support/ToneBank.h"

namespace juce
{
// JUCE's run loop on Linux (juce_events): dispatches what is ready for the message thread, X
// events and messages, and answers false once nothing is. JUCE's plug-in clients declare it so.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}

namespace
{
// The CLAP and LV2 editors run in this process and keep their settings below HOME: the whole test
// runs under a scratch HOME whose settings switch the update check off, so no editor asks the
// maker's server anything when its splash ends.
class OfflineHome : public ::testing::Environment
{
public:
    void SetUp() override
    {
        ASSERT_TRUE(m_home.getFile().createDirectory());
        ASSERT_TRUE(writeSettingsWithoutUpdateCheck(m_home.getFile()));
        setenv("HOME", m_home.getFile().getFullPathName().toRawUTF8(), 1);
        setenv("XDG_CONFIG_HOME", m_home.getFile().getChildFile(".config").getFullPathName().toRawUTF8(), 1);
    }
    void TearDown() override { m_home.getFile().deleteRecursively(); }

private:
    juce::TemporaryFile m_home;
};
::testing::Environment* const g_offlineHome = ::testing::AddGlobalTestEnvironment(new OfflineHome);

// The factory sounds every editor here plays: the sine as four tones, each with the sound controls
// of an instrument the demo set has (Sound Id 0 the piano's five, 1 the same as another picture,
// 8 an organ's none, 5 the harpsichord's one), so that the panel's knobs show which tone plays.
constexpr int kKeysSound = 0, kOtherPictureSound = 1, kOrganSound = 8, kHarpsichordSound = 5;
std::vector<uint8_t> soundControlsBank()
{
    // Key-off noise, damper noise, damper resonance, hammer noise, string resonance; none; none;
    // off noise.
    return tonebank::makeControlsBank({ { 2, 3, 19, 1, 4 }, {}, {}, { 5 } });
}
const char* const kSoundControlsList =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<soundinfo version=\"1.0\" plugin=\"test\">"
    "<soundfontlist><soundfont filename=\"tone.sf2\" block=\"0\"/></soundfontlist><tonelist>"
    "<tone name=\"Keys\" id=\"0\" cc00=\"0\" cc32=\"0\" pc=\"0\" icon=\"0\" soundfont=\"tone.sf2\" group=\"Test\"/>"
    "<tone name=\"Keys Again\" id=\"1\" cc00=\"0\" cc32=\"0\" pc=\"1\" icon=\"3\" soundfont=\"tone.sf2\" group=\"Test\"/>"
    "<tone name=\"Harpsi\" id=\"5\" cc00=\"0\" cc32=\"0\" pc=\"3\" icon=\"3\" soundfont=\"tone.sf2\" group=\"Test\"/>"
    "<tone name=\"Organ\" id=\"8\" cc00=\"0\" cc32=\"0\" pc=\"2\" icon=\"4\" soundfont=\"tone.sf2\" group=\"Test\"/>"
    "</tonelist></soundinfo>";

// Both plug-ins of this program play those sounds: the factory folder the CLAP file's fixture holds.
class SoundControlsFixture : public ::testing::Environment
{
public:
    void SetUp() override
    {
        // The bare server's cases run in processes of their own, which take the folders themselves.
        if (std::getenv("Q7R_BARE_X") != nullptr)
            return;
        // The default fixture goes first: two at once would wait for each other's lock.
        clapProduct::dataFolders().reset();
        clapProduct::dataFolders() = std::make_unique<realdata::RealDataFolders>(soundControlsBank(), kSoundControlsList);
        // The cases of a machine without sounds run in a process of their own: the factory folder
        // is there, its sound list is not.
        if (withoutSounds())
            cPluginPath().getFactorySoundFolder().getChildFile("sound_list.kql").deleteFile();
    }
    static bool withoutSounds() { return std::getenv("Q7R_NO_SOUNDS") != nullptr; }
};
::testing::Environment* const g_soundControls = ::testing::AddGlobalTestEnvironment(new SoundControlsFixture);

// Like a desktop host: the window manager's atoms exist, and X errors are counted, not fatal.
int g_xErrors = 0;

Display* openDisplay()
{
    Display* display = std::getenv("DISPLAY") != nullptr ? XOpenDisplay(nullptr) : nullptr;
    if (display == nullptr)
        return nullptr;
    xdesktop::internWindowManagerAtoms(display);
    XSetErrorHandler([](Display*, XErrorEvent*) {
        ++g_xErrors;
        return 0;
    });
    return display;
}

TEST(EditorInHosts, ClapOpensTheEditorAtDesignSizeAndKeepsItsRatio)
{
    Display* display = openDisplay();
    if (display == nullptr)
        GTEST_SKIP() << "no X display";
    auto& m = clapProduct::module();
    ASSERT_NE(m.factory, nullptr);
    clapTest::Instance a(m.factory);
    ASSERT_TRUE(a.ready());
    auto* p = a.plugin;
    auto* gui = static_cast<const clap_plugin_gui_t*>(p->get_extension(p, CLAP_EXT_GUI));
    ASSERT_NE(gui, nullptr);

    const Window parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1200, 900, 0, 0, 0);
    XMapWindow(display, parent);
    XFlush(display);

    ASSERT_TRUE(gui->create(p, CLAP_WINDOW_API_X11, false));
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(gui->get_size(p, &w, &h));
    EXPECT_EQ(800u, w);
    EXPECT_EQ(550u, h);
    clap_gui_resize_hints_t hints{};
    ASSERT_TRUE(gui->get_resize_hints(p, &hints));
    EXPECT_TRUE(hints.preserve_aspect_ratio);
    EXPECT_NEAR(800.0 / 550.0, double(hints.aspect_ratio_width) / double(hints.aspect_ratio_height), 1e-3);

    clap_window_t window{};
    window.api = CLAP_WINDOW_API_X11;
    window.x11 = parent;
    ASSERT_TRUE(gui->set_parent(p, &window));
    EXPECT_TRUE(gui->show(p));
    // The host asks for a size of the editor's ratio, as its hints say.
    ASSERT_TRUE(gui->set_size(p, 1200, 825));
    ASSERT_TRUE(gui->get_size(p, &w, &h));
    EXPECT_EQ(1200u, w);
    EXPECT_EQ(825u, h);

    auto* timers = static_cast<const clap_plugin_timer_support_t*>(p->get_extension(p, CLAP_EXT_TIMER_SUPPORT));
    ASSERT_NE(timers, nullptr);
    for (int i = 0; i < 20; ++i)
        timers->on_timer(p, a.host.timers.front());

    Window root = 0, parentOfParent = 0, *children = nullptr;
    unsigned int count = 0;
    XQueryTree(display, parent, &root, &parentOfParent, &children, &count);
    EXPECT_GE(count, 1u) << "the editor sits in the host's window";
    if (children != nullptr)
        XFree(children);

    EXPECT_TRUE(gui->hide(p));
    gui->destroy(p);
    XDestroyWindow(display, parent);
    XSync(display, False);
    XCloseDisplay(display);
    EXPECT_EQ(0, g_xErrors);
}

// The carousel's name and picture as the host's window shows them (the upper part of the middle
// column, above the assistant, of an editor at its design size in the window's corner).
std::vector<unsigned long> pixelsOf(Display* display, Window window, int x, int y, int w, int h)
{
    std::vector<unsigned long> pixels;
    XSync(display, False);
    if (XImage* image = XGetImage(display, window, x, y, w, h, AllPlanes, ZPixmap))
    {
        pixels.reserve(size_t(w) * h);
        for (int row = 0; row < h; ++row)
            for (int column = 0; column < w; ++column)
                pixels.push_back(XGetPixel(image, column, row));
        XDestroyImage(image);
    }
    return pixels;
}

std::vector<unsigned long> carouselPixels(Display* display, Window window)
{
    return pixelsOf(display, window, 280, 40, 240, 230);
}

// The whole editor at its design size in the window's corner.
constexpr int kEditorWidth = 800, kEditorHeight = 550;
std::vector<unsigned long> editorPixels(Display* display, Window window)
{
    return pixelsOf(display, window, 0, 0, kEditorWidth, kEditorHeight);
}

// Where two pictures of the whole editor differ, part by part of the panel.
std::string differences(const std::vector<unsigned long>& a, const std::vector<unsigned long>& b)
{
    struct Part
    {
        const char* name;
        int x, y, w, h;
    };
    const Part parts[] = { { "top bar", 0, 0, 800, 36 },          { "tuning and sound controls", 0, 36, 267, 446 },
                           { "carousel", 267, 36, 266, 239 },    { "assistant", 267, 275, 266, 207 },
                           { "effects and ambience", 533, 36, 267, 446 }, { "keyboard", 0, 482, 800, 68 } };
    if (a.size() != b.size())
        return "pictures of different sizes";
    std::string report;
    for (const Part& part : parts)
    {
        int changed = 0;
        for (int y = part.y; y < part.y + part.h; ++y)
            for (int x = part.x; x < part.x + part.w; ++x)
                changed += a[size_t(y) * kEditorWidth + size_t(x)] != b[size_t(y) * kEditorWidth + size_t(x)] ? 1 : 0;
        if (changed > 0)
            report += std::string(report.empty() ? "" : ", ") + part.name + " " + std::to_string(changed) + " of "
                      + std::to_string(part.w * part.h) + " pixels";
    }
    return report;
}

// Grabs until the editor has painted (no colour covers half its window) and its picture has
// stayed the same for 15 grabs in a row, within a bound far above a loaded machine's time; what
// it shows then.
template <typename Grab>
std::vector<unsigned long> settledPicture(Grab grab)
{
    std::vector<unsigned long> last;
    int same = 0;
    const auto bound = std::chrono::steady_clock::now() + std::chrono::milliseconds(testsupport::kPatienceMs);
    while (same < 15 && std::chrono::steady_clock::now() < bound)
    {
        auto seen = grab();
        const bool painted = !seen.empty()
                             && std::count(seen.begin(), seen.end(), seen[seen.size() / 2]) < long(seen.size()) / 2;
        same = painted && seen == last ? same + 1 : 0;
        last = std::move(seen);
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
    return last;
}

// One CLAP editor in a window of the host's, its message loop run on the host's timer.
struct ClapEditor
{
    clapTest::Instance& instance;
    Display* display;
    Window parent = 0;
    const clap_plugin_gui_t* gui = nullptr;
    const clap_plugin_timer_support_t* timers = nullptr;

    ClapEditor(clapTest::Instance& a, Display* d) : instance(a), display(d)
    {
        auto* p = a.plugin;
        gui = static_cast<const clap_plugin_gui_t*>(p->get_extension(p, CLAP_EXT_GUI));
        timers = static_cast<const clap_plugin_timer_support_t*>(p->get_extension(p, CLAP_EXT_TIMER_SUPPORT));
        parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 800, 550, 0, 0, 0);
        XMapWindow(display, parent);
        XSync(display, False);
    }
    ~ClapEditor()
    {
        close();
        XDestroyWindow(display, parent);
        XSync(display, False);
    }
    bool open()
    {
        if (gui == nullptr || timers == nullptr || !gui->create(instance.plugin, CLAP_WINDOW_API_X11, false))
            return false;
        clap_window_t window{};
        window.api = CLAP_WINDOW_API_X11;
        window.x11 = parent;
        opened = gui->set_parent(instance.plugin, &window) && gui->show(instance.plugin);
        return opened;
    }
    void close()
    {
        if (gui != nullptr && opened)
        {
            gui->hide(instance.plugin);
            gui->destroy(instance.plugin);
        }
        opened = false;
    }
    void serve(int times = 1)
    {
        for (int i = 0; i < times && !instance.host.timers.empty(); ++i)
            timers->on_timer(instance.plugin, instance.host.timers.front());
    }
    // Serves the editor's loop until the carousel shows what `wanted` accepts (within a bound far
    // above a loaded machine's time); returns what it shows then.
    template <typename Wanted>
    std::vector<unsigned long> carouselWhen(Wanted wanted)
    {
        std::vector<unsigned long> seen;
        const auto bound = std::chrono::steady_clock::now() + std::chrono::milliseconds(testsupport::kPatienceMs);
        while (std::chrono::steady_clock::now() < bound)
        {
            serve();
            seen = carouselPixels(display, parent);
            if (wanted(seen))
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
        }
        return seen;
    }
    // What the carousel shows once it has shown the same for a quarter of a second.
    std::vector<unsigned long> settledCarousel()
    {
        std::vector<unsigned long> last;
        int same = 0;
        return carouselWhen([&](const std::vector<unsigned long>& seen) {
            same = seen == last && !seen.empty() ? same + 1 : 0;
            last = seen;
            return same >= 15;
        });
    }
    bool opened = false;
};

// A host sets the Sound Id while the editor is open, by a parameter event in a block and by a
// flush, and through a state: the carousel names the tone that plays (the fixture's second tone
// has a picture and a name of its own), also in an editor opened afterwards.
void carouselFollowsTheHostsSoundId(Display* display)
{
    auto& m = clapProduct::module();
    ASSERT_NE(m.factory, nullptr);
    if (!clapProduct::dataFolders()->fixtureWritten())
        GTEST_SKIP() << "the factory folder holds another sound list (an installed copy is left alone)";
    clapTest::Instance a(m.factory);
    ASSERT_TRUE(a.ready());
    a.activate();
    const clap_id soundId = clapTest::fnv1a("soundId");
    ClapEditor editor(a, display);
    // The first editor of an instance opens under the splash: the carousel is read in later ones.
    ASSERT_TRUE(editor.open());
    editor.close();
    ASSERT_TRUE(editor.open());
    const auto first = editor.settledCarousel();
    ASSERT_FALSE(first.empty());

    clapTest::EventList event;
    event.param(0, soundId, 1.0);
    a.process(64, event);
    const auto second = editor.carouselWhen([&](const auto& seen) { return seen != first; });
    EXPECT_NE(first, second) << "the carousel still shows the first tone after the host's event";
    EXPECT_EQ(second, editor.settledCarousel());

    a.setByFlush(soundId, 0.0);
    EXPECT_EQ(first, editor.carouselWhen([&](const auto& seen) { return seen == first; })) << "by flush, back";
    a.setByFlush(soundId, 1.0);
    EXPECT_EQ(second, editor.carouselWhen([&](const auto& seen) { return seen == second; })) << "by flush";

    editor.close();
    ASSERT_TRUE(editor.open());
    EXPECT_EQ(second, editor.settledCarousel()) << "an editor opened again";

    clapTest::ByteStream saved;
    saved.bytes = a.save();
    a.setByFlush(soundId, 0.0);
    EXPECT_EQ(first, editor.carouselWhen([&](const auto& seen) { return seen == first; }));
    ASSERT_TRUE(a.state->load(a.plugin, &saved.is));
    EXPECT_EQ(second, editor.carouselWhen([&](const auto& seen) { return seen == second; })) << "a state restored";
}

TEST(EditorInHosts, ClapCarouselShowsTheToneTheHostSets)
{
    Display* display = openDisplay();
    if (display == nullptr)
        GTEST_SKIP() << "no X display";
    carouselFollowsTheHostsSoundId(display);
    XCloseDisplay(display);
    EXPECT_EQ(0, g_xErrors);
}

// A change that reaches the plug-in by one road, and the name of the road.
struct Road
{
    const char* name;
    std::function<void()> take;
};

// After each road the open editor shows what an editor opened afresh shows: every part (the
// sound controls, the carousel, the effect and ambience rows, the tuning, the top bar) follows
// what plays, whichever way it changed. `open` and `close` the editor, `serve` its loop, `grab`
// its picture.
template <typename Open, typename Close, typename Grab>
void everyPartFollowsEachRoad(Display* display, const std::vector<Road>& roads, Open open, Close close, Grab grab)
{
    // The pointer away from the editor: a key under it would be lit in one picture and not the other.
    XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, DisplayWidth(display, DefaultScreen(display)) - 1,
                 DisplayHeight(display, DefaultScreen(display)) - 1);
    XSync(display, False);
    ASSERT_TRUE(open());
    auto before = settledPicture(grab);
    ASSERT_FALSE(before.empty());
    for (const Road& road : roads)
    {
        SCOPED_TRACE(road.name);
        road.take();
        const auto shown = settledPicture(grab);
        EXPECT_NE(before, shown) << "each road changes what plays, and something on screen with it";
        close();
        ASSERT_TRUE(open());
        before = settledPicture(grab);
        EXPECT_EQ("", differences(shown, before)) << "the open editor differs from one opened afresh after " << road.name;
    }
}

TEST(EditorInHosts, ClapEditorShowsWhatPlaysAfterEveryRoad)
{
    Display* display = openDisplay();
    if (display == nullptr)
        GTEST_SKIP() << "no X display";
    auto& m = clapProduct::module();
    ASSERT_NE(m.factory, nullptr);
    if (!clapProduct::dataFolders()->fixtureWritten())
        GTEST_SKIP() << "the factory folder holds another sound list (an installed copy is left alone)";
    {
        clapTest::Instance a(m.factory);
        ASSERT_TRUE(a.ready());
        a.activate();
        ClapEditor editor(a, display);
        // The first editor of an instance opens under the splash.
        ASSERT_TRUE(editor.open());
        editor.close();

        // A state of the organ's, and the tone with five sound controls to begin with.
        const clap_id soundId = clapTest::fnv1a("soundId");
        a.setByFlush(soundId, kOrganSound);
        clapTest::ByteStream organ;
        organ.bytes = a.save();
        a.setByFlush(soundId, kKeysSound);
        const auto byEvent = [&a](const char* id, double value) {
            clapTest::EventList event;
            event.param(0, clapTest::fnv1a(id), value);
            a.process(64, event);
        };
        const std::vector<Road> roads = {
            { "a Sound Id in a block", [&] { byEvent("soundId", kOrganSound); } },
            { "a Sound Id by a flush", [&] { a.setByFlush(soundId, kHarpsichordSound); } },
            { "a Sound Id no tone has", [&] { byEvent("soundId", 40.0); } },
            { "a sound control's MIDI controller",
              [&] {
                  clapTest::EventList cc;
                  cc.midi(0, 0xb0, 106, 20);
                  a.process(64, cc);
              } },
            { "a state restored", [&] { organ.pos = 0; ASSERT_TRUE(a.state->load(a.plugin, &organ.is)); } },
            { "an effect type", [&] { byEvent("efx1Type", 15.0); } },
            { "a temperament", [&] { byEvent("temperamentPreset", 5.0); } },
        };
        everyPartFollowsEachRoad(
            display, roads, [&] { return editor.open(); }, [&] { editor.close(); },
            [&] {
                editor.serve();
                return editorPixels(display, editor.parent);
            });
    }
    XCloseDisplay(display);
    EXPECT_EQ(0, g_xErrors);
}

// The CLAP editor opened, served and closed by a host on a server without a window manager, whose
// atoms nobody has made (the test runs alone on a server of its own, Q7R_BARE_X set). Ends the
// process: 0 when no request of the editor's failed, 2 when the server was not bare, 3 when the
// editor did not open, 4 when a request failed and `countErrors` kept it from ending the process.
[[noreturn]] void openClapEditorOnBareServer(bool countErrors)
{
    static int errors = 0;
    static XErrorEvent firstError{};
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr || XInternAtom(display, "WM_PROTOCOLS", True) != None)
        _exit(2);
    // Xlib's own handler, which ends the process with status 1, as many hosts keep it.
    XSetErrorHandler(nullptr);
    if (countErrors)
        XSetErrorHandler([](Display*, XErrorEvent* e) {
            if (errors++ == 0)
                firstError = *e;
            return 0;
        });
    {
        auto& m = clapProduct::module();
        clapTest::Instance a(m.factory);
        if (!a.ready())
            _exit(3);
        ClapEditor editor(a, display);
        if (!editor.open())
            _exit(3);
        editor.serve(30);
        editor.close();
        if (!editor.open())
            _exit(3);
        editor.serve(30);
        editor.close();
    }
    XSync(display, False);
    if (errors > 0)
    {
        std::fprintf(stderr, "%d X errors, the first: error %d, request %d.%d\n", errors, firstError.error_code,
                     firstError.request_code, firstError.minor_code);
        _exit(4);
    }
    std::fflush(nullptr);
    _exit(0);
}

TEST(EditorOnBareX, ClapEditorOpensWithoutAWindowManager)
{
    if (std::getenv("Q7R_BARE_X") == nullptr)
        GTEST_SKIP() << "runs on an X server of its own (Q7R_BARE_X set, the EditorInHostsTest.BareX_* entries)";
    ASSERT_NE(std::getenv("DISPLAY"), nullptr);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // One case for each server (an entry each, Q7R_BARE_X=ended or counted): the atoms an editor
    // made stay on a server that never resets, so a second case would find it bare no longer.
    const std::string bareCase = std::getenv("Q7R_BARE_X");
    if (bareCase != "counted") {
        EXPECT_EXIT(openClapEditorOnBareServer(false), ::testing::ExitedWithCode(0), "")
            << "a host with Xlib's own error handler ended";
    }
    if (bareCase != "ended") {
        EXPECT_EXIT(openClapEditorOnBareServer(true), ::testing::ExitedWithCode(0), "")
            << "a request of the editor failed";
    }
}

// Deletes an editor of JUCE's LV2 host once nothing waits for it, as a host closes one between two
// events. JUCE 7.0.5's X embedding answers each ConfigureNotify of the window it holds (the
// host's own window round the plug-in's, which follows the plug-in's window) with a message that
// reaches the embedding through a bare pointer (XEmbedComponent's handleX11Event): an editor
// deleted while that message waits has it call into freed memory, and the host dies. The fault is
// the host's alone: the plug-in's messages go to its own copy of JUCE.
void closeLv2Editor(std::unique_ptr<juce::AudioProcessorEditor>& editor)
{
    // Each round takes what is ready and nothing more, so the loop ends once the queue is empty;
    // the bound only stops a queue that never empties.
    for (int round = 0; round < 100000 && juce::dispatchNextMessageOnSystemQueue(true); ++round)
    {
    }
    editor.reset();
}

TEST(EditorInHosts, Lv2OpensTheEditorThroughJucesHost)
{
    Display* display = openDisplay();
    if (display == nullptr)
        GTEST_SKIP() << "no X display";
    juce::ScopedJuceInitialiser_GUI gui;
    lv2Product::Host host;
    if (host.installedCopy.isNotEmpty())
        GTEST_SKIP() << "an installed copy in " << host.installedCopy << " would be loaded instead";
    auto instance = host.create(48000.0, 512);
    ASSERT_NE(nullptr, instance);
    ASSERT_TRUE(instance->hasEditor());
    std::unique_ptr<juce::AudioProcessorEditor> editor(instance->createEditorIfNeeded());
    ASSERT_NE(nullptr, editor);
    editor->addToDesktop(0);
    editor->setVisible(true);
    juce::MessageManager::getInstance()->runDispatchLoopUntil(500);
    EXPECT_EQ(800, editor->getWidth());
    EXPECT_EQ(550, editor->getHeight());
    closeLv2Editor(editor);
    instance.reset();
    XCloseDisplay(display);
}

// The same roads into the LV2 bundle through JUCE's LV2 host: a parameter the host sets, a state,
// a MIDI controller; its editor embedded in a window of the host's.
TEST(EditorInHosts, Lv2EditorShowsWhatPlaysAfterEveryRoad)
{
    Display* display = openDisplay();
    if (display == nullptr)
        GTEST_SKIP() << "no X display";
    if (!clapProduct::dataFolders()->fixtureWritten())
        GTEST_SKIP() << "the factory folder holds another sound list (an installed copy is left alone)";
    juce::ScopedJuceInitialiser_GUI gui;
    lv2Product::Host host;
    if (host.installedCopy.isNotEmpty())
        GTEST_SKIP() << "an installed copy in " << host.installedCopy << " would be loaded instead";
    constexpr int kBlock = 512;
    auto instance = host.create(48000.0, kBlock);
    ASSERT_NE(nullptr, instance);
    instance->prepareToPlay(48000.0, kBlock);
    const auto play = [&](juce::MidiBuffer midi) {
        juce::AudioBuffer<float> buffer(2, kBlock);
        buffer.clear();
        instance->processBlock(buffer, midi);
    };
    play({});
    // The Sound Id, 0 to 70, as the host's parameter of 0 to 1.
    const auto setSound = [&](int id) {
        for (auto* parameter : instance->getParameters())
            if (parameter->getName(100) == "Sound Id")
            {
                parameter->setValueNotifyingHost(float(id) / 70.0f);
                play({});
                return;
            }
        ADD_FAILURE() << "no parameter Sound Id";
    };
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    const auto open = [&] {
        editor.reset(instance->createEditorIfNeeded());
        if (editor == nullptr)
            return false;
        editor->setTopLeftPosition(0, 0);
        editor->addToDesktop(0);
        editor->setVisible(true);
        // JUCE's LV2 host at times leaves the window that holds the plug-in's at 1 x 1 (the UI sized
        // itself while being made): sized again, the host lays it out.
        juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
        editor->setSize(kEditorWidth + 1, kEditorHeight);
        editor->setSize(kEditorWidth, kEditorHeight);
        return true;
    };
    const auto close = [&] { closeLv2Editor(editor); };
    // The first editor of an instance opens under the splash.
    ASSERT_TRUE(open());
    juce::MessageManager::getInstance()->runDispatchLoopUntil(200);
    close();

    setSound(kOrganSound);
    juce::MemoryBlock organ;
    instance->getStateInformation(organ);
    setSound(kKeysSound);
    const std::vector<Road> roads = {
        { "a Sound Id the host sets", [&] { setSound(kOrganSound); } },
        { "another Sound Id the host sets", [&] { setSound(kHarpsichordSound); } },
        { "a Sound Id no tone has", [&] { setSound(40); } },
        { "a sound control's MIDI controller",
          [&] {
              juce::MidiBuffer midi;
              midi.addEvent(juce::MidiMessage::controllerEvent(1, 106, 20), 0);
              play(midi);
          } },
        { "a state restored", [&] { instance->setStateInformation(organ.getData(), int(organ.getSize())); } },
    };
    everyPartFollowsEachRoad(display, roads, open, close, [&] {
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
        auto* peer = editor != nullptr ? editor->getPeer() : nullptr;
        auto pixels = peer != nullptr ? editorPixels(display, Window(reinterpret_cast<uintptr_t>(peer->getNativeHandle())))
                                      : std::vector<unsigned long>();
        // The plug-in's window may size itself after the host's nudge at its opening (a loaded
        // machine stretches that): the host lays it out again as its own window is sized.
        if (editor != nullptr && !pixels.empty()
            && std::count(pixels.begin(), pixels.end(), pixels[pixels.size() / 2]) >= long(pixels.size()) / 2)
        {
            editor->setSize(kEditorWidth + 1, kEditorHeight);
            editor->setSize(kEditorWidth, kEditorHeight);
        }
        return pixels;
    });
    closeLv2Editor(editor);
    instance->releaseResources();
    instance.reset();
    XCloseDisplay(display);
}

// The threads of this process that JUCE names as its timer thread: the test's own JUCE's once
// started, and one for each copy of JUCE a plug-in brought whose thread runs.
int timerThreads()
{
    return testsupport::threadsNamed("JUCE Timer");
}

bool findWindow(Display* display, Window w, const char* name, XWindowAttributes* found);
Window shownWindow(Display* display, Window w, const char* name);
void pressReturn(Display* display, Window window);

// Serves the host's loop until `ready` says so, within a bound far above a loaded machine's time;
// whether it did.
template <typename Ready, typename Serve>
bool comes(Ready ready, Serve serve)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(testsupport::kPatienceMs);
    while (!ready())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        serve();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Serves the host's loop until `wanted` timer threads run; whether they do.
template <typename Serve>
bool timerThreadsCome(int wanted, Serve serve)
{
    return comes([wanted] { return timerThreads() == wanted; }, serve);
}

// Whether an error alert's window is on the screen.
bool alertShown(Display* display)
{
    XSync(display, False);
    XWindowAttributes window{};
    return findWindow(display, DefaultRootWindow(display), "Error", &window);
}

// A host that looked at the editor once pays afterwards what it paid before: the plug-in's timer
// thread, which wakes ten times a second for as long as it runs, ends once the editor has closed
// (the host serving the plug-in's loop all the while), and an editor opened again starts it
// again. Where the first editor raises an alert (no sounds installed), the alert goes with its
// editor, and with it the timers its window kept running. The CLAP file on the host's timer; the
// LV2 bundle in JUCE's host, on the plug-in's own message thread.
// The alert the first editor took down unanswered is told again by the next one; answered there,
// what waited behind it (alertBehind) follows, for that editor's close to take along.
void editorsLeaveNoTimerThreadRunning(Display* display, bool alertAtFirst, bool alertBehind = false)
{
    const auto openRound = [&](const char* round, auto serve) {
        if (!alertAtFirst)
            return false;
        const bool first = std::string(round) == "the first editor";
        Window alert = 0;
        EXPECT_TRUE(comes([&] { return (alert = shownWindow(display, DefaultRootWindow(display), "Error")) != 0; }, serve))
            << (first ? "the editor raised no alert" : "the alert taken down unanswered is not told again");
        if (first || alert == 0)
            return alert != 0;
        pressReturn(display, alert);
        if (!alertBehind)
        {
            EXPECT_TRUE(comes([&] { return !alertShown(display); }, serve)) << "the answered alert stays";
            return false;
        }
        EXPECT_TRUE(comes(
            [&] {
                const auto next = shownWindow(display, DefaultRootWindow(display), "Error");
                return next != 0 && next != alert;
            },
            serve))
            << "the alert behind the answered one does not follow";
        return true;
    };
    {
        SCOPED_TRACE("CLAP");
        clapTest::Instance a(clapProduct::module().factory);
        ASSERT_TRUE(a.ready());
        a.activate();
        const int before = timerThreads();
        ClapEditor editor(a, display);
        const auto serve = [&] { editor.serve(); };
        for (const char* round : { "the first editor", "an editor opened again" })
        {
            SCOPED_TRACE(round);
            ASSERT_TRUE(editor.open());
            EXPECT_TRUE(timerThreadsCome(before + 1, serve))
                << "the editor's timers run: " << timerThreads() << " timer threads, " << before << " before";
            const bool alert = openRound(round, serve);
            editor.serve(30);
            editor.close();
            if (alert)
            {
                EXPECT_TRUE(comes([&] { return !alertShown(display); }, serve)) << "the closed editor's alert stays";
            }
            EXPECT_TRUE(timerThreadsCome(before, serve)) << "the timer thread runs on";
        }
    }
    {
        SCOPED_TRACE("LV2");
        juce::ScopedJuceInitialiser_GUI gui;
        lv2Product::Host host;
        if (host.installedCopy.isNotEmpty())
            GTEST_SKIP() << "an installed copy in " << host.installedCopy << " would be loaded instead";
        const auto serve = [] { juce::MessageManager::getInstance()->runDispatchLoopUntil(10); };
        // The host's own timer thread first, which JUCE starts from its loop: running once a
        // timer has fired.
        struct Fired final : juce::Timer
        {
            void timerCallback() override { fired = true; }
            bool fired = false;
        } fired;
        fired.startTimer(1);
        for (int i = 0; i < 2000 && !fired.fired; ++i)
            serve();
        fired.stopTimer();
        ASSERT_TRUE(fired.fired) << "the host's timers never ran";
        auto instance = host.create(48000.0, 512);
        ASSERT_NE(nullptr, instance);
        const int before = timerThreads();
        for (const char* round : { "the first editor", "an editor opened again" })
        {
            SCOPED_TRACE(round);
            std::unique_ptr<juce::AudioProcessorEditor> editor(instance->createEditorIfNeeded());
            ASSERT_NE(nullptr, editor);
            editor->addToDesktop(0);
            editor->setVisible(true);
            EXPECT_TRUE(timerThreadsCome(before + 1, serve)) << "the editor's timers run";
            const bool alert = openRound(round, serve);
            juce::MessageManager::getInstance()->runDispatchLoopUntil(200);
            closeLv2Editor(editor);
            if (alert)
            {
                EXPECT_TRUE(comes([&] { return !alertShown(display); }, serve)) << "the closed editor's alert stays";
            }
            EXPECT_TRUE(timerThreadsCome(before, serve)) << "the timer thread runs on";
        }
        instance.reset();
    }
}

TEST(EditorInHosts, AClosedEditorLeavesNoTimerThreadRunning)
{
    Display* display = openDisplay();
    if (display == nullptr)
        GTEST_SKIP() << "no X display";
    editorsLeaveNoTimerThreadRunning(display, false);
    XCloseDisplay(display);
}

TEST(EditorWithoutSounds, AClosedEditorTakesItsAlertAndLeavesNoTimerThreadRunning)
{
    if (!SoundControlsFixture::withoutSounds())
        GTEST_SKIP() << "runs in a process of its own, without sounds (Q7R_NO_SOUNDS)";
    Display* display = openDisplay();
    if (display == nullptr)
        GTEST_SKIP() << "no X display";
    editorsLeaveNoTimerThreadRunning(display, true);
    XCloseDisplay(display);
}

// An instance whose settings folder cannot be written and holds a change the last close could not
// save: its start uses the change and fails to save it (which it only logs), and its editor's
// opening tells it, in an alert raised for no component of the editor's. The editor's close
// takes that alert along as well (the one that waits behind the missing sounds' alert included),
// and with it the timers its window kept running, for the next editor to show again, since nobody
// answered it; each instance of the CLAP file and the LV2 bundle tells it again, the change still
// unsaved.
TEST(EditorWithoutSounds, AClosedEditorTakesTheAlertsOfItsInstanceNotTiedToIt)
{
    if (!SoundControlsFixture::withoutSounds())
        GTEST_SKIP() << "runs in a process of its own, without sounds (Q7R_NO_SOUNDS)";
    Display* display = openDisplay();
    if (display == nullptr)
        GTEST_SKIP() << "no X display";
    const auto folder = juce::File(juce::String(std::getenv("HOME"))).getChildFile(".config/Kestrano/Q7R Electric Piano/Setting");
    const auto settings = folder.getChildFile("settings.xml");
    const auto before = settings.loadFileAsString();
    ASSERT_TRUE(settings.replaceWithText("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                         "<settings version=\"1.0\"><channel value=\"17\"/><updatecheck value=\"1\"/></settings>\n"));
    // Switched off at the last close, over the file's "on": the start uses it (no update check).
    const auto unsaved = folder.getChildFile("settings.xml.unsaved");
    ASSERT_TRUE(unsaved.replaceWithText("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                        "<settings version=\"1.0\"><updatecheck value=\"0\" over=\"1\"/></settings>\n"));
    // Read-only for root too: a bind mount of its own (this test's mount namespace is private).
    const auto path = folder.getFullPathName().toStdString();
    const bool mounted = ::mount(path.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) == 0;
    const bool readOnly = mounted ? ::mount(nullptr, path.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0
                                  : getuid() != 0 && ::chmod(path.c_str(), 0555) == 0;
    ASSERT_TRUE(readOnly) << "the settings folder could not be made read-only";
    testing::internal::CaptureStderr();
    editorsLeaveNoTimerThreadRunning(display, true, true);
    const auto log = testing::internal::GetCapturedStderr();
    if (mounted)
        ::umount2(path.c_str(), MNT_DETACH);
    else
        ::chmod(path.c_str(), 0755);
    unsaved.deleteFile();
    settings.replaceWithText(before);
    XCloseDisplay(display);
    // Both instances took the change and could not save it (logged), and each showed it in its
    // next editor: the first closed before it had its turn behind the missing sounds' alert.
    int told = 0;
    for (auto at = log.find("could not be saved then (update check off)"); at != std::string::npos;
         at = log.find("could not be saved then (update check off)", at + 1))
        ++told;
    EXPECT_EQ(told, 4) << log;
    EXPECT_NE(log.find("Settings not saved"), std::string::npos) << log;
}

// The window of that name shown below `w`; 0 when there is none.
Window shownWindow(Display* display, Window w, const char* name)
{
    XTextProperty text{};
    if (XGetWMName(display, w, &text) != 0 && text.value != nullptr)
    {
        const bool match = std::string(reinterpret_cast<const char*>(text.value), text.nitems) == name;
        XFree(text.value);
        XWindowAttributes attributes{};
        if (match && XGetWindowAttributes(display, w, &attributes) != 0 && attributes.map_state == IsViewable)
            return w;
    }
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, w, &root, &parent, &children, &count) == 0)
        return 0;
    Window found = 0;
    for (unsigned int i = 0; i < count && found == 0; ++i)
        found = shownWindow(display, children[i], name);
    if (children != nullptr)
        XFree(children);
    return found;
}

// The musician's ways of sending an alert away, as its window receives them.
void pressReturn(Display* display, Window window)
{
    XEvent event{};
    event.xkey.type = 2; // KeyPress (a name JUCE's headers take for a class)
    event.xkey.display = display;
    event.xkey.window = window;
    event.xkey.root = DefaultRootWindow(display);
    event.xkey.same_screen = True;
    event.xkey.keycode = XKeysymToKeycode(display, XK_Return);
    XSendEvent(display, window, True, KeyPressMask, &event);
    event.xkey.type = 3; // KeyRelease
    XSendEvent(display, window, True, KeyReleaseMask, &event);
    XFlush(display);
}

void closeByWindowManager(Display* display, Window window)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
}

// A preset library with a copy kept aside beside it, for the alert that tells it; taken away after.
struct KeptLibrary
{
    juce::File presets = cPluginPath().getUserPresetFolder();
    juce::File library = presets.getChildFile("presets.kqdb");
    juce::File kept = presets.getChildFile("presets.kqdb.kept");
    juce::File marker = presets.getChildFile(".presets.kqdb.kept.told");
    bool hadLibrary = library.existsAsFile();
    bool ready = presets.createDirectory().wasOk() && (hadLibrary || library.replaceWithText(R"({"presets":[]})"))
                 && kept.replaceWithText(R"({"presets":[{"name":"Old","filename":"Old.kqb"}]})");

    ~KeptLibrary()
    {
        kept.deleteFile();
        marker.deleteFile();
        if (!hadLibrary)
            library.deleteFile();
    }
};

// A preset library kept aside is told in an alert of the CLAP editor until the musician has seen
// it and sent it away, whichever way: the library notes it as told (beside it) then. Its window's
// close in the title bar counts; so does the Return in the next editor when the first one closed
// before the plug-in's loop ever ran (the alert waited for it, its answer with it).
TEST(EditorInHosts, ClapKeptLibraryAlertCountsAsToldOnceSentAway)
{
    Display* display = openDisplay();
    if (display == nullptr)
        GTEST_SKIP() << "no X display";
    const KeptLibrary keptLibrary;
    ASSERT_TRUE(keptLibrary.ready);
    const auto& marker = keptLibrary.marker;
    struct Case
    {
        const char* what;
        bool closedUnseenFirst;
        void (*sendAway)(Display*, Window);
    };
    for (const Case& c : { Case { "its window closed by the window manager", false, closeByWindowManager },
                           Case { "an editor closed before the loop ran, Return in the next", true, pressReturn } })
    {
        SCOPED_TRACE(c.what);
        marker.deleteFile();
        clapTest::Instance a(clapProduct::module().factory);
        ASSERT_TRUE(a.ready());
        a.activate();
        ClapEditor editor(a, display);
        const auto serve = [&] { editor.serve(); };
        if (c.closedUnseenFirst)
        {
            ASSERT_TRUE(editor.open());
            editor.close();
            editor.serve(30); // the plug-in's loop runs with no editor open
        }
        ASSERT_TRUE(editor.open());
        Window alert = 0;
        ASSERT_TRUE(comes([&] { return (alert = shownWindow(display, DefaultRootWindow(display), "Error")) != 0; }, serve))
            << "no alert tells the library kept aside";
        c.sendAway(display, alert);
        EXPECT_TRUE(comes([&] { return marker.existsAsFile() && marker.getSize() > 1; }, serve))
            << "the alert sent away is not noted as told";
        editor.close();
        XSync(display, False);
    }
    XCloseDisplay(display);
}

// Two instances of the CLAP file in one host tell a kept library once: the second leaves out what
// the first's alert tells; that alert, taken down unanswered with its editor, comes back in the
// other instance's open editor, and answered there it counts for both.
TEST(EditorInHosts, ClapInstancesOfOneProcessTellAKeptLibraryOnce)
{
    Display* display = openDisplay();
    if (display == nullptr)
        GTEST_SKIP() << "no X display";
    const KeptLibrary keptLibrary;
    ASSERT_TRUE(keptLibrary.ready);
    const auto& marker = keptLibrary.marker;
    marker.deleteFile();
    {
        clapTest::Instance a(clapProduct::module().factory);
        ASSERT_TRUE(a.ready());
        a.activate();
        ClapEditor editorA(a, display);
        ASSERT_TRUE(editorA.open());
        const auto serveA = [&] { editorA.serve(); };
        Window first = 0;
        ASSERT_TRUE(comes([&] { return (first = shownWindow(display, DefaultRootWindow(display), "Error")) != 0; }, serveA))
            << "no alert tells the library kept aside";

        clapTest::Instance b(clapProduct::module().factory);
        ASSERT_TRUE(b.ready());
        b.activate();
        ClapEditor editorB(b, display);
        ASSERT_TRUE(editorB.open());
        const auto serve = [&] { editorA.serve(); editorB.serve(); };
        editorA.close();
        Window alert = 0;
        ASSERT_TRUE(comes(
            [&] {
                alert = shownWindow(display, DefaultRootWindow(display), "Error");
                return alert != 0 && alert != first;
            },
            serve))
            << "the alert taken down unanswered is not told in the editor still open";
        pressReturn(display, alert);
        EXPECT_TRUE(comes([&] { return marker.existsAsFile() && marker.getSize() > 1; }, serve))
            << "the alert sent away is not noted as told";
        EXPECT_TRUE(comes([&] { return !alertShown(display); }, serve)) << "told twice in one editor";
        editorB.close();
        // Every instance's next editor, once it has drawn itself out: the alert answered counts.
        for (auto* editor : { &editorA, &editorB })
        {
            ASSERT_TRUE(editor->open());
            editor->settledCarousel();
            EXPECT_FALSE(alertShown(display)) << "one process told the kept library twice";
            editor->close();
        }
    }
    XCloseDisplay(display);
}

// Finds a top-level window by its name below `w`.
bool findWindow(Display* display, Window w, const char* name, XWindowAttributes* found)
{
    // The name may be UTF8_STRING, which XFetchName does not return.
    XTextProperty text{};
    if (XGetWMName(display, w, &text) != 0 && text.value != nullptr)
    {
        const bool match = std::string(reinterpret_cast<const char*>(text.value), text.nitems) == name;
        XFree(text.value);
        if (match && XGetWindowAttributes(display, w, found) != 0 && found->map_state == IsViewable)
            return true;
    }
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, w, &root, &parent, &children, &count) == 0)
        return false;
    bool result = false;
    for (unsigned int i = 0; i < count && !result; ++i)
        result = findWindow(display, children[i], name, found);
    if (children != nullptr)
        XFree(children);
    return result;
}

TEST(EditorInHosts, StandaloneProgramShowsItsWindow)
{
    Display* display = openDisplay();
    if (display == nullptr)
        GTEST_SKIP() << "no X display";
    // The program inherits the test's scratch HOME and its offline settings.
    testproc::SpawnedProcess program;
    ASSERT_TRUE(program.start({Q7R_STANDALONE}));

    XWindowAttributes window{};
    bool shown = false;
    // The window's time to appear grows with the machine's load (seconds when loaded): a bound far
    // above it, ended early by the window.
    const auto bound = std::chrono::steady_clock::now() + std::chrono::milliseconds(testsupport::kPatienceMs);
    while (!shown && program.running() && std::chrono::steady_clock::now() < bound)
    {
        juce::Thread::sleep(100);
        shown = findWindow(display, DefaultRootWindow(display), "Q7R Electric Piano", &window);
    }
    EXPECT_TRUE(shown);
    EXPECT_GE(window.width, 800);
    EXPECT_GE(window.height, 550);
    EXPECT_TRUE(program.running());
    EXPECT_EQ(program.stop(SIGTERM), 0);
    XCloseDisplay(display);
}
}
