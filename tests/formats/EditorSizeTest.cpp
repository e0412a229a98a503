// The built plug-ins' editors as a host sizes them, on the X server the test runs on: the CLAP
// file through its gui extension, the LV2 bundle's editor by the host resizing its window as it
// resizes any X window. The editor keeps its 800 x 550 shape (it scales to its width), so a size
// off that shape would cut it off below or leave a band under it: a host is answered, and the
// editor set, only at sizes of that shape within its limits. An instance's editor opens again at
// the size it was given.
#include "support/LockCallCounter.h"
#include "support/MemoryCallCount.h"
#include "support/WakeCallCounter.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

#include "ClapEditorHost.h"
#include "ui/EditorSize.h"
#include "Lv2Binary.h"

namespace
{
using clapTest::serveUntil;
using clapTest::Size;

// A host asking for one size and the size the editor takes nearest to it: the largest of its
// shape inside the size asked for, but never below its smallest (655 x 450).
struct Nearest
{
    Size asked, taken;
};
const Nearest kNearest[] = {
    { { 1000, 500 }, { 727, 500 } },
    { { 700, 700 }, { 700, 481 } },
    { { 1366, 600 }, { 873, 600 } },
    { { 500, 300 }, { 655, 450 } },
    { { 654, 449 }, { 655, 450 } },
    { { 800, 550 }, { 800, 550 } },
};

// The test's own connection to the display, which holds the host's windows.
class HostDisplay
{
public:
    HostDisplay() : m_display(std::getenv("DISPLAY") != nullptr ? XOpenDisplay(nullptr) : nullptr) {}
    ~HostDisplay()
    {
        if (m_display != nullptr)
            XCloseDisplay(m_display);
    }
    bool open() const { return m_display != nullptr; }
    Window window()
    {
        const Window w = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 1400, 1000, 0, 0, 0);
        XMapWindow(m_display, w);
        XSync(m_display, False);
        return w;
    }
    void resize(Window w, Size s)
    {
        XResizeWindow(m_display, w, static_cast<unsigned>(s.width), static_cast<unsigned>(s.height));
        XSync(m_display, False);
    }
    Size sizeOf(Window w)
    {
        Window root = 0;
        int x = 0, y = 0;
        unsigned width = 0, height = 0, border = 0, depth = 0;
        if (XGetGeometry(m_display, w, &root, &x, &y, &width, &height, &border, &depth) == 0)
            return {};
        return { static_cast<int>(width), static_cast<int>(height) };
    }

    // The smallest size a window's size hints give it (suil's GTK wrapper sizes its widget by them).
    Size smallestOf(Window w)
    {
        XSizeHints hints {};
        long supplied = 0;
        if (XGetWMNormalHints(m_display, w, &hints, &supplied) == 0 || (hints.flags & PMinSize) == 0)
            return {};
        return { hints.min_width, hints.min_height };
    }

private:
    Display* m_display;
};

class EditorSize : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!host.open())
            GTEST_SKIP() << "no X display";
        clapProduct::dataFolders();
    }
    HostDisplay host;
};

// One CLAP instance's editor in a host's window, settled there once opened.
struct ClapEditor : clapTest::EditorHost
{
    bool open(Window parent)
    {
        if (!EditorHost::open(parent))
            return false;
        for (int i = 0; i < 20; ++i)
            serve();
        return true;
    }
};

TEST_F(EditorSize, AClapHostIsAnsweredAndSetOnlyAtSizesTheEditorTakes)
{
    ClapEditor editor;
    ASSERT_TRUE(editor.ready());
    ASSERT_TRUE(editor.open(host.window()));
    ASSERT_EQ(editor.size(), (Size { 800, 550 }));

    clap_gui_resize_hints_t hints {};
    ASSERT_TRUE(editor.gui->get_resize_hints(editor.instance.plugin, &hints));
    EXPECT_TRUE(hints.preserve_aspect_ratio);

    for (const auto& [asked, taken] : kNearest)
    {
        Size s = asked;
        ASSERT_TRUE(editor.adjust(s)) << asked;
        EXPECT_EQ(s, taken) << "asked " << asked;
        Size again = s;
        ASSERT_TRUE(editor.adjust(again));
        EXPECT_EQ(again, s) << "a size the editor takes is its own nearest";
        EXPECT_TRUE(editor.set(s)) << s;
        EXPECT_EQ(editor.size(), s);
    }

    // One pixel off the shape, as a host sizing by the ratio it was told lands: answered and
    // taken as asked.
    Size offByAPixel { 1000, 687 };
    ASSERT_TRUE(editor.adjust(offByAPixel));
    EXPECT_EQ(offByAPixel, (Size { 1000, 687 }));
    EXPECT_TRUE(editor.set({ 1000, 687 }));
    EXPECT_EQ(editor.size(), (Size { 1000, 687 }));

    // Beyond the screen (1280 x 1024): the largest of the editor's shape that it holds.
    Size beyond { 5000, 5000 };
    ASSERT_TRUE(editor.adjust(beyond));
    EXPECT_LE(beyond.width, 1280);
    EXPECT_LE(beyond.height, 1024);
    EXPECT_NEAR(beyond.height, beyond.width * 550.0 / 800.0, 1.0) << beyond;
    EXPECT_GE(beyond.width, 1200) << beyond;

    // A size the editor does not take is refused and changes nothing.
    ASSERT_TRUE(editor.set({ 800, 550 }));
    // A pixel off the shape but under the smallest size (655 x 450) or past the largest on this
    // screen (1280 x 880) is refused too.
    for (const Size off : { Size { 1000, 500 }, Size { 700, 700 }, Size { 500, 300 }, Size { 0, 0 }, Size { 654, 449 },
                            Size { 654, 450 }, Size { 655, 449 }, Size { 1280, 881 }, Size { 1281, 880 } })
    {
        EXPECT_FALSE(editor.set(off)) << off;
        EXPECT_EQ(editor.size(), (Size { 800, 550 })) << "after " << off;
    }
}

// Whatever size a host asks for, the answer is a size the editor is then set to as it is, and a
// size it is set to is its own answer; nothing is taken below the smallest or past the largest.
TEST_F(EditorSize, EveryClapAnswerIsTakenAsItIsAndEveryTakenSizeIsItsOwnAnswer)
{
    ClapEditor editor;
    ASSERT_TRUE(editor.ready());
    ASSERT_TRUE(editor.open(host.window()));
    Size smallest { 1, 1 }, largest { 32768, 32768 };
    ASSERT_TRUE(editor.adjust(smallest) && editor.adjust(largest));
    EXPECT_EQ(smallest, (Size { 655, 450 }));

    std::vector<int> widths, heights;
    for (int v = 0; v <= 3000; v += 13)
        widths.push_back(v), heights.push_back(v);
    for (const int d : { -2, -1, 0, 1, 2 })
    {
        widths.insert(widths.end(), { smallest.width + d, largest.width + d, 1000 + d });
        heights.insert(heights.end(), { smallest.height + d, largest.height + d, 687 + d });
    }
    widths.push_back(40000);
    heights.push_back(40000);

    int failures = 0;
    for (const int w : widths)
        for (const int h : heights)
        {
            if (failures > 10)
                FAIL() << "more sizes are wrong";
            const Size asked { w, h };
            const bool takenAsked = editor.set(asked);
            if (takenAsked && editor.size() != asked)
                ++failures, ADD_FAILURE() << "set to " << asked << " but is " << editor.size();
            Size answer = asked;
            if (!editor.adjust(answer))
            {
                ++failures, ADD_FAILURE() << "no answer to " << asked;
                continue;
            }
            if (takenAsked && answer != asked)
                ++failures, ADD_FAILURE() << asked << " is taken, but the answer to it is " << answer;
            if (answer.width < smallest.width || answer.height < smallest.height || answer.width > largest.width
                || answer.height > largest.height)
                ++failures, ADD_FAILURE() << "the answer to " << asked << " is " << answer << ", beyond "
                                          << smallest << " to " << largest;
            if (!editor.set(answer) || editor.size() != answer)
                ++failures, ADD_FAILURE() << "the answer " << answer << " to " << asked << " is not taken as it is";
        }
}

// The editor's own limits as the musician drags its corner or edges, before it is on a screen,
// on the test's screen and on one smaller than its smallest size: every size it gives is of its
// shape (give or take a pixel) between its smallest and its largest, as a host is answered.
TEST(EditorSizeLimits, EveryDraggedSizeIsOneTheEditorTakes)
{
    struct Limits
    {
        int minWidth, minHeight, maxWidth, maxHeight;
    };
    const Limits limits[] = { { 600, 450, 1600, 1200 }, { 600, 450, 1280, 1024 }, { 320, 220, 700, 400 } };
    struct Edges
    {
        bool top, left, bottom, right;
    };
    const Edges drags[] = { { false, false, true, true }, { false, false, false, true }, { false, false, true, false },
                            { true, true, false, false }, { true, false, false, false }, { false, true, false, false },
                            { false, false, false, false } };
    for (const auto& l : limits)
    {
        editorSize::KeepingConstrainer sizes;
        sizes.setFixedAspectRatio(800.0 / 550.0);
        sizes.setSizeLimits(l.minWidth, l.minHeight, l.maxWidth, l.maxHeight);
        const auto smallest = editorSize::nearest(&sizes, 1, 1);
        const auto largest = editorSize::nearest(&sizes, 32768, 32768);
        int failures = 0;
        for (const auto& e : drags)
            for (int w = 1; w <= 3000 && failures <= 10; w += 7)
                for (int h = 1; h <= 2200 && failures <= 10; h += 7)
                {
                    const juce::Rectangle<int> from { 100, 100, 800, 550 };
                    // The edges facing those dragged stay.
                    juce::Rectangle<int> bounds { e.left ? from.getRight() - w : from.getX(),
                                                  e.top ? from.getBottom() - h : from.getY(), w, h };
                    sizes.checkBounds(bounds, from, { 0, 0, 4000, 4000 }, e.top, e.left, e.bottom, e.right);
                    const Size got { bounds.getWidth(), bounds.getHeight() };
                    const bool inside = got.width >= smallest.x && got.height >= smallest.y && got.width <= largest.x
                                        && got.height <= largest.y;
                    const bool ofShape = std::abs(got.height - juce::roundToInt(got.width * 550.0 / 800.0)) <= 1;
                    const auto again = editorSize::nearest(&sizes, got.width, got.height);
                    if (!inside || !ofShape || again != juce::Point<int>(got.width, got.height))
                        ++failures, ADD_FAILURE() << "limits " << l.minWidth << " x " << l.minHeight << " to " << l.maxWidth
                                                  << " x " << l.maxHeight << ", dragged to " << w << " x " << h
                                                  << " (edges " << e.top << e.left << e.bottom << e.right << "): " << got;
                }
    }
}

TEST_F(EditorSize, AClapInstancesEditorReopensAtTheSizeItWasGiven)
{
    ClapEditor editor, other;
    ASSERT_TRUE(editor.ready() && other.ready());
    const Window parent = host.window();
    // Of the editor's shape, and a pixel off its rounding of it, as a host sizing by the ratio lands.
    for (const Size given : { Size { 950, 653 }, Size { 1000, 687 } })
    {
        ASSERT_TRUE(editor.open(parent));
        ASSERT_TRUE(editor.set(given)) << given;
        editor.close();

        ASSERT_TRUE(editor.open(parent));
        EXPECT_EQ(editor.size(), given);
        editor.close();
    }

    // The size is the instance's own.
    ASSERT_TRUE(other.open(host.window()));
    EXPECT_EQ(other.size(), (Size { 800, 550 }));
}

// The LV2 host hears through its resize feature each size the editor takes.
struct HeardSizes
{
    Size last;
    LV2UI_Resize feature { this, [](LV2UI_Feature_Handle h, int w, int height) {
                              static_cast<HeardSizes*>(h)->last = { w, height };
                              return 0;
                          } };
};

// The built LV2's editor in the host's window, once it told the host its first size.
void openLv2Editor(Lv2Binary& plugin, Window parent, HeardSizes& heard, std::unique_ptr<Lv2Binary::Editor>& editor)
{
    ASSERT_TRUE(plugin.ready());
    editor = plugin.openEditor(parent, &heard.feature);
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(serveUntil([&] { editor->idle(); }, [&] { return heard.last == Size { 800, 550 }; })) << heard.last;
}

TEST_F(EditorSize, AnLv2EditorsWindowResizedByTheHostTakesTheNearestSizeAndTellsIt)
{
    Lv2Binary plugin;
    const Window parent = host.window();
    HeardSizes heard;
    std::unique_ptr<Lv2Binary::Editor> editor;
    ASSERT_NO_FATAL_FAILURE(openLv2Editor(plugin, parent, heard, editor));
    const auto serve = [&] { editor->idle(); };

    for (const auto& n : kNearest)
    {
        // The host knows the size it gives, until the editor tells another.
        heard.last = n.asked;
        host.resize(editor->window(), n.asked);
        EXPECT_TRUE(serveUntil(serve, [&] { return heard.last == n.taken && host.sizeOf(editor->window()) == n.taken; }))
            << "asked " << n.asked << ", the host heard " << heard.last << ", the window is "
            << host.sizeOf(editor->window());
        // The editor's own resize of its window comes back to it before the host sizes it again.
        for (int i = 0; i < 50; ++i)
            serve();
    }

    // Opened again, the editor has the size it last took: one of its shape, or a pixel off its
    // rounding of it, as the host gave it.
    for (const auto& [asked, taken] : { Nearest { { 1000, 687 }, { 1000, 687 } } })
    {
        heard.last = asked;
        host.resize(editor->window(), asked);
        ASSERT_TRUE(serveUntil(serve, [&] { return heard.last == taken && host.sizeOf(editor->window()) == taken; }))
            << "asked " << asked << ", the host heard " << heard.last << ", the window is " << host.sizeOf(editor->window());
        // A size the editor takes as given is not told: the editor has it once the resize came to it.
        for (int i = 0; i < 50; ++i)
            serve();
        editor.reset();
        heard.last = {};
        editor = plugin.openEditor(parent, &heard.feature);
        ASSERT_NE(editor, nullptr);
        EXPECT_TRUE(serveUntil(serve, [&] { return heard.last == taken && host.sizeOf(editor->window()) == taken; }))
            << "given " << asked << ", the host heard " << heard.last << ", the window is " << host.sizeOf(editor->window());
        for (int i = 0; i < 50; ++i)
            serve();
    }
}


// A host that sizes the window many times before the editor's next turn (its window dragged by
// the corner), or as soon as the editor opened: the editor takes the last size asked, and keeps it
// once every answer to the sizes before has come back.
TEST_F(EditorSize, AnLv2EditorTakesTheHostsLastSize)
{
    Lv2Binary plugin;
    const Window parent = host.window();
    HeardSizes heard;
    std::unique_ptr<Lv2Binary::Editor> editor;
    ASSERT_NO_FATAL_FAILURE(openLv2Editor(plugin, parent, heard, editor));
    const auto serve = [&] { editor->idle(); };
    // The host knows the size it gave last, until the editor tells another.
    const auto takes = [&](Size asked, Size taken) {
        heard.last = asked;
        const auto settled = [&] { return heard.last == taken && host.sizeOf(editor->window()) == taken; };
        EXPECT_TRUE(serveUntil(serve, settled))
            << "last asked " << asked << ", the host heard " << heard.last << ", the window is " << host.sizeOf(editor->window());
        for (int i = 0; i < 50; ++i)
            serve();
        EXPECT_TRUE(settled()) << "last asked " << asked << ", the host heard " << heard.last << ", the window is "
                               << host.sizeOf(editor->window());
        // A host that keeps the last size the editor told for the window's smallest (suil's GTK
        // wrapper, where the hints give none) lets its window grow but never shrink.
        EXPECT_EQ(host.smallestOf(editor->window()), (Size { 655, 450 })) << "at " << taken;
    };

    // Growing from below the smallest size, then shrinking back from beyond the last.
    const Nearest bursts[] = { { { 1366, 600 }, { 873, 600 } }, { { 966, 400 }, { 655, 450 } },
                               { { 1366, 600 }, { 873, 600 } }, { { 700, 700 }, { 700, 481 } } };
    Size from { 966, 400 };
    for (const auto& [last, taken] : bursts)
    {
        for (int i = 0; i <= 40; ++i)
            host.resize(editor->window(), { from.width + (last.width - from.width) * i / 40,
                                            from.height + (last.height - from.height) * i / 40 });
        from = last;
        takes(last, taken);
    }

    // Opened again at the size it had, then sized by the host at once.
    host.resize(editor->window(), { 1000, 687 });
    takes({ 1000, 687 }, { 1000, 687 });
    editor.reset();
    heard.last = {};
    editor = plugin.openEditor(parent, &heard.feature);
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(serveUntil(serve, [&] { return heard.last == Size { 1000, 687 }; })) << heard.last;
    host.resize(editor->window(), { 1000, 500 });
    takes({ 1000, 500 }, { 727, 500 });
}


// A host that keeps its own size for the editor's window (suil's GTK wrapper gives the window its
// whole widget again after each resize the editor asks for): told the nearest size once, the host
// keeps its size and the editor lies in it at that size, asking no more, until the host's next size.
TEST_F(EditorSize, AnLv2EditorLiesInTheSizeOfAHostThatKeepsItsOwn)
{
    Lv2Binary plugin;
    ASSERT_TRUE(plugin.ready());
    struct KeepingHost
    {
        Size last;
        int told = 0;
        LV2UI_Resize feature { this, [](LV2UI_Feature_Handle h, int w, int height) {
                                  auto* host = static_cast<KeepingHost*>(h);
                                  host->last = { w, height };
                                  ++host->told;
                                  return 0;
                              } };
    } keeping;
    auto editor = plugin.openEditor(host.window(), &keeping.feature);
    ASSERT_NE(editor, nullptr);
    Size own { 800, 550 };
    // The host's turn comes after the editor's: a size told is undone.
    const auto serve = [&] {
        const int told = keeping.told;
        editor->idle();
        if (keeping.told != told)
            host.resize(editor->window(), own);
    };
    ASSERT_TRUE(serveUntil(serve, [&] { return keeping.last == Size { 800, 550 }; })) << keeping.last;

    // Off the editor's shape, at it, and a size refused before given again after another.
    const Nearest sizes[] = { { { 700, 575 }, { 700, 481 } },
                              { { 1400, 735 }, { 1069, 735 } },
                              { { 960, 660 }, { 960, 660 } },
                              { { 700, 575 }, { 700, 481 } } };
    for (const auto& [asked, taken] : sizes)
    {
        own = asked;
        keeping.told = 0;
        host.resize(editor->window(), own);
        if (asked != taken)
        {
            EXPECT_TRUE(serveUntil(serve, [&] { return keeping.last == taken; }))
                << "asked " << asked << ", the host heard " << keeping.last;
        }
        for (int i = 0; i < 50; ++i)
            serve();
        EXPECT_LE(keeping.told, asked == taken ? 0 : 2) << "asked " << asked;
        // The editor's own turn leaves the window at the host's size.
        editor->idle();
        EXPECT_EQ(host.sizeOf(editor->window()), asked);
        EXPECT_EQ(host.smallestOf(editor->window()), (Size { 655, 450 })) << "at " << asked;
    }
}

}
