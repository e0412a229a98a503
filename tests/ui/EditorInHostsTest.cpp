// The editor as each deliverable opens it: the product's CLAP file through the project's test
// host (embedded in an X11 window of the host's), the LV2 bundle through JUCE's LV2 host, and
// the standalone program as its own process with its own window.
#include <gtest/gtest.h>

#include <cstdlib>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include "ClapProductModule.h"
#include "XDesktop.h"
#include "Lv2Product.h"
#include "support/OfflineSettings.h"
#include "support/SpawnedProcess.h"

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

TEST(EditorInHosts, Lv2OpensTheEditorThroughJucesHost)
{
    Display* display = openDisplay();
    if (display == nullptr)
        GTEST_SKIP() << "no X display";
    juce::ScopedJuceInitialiser_GUI gui;
    realdata::RealDataFolders data;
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
    editor.reset();
    instance.reset();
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
    for (int i = 0; i < 100 && !shown && program.running(); ++i)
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
