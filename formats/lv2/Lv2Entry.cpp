// The LV2 entry point, in front of JUCE's LV2 client (built with its own entry renamed): JUCE's
// state restore reports success whatever setStateInformation made of the bytes, so a host would
// take a refused project for a restored one. The descriptor handed out here is JUCE's, with the
// state interface's restore answering an error when the processor refused the state (its save
// one when the processor wrote none), the `enabled` port read through a value of its own and a
// deactivation that stops what sounds (below), and runs that take no lock. The editor's descriptor is JUCE's too, refusing an
// editor where the environment names no display, and closing it (through its idle call) when the
// display's server goes away.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include <lv2/core/lv2.h>
#include <lv2/state/state.h>
#include <lv2/ui/ui.h>

#include "formats/DisplayGiven.h"
#include "formats/FreedMemory.h"
#include "formats/SharedSounding.h"
#include "formats/TonesReady.h"
#include "plugin/PluginProcessor.h"
#include "plugin/ProcessExit.h"
#include "plugin/TimerThreadStart.h"
#include "ui/EditorSize.h"
#include "ui/widgets/XConnectionGuard.h"

extern "C" const LV2_Descriptor* q7r_juce_lv2_descriptor(uint32_t index);
extern "C" const LV2UI_Descriptor* q7r_juce_lv2ui_descriptor(uint32_t index);
// The host's thread as the editors' message thread, while held (lv2/Lv2Client.cpp).
std::shared_ptr<void> q7rHoldHostDrivenLoop();

namespace
{
const LV2_State_Interface* juceStateInterface()
{
    static const auto* const state = static_cast<const LV2_State_Interface*>(
        q7r_juce_lv2_descriptor(0)->extension_data(LV2_STATE__interface));
    return state;
}

LV2_State_Status restore(LV2_Handle instance, LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle,
                         uint32_t flags, const LV2_Feature* const* features)
{
    // JUCE's client takes the state as text in the framework's base64, which states its byte
    // count first: a count or a length beyond what the processor reads is refused before JUCE
    // copies the text and makes a block of that count. JUCE asks for its program number first
    // (a program preset, four bytes it takes only as an integer) and for the text after it: a
    // text of any length, "-1." included, is judged.
    struct Checked
    {
        LV2_State_Retrieve_Function retrieve;
        LV2_State_Handle handle;
        bool refused = false;
        int asked = 0;
    } checked{ retrieve, handle };
    const auto retrieveChecked = [](LV2_State_Handle h, uint32_t key, size_t* size, uint32_t* type, uint32_t* valueFlags) {
        auto& from = *static_cast<Checked*>(h);
        const bool programNumber = from.asked++ == 0;
        const void* value = from.retrieve(from.handle, key, size, type, valueFlags);
        if (value != nullptr && size != nullptr && !programNumber
            && !AudioPluginAudioProcessor::encodedStateFits(static_cast<const char*>(value), *size))
        {
            from.refused = true;
            return static_cast<const void*>(nullptr);
        }
        return value;
    };
    AudioPluginAudioProcessor::takeStateRefusalOnThisThread();
    const auto status = juceStateInterface()->restore(instance, retrieveChecked, &checked, flags, features);
    if (checked.refused)
        return LV2_STATE_ERR_UNKNOWN;
    if (AudioPluginAudioProcessor::takeStateRefusalOnThisThread() && status == LV2_STATE_SUCCESS)
        return LV2_STATE_ERR_UNKNOWN;
    return status;
}

// JUCE's state save stores whatever getStateInformation wrote and reports success: a state the
// processor would not write (its reader would refuse it) is not stored, and the host is told.
LV2_State_Status save(LV2_Handle instance, LV2_State_Store_Function store, LV2_State_Handle handle, uint32_t flags,
                      const LV2_Feature* const* features)
{
    struct Forward
    {
        LV2_State_Store_Function store;
        LV2_State_Handle handle;
        bool failed = false;
    } forward{ store, handle };
    const auto storeUnlessFailed = [](LV2_State_Handle h, uint32_t key, const void* value, size_t size, uint32_t type,
                                      uint32_t valueFlags) {
        auto& to = *static_cast<Forward*>(h);
        if (AudioPluginAudioProcessor::takeSaveFailureOnThisThread())
            to.failed = true;
        return to.failed ? LV2_STATE_ERR_UNKNOWN : to.store(to.handle, key, value, size, type, valueFlags);
    };
    AudioPluginAudioProcessor::takeSaveFailureOnThisThread();
    const auto status = juceStateInterface()->save(instance, storeUnlessFailed, &forward, flags, features);
    return forward.failed ? LV2_STATE_ERR_UNKNOWN : status;
}

// JUCE's client bypasses the plug-in whenever the `enabled` port does not read above 0.5, so a
// NaN from the host would silence it. The client reads the port through a value kept per
// instance instead, which takes the host's value before each run unless it is NaN: the last
// valid value stands. The port follows the two audio outputs and JUCE's four ports (MIDI in
// and out, latency, free-wheeling).
constexpr uint32_t kEnabledPort = 2 + 4;
constexpr int kMaxInstances = 256;

// What the entry keeps of an instance: its `enabled` port and its processor.
struct InstanceRecord
{
    std::atomic<LV2_Handle> instance{ nullptr };
    const float* host = nullptr;
    float value = 1.0f;
    juce::AudioProcessor* processor = nullptr;
};

InstanceRecord g_instances[kMaxInstances];

InstanceRecord* recordOf(LV2_Handle instance)
{
    for (InstanceRecord& record : g_instances)
        if (record.instance.load(std::memory_order_acquire) == instance)
            return &record;
    return nullptr;
}

// Runs in progress, of every instance. JUCE's client holds the processor's callback lock through
// each run, so that the process's end, suspending the live processors under that lock, waits
// for a block in progress; a mutex, though, is what the audio thread must never wait on. The
// client's run takes the lock only once the end has come (lv2/Lv2Client.cpp), and the end waits
// for the runs that started before it instead: either a run sees the end, or the end sees the
// run (each side's fence orders its write before its read).
std::atomic<int> g_runsInProgress{ 0 };

void waitForRunsInProgress()
{
    std::atomic_thread_fence(std::memory_order_seq_cst);
    while (g_runsInProgress.load(std::memory_order_acquire) != 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

LV2_Handle instantiate(const LV2_Descriptor* descriptor, double rate, const char* bundle,
                       const LV2_Feature* const* features)
{
    timerThreadStart::leaveUnstarted();
    processExit::addStopper(&waitForRunsInProgress);
    const LV2_Handle instance = q7r_juce_lv2_descriptor(0)->instantiate(descriptor, rate, bundle, features);
    // The client built its processor on this thread (clap_properties::made_on_this_thread).
    auto* const made = std::exchange(clap_juce_extensions::clap_properties::made_on_this_thread, nullptr);
    if (instance == nullptr)
        return nullptr;
    // Beyond the table's room an instance reads the host's port as JUCE does, and its
    // deactivation leaves the sound as JUCE's does.
    for (InstanceRecord& record : g_instances)
    {
        LV2_Handle unclaimed = nullptr;
        if (record.instance.load(std::memory_order_relaxed) == nullptr
            && record.instance.compare_exchange_strong(unclaimed, instance, std::memory_order_acq_rel))
        {
            record.host = nullptr;
            record.value = 1.0f;
            record.processor = dynamic_cast<juce::AudioProcessor*>(made);
            break;
        }
    }
    return instance;
}

// A host deactivates an instance to activate it again (a restart of its audio engine, the plug-in
// switched off and on), and the instance must then play as new: JUCE's client does nothing, so a
// held note would sound on for ever. What sounds stops, and the effects and the reverb forget it.
void deactivate(LV2_Handle instance)
{
    q7r_juce_lv2_descriptor(0)->deactivate(instance);
    if (InstanceRecord* record = recordOf(instance); record != nullptr && record->processor != nullptr)
        record->processor->releaseResources();
}

void connectPort(LV2_Handle instance, uint32_t index, void* data)
{
    InstanceRecord* port = index == kEnabledPort && data != nullptr ? recordOf(instance) : nullptr;
    if (port == nullptr)
    {
        q7r_juce_lv2_descriptor(0)->connect_port(instance, index, data);
        return;
    }
    port->host = static_cast<const float*>(data);
    q7r_juce_lv2_descriptor(0)->connect_port(instance, index, &port->value);
}

void run(LV2_Handle instance, uint32_t frames)
{
    if (InstanceRecord* port = recordOf(instance); port != nullptr && port->host != nullptr)
        if (const float value = *port->host; !std::isnan(value))
            port->value = value;
    g_runsInProgress.fetch_add(1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    q7r_juce_lv2_descriptor(0)->run(instance, frames);
    g_runsInProgress.fetch_sub(1, std::memory_order_release);
}

void cleanup(LV2_Handle instance)
{
    // Freed before the instance is, so that another instance given the same address never finds
    // this one's place.
    if (InstanceRecord* record = recordOf(instance))
    {
        record->processor = nullptr;
        record->instance.store(nullptr, std::memory_order_release);
    }
    q7r_juce_lv2_descriptor(0)->cleanup(instance);
    q7r::giveFreedMemoryBack();
}

const void* extensionData(const char* uri)
{
    // Another copy of the plug-in in the process asks for the record of sound as it loads.
    if (uri != nullptr && std::strcmp(uri, sharedSounding::kLv2ExtensionUri) == 0)
        return &processSounding::shared();
    if (uri != nullptr && std::strcmp(uri, LV2_STATE__interface) == 0 && juceStateInterface() != nullptr)
    {
        static const LV2_State_Interface state{ save, restore };
        return &state;
    }
    if (uri != nullptr && std::strcmp(uri, q7r::kTonesReadyLv2Uri) == 0)
    {
        static const q7r::TonesReady tones{ [](const void* instance) {
            const InstanceRecord* record = recordOf(const_cast<void*>(instance));
            const auto* processor =
                record != nullptr ? dynamic_cast<const AudioPluginAudioProcessor*>(record->processor) : nullptr;
            return processor != nullptr && processor->tonesReady();
        } };
        return &tones;
    }
    return q7r_juce_lv2_descriptor(0)->extension_data(uri);
}

// JUCE's window in the host's, which the host sizes as any X window: JUCE then constrains the
// editor by the shape it had before, which may leave it larger than the window (cut off below)
// or smaller (a band beside it), and tells the host nothing. The editor takes the nearest size it
// takes within the window instead, and the window takes the editor's size, the host told it
// through its resize feature. A host that puts its own size back (suil's GTK wrapper gives the
// window its whole widget again after each resize the editor asks for) keeps it: the editor lies
// in it at that size, as where the host has no resize feature, and asks no more until the host
// gives another size, rather than resize the window back and forth on every turn.
class FollowHostSize final : juce::ComponentListener
{
public:
    FollowHostSize(juce::Component& window, const LV2UI_Resize* hostResize)
        : m_window(&window), m_editor(editorIn(window)), m_hostResize(hostResize), m_seen(window.getWidth(), window.getHeight())
    {
        window.addComponentListener(this);
        if (m_editor != nullptr)
            m_editor->addComponentListener(this);
    }
    ~FollowHostSize() override
    {
        if (m_window != nullptr)
            m_window->removeComponentListener(this);
        if (m_editor != nullptr)
            m_editor->removeComponentListener(this);
    }

    // An editor just made, in its window: the host may lay its widget out before the first resize.
    void windowMade()
    {
        if (m_window != nullptr)
            if (auto* editor = editorIn(*m_window))
                publishSmallest(*m_window, *editor, false);
    }

    // The size the host last gave the window, which JUCE may not have heard yet: the first paint
    // of JUCE's window after a pause (just made, or its image dropped when idle) sets the window
    // to the size JUCE knows, and the host's size, heard after that, reads as the size JUCE set:
    // undone, unsaid. Taken before JUCE's turn, the host's size is the one JUCE paints at.
    void takeHostsSize()
    {
        auto* peer = m_window != nullptr ? m_window->getPeer() : nullptr;
        auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
        ::Display* display = system != nullptr ? system->getDisplay() : nullptr;
        if (peer == nullptr || display == nullptr || xguard::isLost(display))
            return;
        ::Window root = 0;
        int x = 0, y = 0;
        unsigned width = 0, height = 0, border = 0, depth = 0;
        {
            const juce::XWindowSystemUtilities::ScopedXLock lock;
            if (juce::X11Symbols::getInstance()->xGetGeometry(display, reinterpret_cast<::Window>(peer->getNativeHandle()), &root,
                                                              &x, &y, &width, &height, &border, &depth)
                == 0)
                return;
        }
        const auto scale = peer->getPlatformScaleFactor();
        const int w = juce::roundToInt(static_cast<int>(width) / scale), h = juce::roundToInt(static_cast<int>(height) / scale);
        if (w > 0 && h > 0 && (w != m_window->getWidth() || h != m_window->getHeight()))
            m_window->setSize(w, h);
    }

    // After JUCE's turn, which may have replaced the window's size hints.
    void keepSmallestPublished()
    {
        if (m_window != nullptr)
            if (auto* editor = editorIn(*m_window))
                publishSmallest(*m_window, *editor, true);
    }

    // JUCE's window of an editor just made: the desktop's component that has the host's widget.
    static juce::Component* windowOf(LV2UI_Widget widget)
    {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* c = desktop.getComponent(i); c != nullptr && c->getWindowHandle() == widget)
                return c;
        return nullptr;
    }

private:
    static juce::AudioProcessorEditor* editorIn(juce::Component& window)
    {
        for (auto* child : window.getChildren())
            if (auto* editor = dynamic_cast<juce::AudioProcessorEditor*>(child))
                return editor;
        return nullptr;
    }

    // The window's smallest size, the editor's, in its size hints. A host that sizes its widget
    // by them (suil's GTK wrapper) otherwise takes the last size the editor told for the smallest,
    // and its window grows but never shrinks. JUCE's window writes no smallest size of its own, and
    // each time JUCE sets its size (also unchanged, on its first paint after a pause) it replaces
    // the hints: they are written again after each resize and, where JUCE dropped them, after
    // JUCE's turn.
    static void publishSmallest(juce::Component& window, juce::AudioProcessorEditor& editor, bool ifDropped)
    {
        auto* peer = window.getPeer();
        auto* limits = editor.getConstrainer();
        auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
        ::Display* display = system != nullptr ? system->getDisplay() : nullptr;
        if (peer == nullptr || limits == nullptr || !editor.isResizable() || display == nullptr || xguard::isLost(display))
            return;
        // The smallest size of the editor's shape, not its limits' corner off it.
        const auto least = editorSize::nearest(editor, 1, 1);
        const auto smallest = window.getLocalArea(&editor, juce::Rectangle<int>(least.x, least.y));
        const auto scale = peer->getPlatformScaleFactor();
        const int width = std::max(1, juce::roundToInt(smallest.getWidth() * scale));
        const int height = std::max(1, juce::roundToInt(smallest.getHeight() * scale));
        const auto xWindow = reinterpret_cast<::Window>(peer->getNativeHandle());
        auto* x11 = juce::X11Symbols::getInstance();
        const juce::XWindowSystemUtilities::ScopedXLock lock;
        if (ifDropped)
        {
            // flags, four unused, then the smallest width and height.
            const juce::XWindowSystemUtilities::GetXProperty hinted(display, xWindow, XA_WM_NORMAL_HINTS, 0, 7, false,
                                                                   XA_WM_SIZE_HINTS);
            const auto* values = reinterpret_cast<const long*>(hinted.data);
            if (hinted.success && hinted.actualFormat == 32 && hinted.numItems >= 7 && (values[0] & PMinSize) != 0
                && values[5] == width && values[6] == height)
                return;
        }
        if (auto* hints = x11->xAllocSizeHints())
        {
            hints->flags = PMinSize;
            hints->min_width = width;
            hints->min_height = height;
            x11->xSetWMNormalHints(display, xWindow, hints);
            x11->xFree(hints);
            // Read by the host on its own connection, maybe before JUCE's next call to the server.
            x11->xFlush(display);
        }
    }

    // The editor at its nearest size within the window (the window's own where the editor takes
    // it), at the window's corner: JUCE's constraint, where the host stretched the window one way,
    // centres the editor on its old place, which may leave it cut off at the left.
    static void placeAtNearest(juce::Component& window, juce::AudioProcessorEditor& editor)
    {
        const auto room = editor.getLocalArea(&window, window.getLocalBounds());
        auto size = editorSize::nearest(editor, room.getWidth(), room.getHeight());
        if (editorSize::takes(editor, room.getWidth(), room.getHeight()))
            size = { room.getWidth(), room.getHeight() };
        if (editor.getBounds() != juce::Rectangle<int>(size.x, size.y))
            editor.setBounds(0, 0, size.x, size.y);
    }

    void componentMovedOrResized(juce::Component& component, bool, bool wasResized) override
    {
        if (!wasResized || m_window == nullptr)
            return;
        if (&component == m_editor.getComponent())
            editorResized(*m_window, *m_editor);
        else if (&component == m_window.getComponent())
            windowResized(*m_window);
    }

    // JUCE constrains the editor as the window takes a new size, before the window's listeners
    // hear of it, and tells the host nothing then: the editor takes its nearest size there, unsaid
    // too, so that it is this class alone that tells the host (or, where the host keeps its size,
    // not). The window's size is new only then: a musician's resize of the editor itself is left to
    // JUCE, which tells the host and sizes the window.
    void editorResized(juce::Component& window, juce::AudioProcessorEditor& editor)
    {
        if ((window.getWidth() == m_seen.x && window.getHeight() == m_seen.y) || !editor.isResizable())
            return;
        placeAtNearest(window, editor);
    }

    void windowResized(juce::Component& window)
    {
        m_seen = { window.getWidth(), window.getHeight() };
        auto* editor = editorIn(window);
        if (editor == nullptr || !editor->isResizable())
            return;
        publishSmallest(window, *editor, false);
        // The window's own resizes below (and JUCE's, as the editor's size changes) come back here.
        const bool answering = m_answering;
        const juce::ScopedValueSetter<bool> scope(m_answering, true);
        const auto given = m_seen;
        placeAtNearest(window, *editor);
        const auto held = window.getLocalArea(editor, editor->getLocalBounds());
        if (answering)
            return;
        const bool fits = held.getWidth() == given.x && held.getHeight() == given.y;
        const bool keptByHost = !fits && given == m_toldAgainst;
        m_toldAgainst = fits ? juce::Point<int>() : given;
        if (keptByHost || m_hostResize == nullptr || m_hostResize->ui_resize == nullptr
            || (held.getWidth() == window.getWidth() && held.getHeight() == window.getHeight()))
            return;
        m_hostResize->ui_resize(m_hostResize->handle, held.getWidth(), held.getHeight());
        window.setSize(held.getWidth(), held.getHeight());
        publishSmallest(window, *editor, false);
    }

    juce::Component::SafePointer<juce::Component> m_window;
    juce::Component::SafePointer<juce::AudioProcessorEditor> m_editor;
    const LV2UI_Resize* m_hostResize;
    // The window's size as its listeners last heard it.
    juce::Point<int> m_seen;
    bool m_answering = false;
    // The host's size the editor last told another size against; none where it took the host's.
    juce::Point<int> m_toldAgainst;
};

// The editors open, on the host's UI thread: each holds its place on JUCE's display connection.
// When the display's server goes away, the editor's window has left the screen and its idle
// call tells the host that the editor closed.
struct OpenUi
{
    LV2UI_Handle handle;
    std::unique_ptr<EditorOnDisplay> onDisplay;
    std::unique_ptr<FollowHostSize> sizing;
    bool closed = false;
};

std::vector<std::unique_ptr<OpenUi>>& openUis()
{
    static std::vector<std::unique_ptr<OpenUi>> list;
    return list;
}

OpenUi* openUiOf(LV2UI_Handle handle)
{
    for (const auto& ui : openUis())
        if (ui->handle == handle)
            return ui.get();
    return nullptr;
}

LV2UI_Handle instantiateUi(const LV2UI_Descriptor* descriptor, const char* pluginUri, const char* bundle,
                           LV2UI_Write_Function write, LV2UI_Controller controller, LV2UI_Widget* widget,
                           const LV2_Feature* const* features)
{
    // Before JUCE's connection may be closed and opened again: no other thread may read it then.
    const auto hostDriven = q7rHoldHostDrivenLoop();
    if (!openDisplayForEditor())
        return nullptr;
    const LV2UI_Handle handle =
        q7r_juce_lv2ui_descriptor(0)->instantiate(descriptor, pluginUri, bundle, write, controller, widget, features);
    if (handle != nullptr)
    {
        auto ui = std::make_unique<OpenUi>();
        ui->handle = handle;
        ui->onDisplay = std::make_unique<EditorOnDisplay>([handle] {
            if (OpenUi* open = openUiOf(handle))
                open->closed = true;
        });
        const LV2UI_Resize* hostResize = nullptr;
        for (auto* f = features; f != nullptr && *f != nullptr; ++f)
            if ((*f)->URI != nullptr && std::strcmp((*f)->URI, LV2_UI__resize) == 0)
                hostResize = static_cast<const LV2UI_Resize*>((*f)->data);
        if (auto* window = widget != nullptr ? FollowHostSize::windowOf(*widget) : nullptr)
        {
            ui->sizing = std::make_unique<FollowHostSize>(*window, hostResize);
            ui->sizing->windowMade();
        }
        openUis().push_back(std::move(ui));
    }
    return handle;
}

void cleanupUi(LV2UI_Handle handle)
{
    auto& list = openUis();
    list.erase(std::remove_if(list.begin(), list.end(), [handle](const auto& ui) { return ui->handle == handle; }),
               list.end());
    q7r_juce_lv2ui_descriptor(0)->cleanup(handle);
}

int idleUi(LV2UI_Handle handle)
{
    const OpenUi* ui = openUiOf(handle);
    if (ui != nullptr && ui->closed)
        return 1;
    if (ui != nullptr && ui->sizing != nullptr)
        ui->sizing->takeHostsSize();
    static const auto* const juceIdle =
        static_cast<const LV2UI_Idle_Interface*>(q7r_juce_lv2ui_descriptor(0)->extension_data(LV2_UI__idleInterface));
    const int result = juceIdle != nullptr ? juceIdle->idle(handle) : 0;
    if (ui = openUiOf(handle); ui != nullptr && !ui->closed && ui->sizing != nullptr)
        ui->sizing->keepSmallestPublished();
    return result;
}

// JUCE's editor offers the deprecated ui:resize interface: a host sizes the editor's window as
// it sizes any X window, which the editor follows (FollowHostSize). Its idle interface answers for an editor whose
// display went away that it closed.
const void* uiExtensionData(const char* uri)
{
    if (uri != nullptr && std::strcmp(uri, LV2_UI__resize) == 0)
        return nullptr;
    if (uri != nullptr && std::strcmp(uri, LV2_UI__idleInterface) == 0)
    {
        static const LV2UI_Idle_Interface idle { idleUi };
        return &idle;
    }
    return q7r_juce_lv2ui_descriptor(0)->extension_data(uri);
}
}

extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index)
{
    if (index != 0)
        return nullptr;
    static const LV2_Descriptor descriptor = [] {
        LV2_Descriptor d = *q7r_juce_lv2_descriptor(0);
        d.instantiate = instantiate;
        d.connect_port = connectPort;
        d.run = run;
        d.deactivate = deactivate;
        d.cleanup = cleanup;
        d.extension_data = extensionData;
        return d;
    }();
    return &descriptor;
}

extern "C" LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor(uint32_t index)
{
    if (index != 0 || q7r_juce_lv2ui_descriptor(0) == nullptr)
        return nullptr;
    static const LV2UI_Descriptor descriptor = [] {
        LV2UI_Descriptor d = *q7r_juce_lv2ui_descriptor(0);
        d.instantiate = instantiateUi;
        d.cleanup = cleanupUi;
        d.extension_data = uiExtensionData;
        return d;
    }();
    return &descriptor;
}
