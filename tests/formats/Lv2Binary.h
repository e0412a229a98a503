#pragma once

// The built LV2 bundle's binary opened directly, as lilv opens it: instances made, run and saved
// through the descriptor, with the host's side of every port, and the calls the audio thread's
// run makes counted when asked. Needs Q7R_LV2_DIR and the counters of LockCallCounter.h,
// WakeCallCounter.h and MemoryCallCount.h, included before it in the program's one source file
// that includes them.
#include <dlfcn.h>

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include "HostScript.h"
#include "formats/TonesReady.h"
#include "Lv2Events.h"
#include "Lv2Product.h"

// The bundle's binary opened directly, as lilv opens it, to reach what JUCE's host does not pass
// on: the status of the state interface's save and restore.
class Lv2Binary
{
public:
    static constexpr double kRate = 48000.0;
    static constexpr int kBlock = 512;

    // At `rate`, the host telling the instance its blocks hold at most `maxBlock` frames.
    explicit Lv2Binary(double rate = kRate, int maxBlock = kBlock)
    {
        const juce::File bundle = juce::File(Q7R_LV2_DIR).getChildFile(lv2Product::kBundleName);
        m_library = dlopen(bundle.getChildFile("Q7R_Electric_Piano.so").getFullPathName().toRawUTF8(),
                           RTLD_NOW | RTLD_LOCAL);
        if (m_library == nullptr)
            return;
        using Entry = const LV2_Descriptor* (*)(uint32_t);
        const auto entry = reinterpret_cast<Entry>(dlsym(m_library, "lv2_descriptor"));
        m_descriptor = entry != nullptr ? entry(0) : nullptr;
        if (m_descriptor == nullptr)
            return;
        m_blockSize = maxBlock;
        m_options[0] = { LV2_OPTIONS_INSTANCE, 0, urid(LV2_BUF_SIZE__maxBlockLength), sizeof(int32_t),
                         urid(LV2_ATOM__Int), &m_blockSize };
        const LV2_Feature mapFeature{ LV2_URID__map, &m_map };
        const LV2_Feature bounded{ LV2_BUF_SIZE__boundedBlockLength, nullptr };
        const LV2_Feature options{ LV2_OPTIONS__options, m_options };
        const LV2_Feature* features[] = { &mapFeature, &bounded, &options, nullptr };
        m_instance = m_descriptor->instantiate(m_descriptor, rate, bundle.getFullPathName().toRawUTF8(), features);
        m_state = m_instance != nullptr
                      ? static_cast<const LV2_State_Interface*>(m_descriptor->extension_data(LV2_STATE__interface))
                      : nullptr;
    }
    ~Lv2Binary()
    {
        if (m_active)
            m_descriptor->deactivate(m_instance);
        if (m_instance != nullptr)
            m_descriptor->cleanup(m_instance);
        if (m_library != nullptr)
            dlclose(m_library);
    }

    bool ready() const { return m_state != nullptr; }

    // Between blocks, on the thread that plays them: whether a note would sound at once, the banks
    // handed over and their tones built (false where the plug-in does not say).
    bool tonesReady() const
    {
        const auto* query = static_cast<const q7r::TonesReady*>(m_descriptor->extension_data(q7r::kTonesReadyLv2Uri));
        return query != nullptr && query->ready(m_instance);
    }
    // Plays empty blocks at about a host's pace until tonesReady; false when a bound far above a
    // loaded machine's time passed.
    bool playUntilTonesReady(uint32_t frames = kBlock)
    {
        const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!tonesReady())
        {
            if (std::chrono::steady_clock::now() > bound)
                return false;
            run(1.0f, {}, {}, nullptr, frames);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    // Connects every port as a host does (two audio outputs, MIDI in and out, latency,
    // free-wheeling, enabled) and activates the instance.
    void startAudio()
    {
        m_left.assign(static_cast<size_t>(m_blockSize), 0.0f);
        m_right.assign(static_cast<size_t>(m_blockSize), 0.0f);
        void* const ports[] = { m_left.data(), m_right.data(), m_input.data(), m_output.data(),
                                &m_latency,    &m_freeWheeling, &m_enabled };
        for (uint32_t index = 0; index < std::size(ports); ++index)
            m_descriptor->connect_port(m_instance, index, ports[index]);
        m_descriptor->activate(m_instance);
        m_active = true;
    }

    // Deactivated and activated again, as a host does to restart its audio engine or when the
    // plug-in is switched off and on.
    void reactivate()
    {
        m_descriptor->deactivate(m_instance);
        m_descriptor->activate(m_instance);
    }

    // The host's free-wheeling port: on, it renders offline (a tone change waits for its
    // instrument).
    void setFreeWheeling(bool on) { m_freeWheeling = on ? 1.0f : 0.0f; }

    // A parameter set as a host sends it: the parameter's ID (or any property IRI) and a plain value.
    struct PatchSet
    {
        std::string property;
        float value;
    };

    // The property IRI the bundle lists for a parameter ID.
    static std::string parameterIri(const std::string& id) { return std::string(lv2Product::kUri) + ":" + id; }

    // One block of `frames` frames (kBlock unless asked) with the `enabled` port at the value, the
    // MIDI events at their frames (64 bits wide, as an LV2 host sends them) and the parameter sets at frame 0; returns the left output. With `counted`, the
    // locks, wake calls (semaphore posts, condition signals, descriptor writes), heap calls,
    // memory system calls (on a thread watchThisThread() watches), destructor registrations and
    // first-use guards of statics of the calling thread inside the run.
    struct RunCost
    {
        long locks = 0;
        long writes = 0;
        long heapCalls = 0;
        long memoryCalls = 0;
        long atexitCalls = 0;
        long guardCalls = 0;
    };
    const std::vector<float>& run(float enabled, const std::vector<std::pair<int64_t, std::array<uint8_t, 3>>>& events,
                                  const std::vector<PatchSet>& sets = {}, RunCost* counted = nullptr,
                                  uint32_t frames = kBlock)
    {
        m_enabled = enabled;
        LV2_Atom_Sequence* sequence = lv2events::startSequence(m_input.data(), urid(LV2_ATOM__Sequence));
        for (const auto& [frame, bytes] : events)
            lv2events::appendMidi(sequence, frame, bytes.data(), urid(LV2_MIDI__MidiEvent));
        for (const PatchSet& set : sets)
        {
            const lv2events::SetUrids ids{ urid(LV2_ATOM__Object), urid(LV2_PATCH__Set), urid(LV2_PATCH__property),
                                           urid(LV2_ATOM__URID), urid(LV2_PATCH__value), urid(LV2_ATOM__Float) };
            lv2events::appendSet(sequence, ids, urid(set.property.c_str()), set.value);
        }
        auto* output = reinterpret_cast<LV2_Atom*>(m_output.data());
        output->type = 0;
        output->size = static_cast<uint32_t>(m_output.size() * sizeof(uint64_t) - sizeof(LV2_Atom));
        if (counted != nullptr)
        {
            g_lockCountedThread = std::this_thread::get_id();
            g_lockCalls = 0;
            g_wakeCalls = 0;
            g_lockCounting = true;
            MemoryCallCount::start();
        }
        m_descriptor->run(m_instance, frames);
        if (counted != nullptr)
        {
            const MemoryCallCount memory = MemoryCallCount::stop();
            g_lockCounting = false;
            *counted = { g_lockCalls.load(), g_wakeCalls.load(), memory.heapCalls, memory.memoryCalls,
                         memory.atexitCalls, memory.guardCalls };
        }
        collectPatchSets();
        return m_left;
    }

    // A host's script block by block: its MIDI at each block's first frame, its values as
    // patch:Set. Returns the left output.
    std::vector<float> play(const hostscript::Script& script)
    {
        std::vector<float> out;
        for (const hostscript::Block& block : script)
        {
            std::vector<std::pair<int64_t, std::array<uint8_t, 3>>> midi;
            for (const auto& bytes : block.midi)
                midi.push_back({ 0, bytes });
            std::vector<PatchSet> sets;
            for (const auto& [id, value] : block.values)
                sets.push_back({ parameterIri(id), static_cast<float>(value) });
            const std::vector<float>& left = run(1.0f, midi, sets, nullptr, block.frames);
            out.insert(out.end(), left.begin(), left.begin() + block.frames);
        }
        return out;
    }

    // The right output of the last block (run returns the left).
    const std::vector<float>& right() const { return m_right; }

    // Every patch:Set the instance has sent the host so far: its property and its value.
    const std::vector<PatchSet>& sentSets() const { return m_sentSets; }

    // The plug-in's editor in a host's window (`parent`, an X window id), kept open as a host keeps
    // it: the host calls its idle function while it shows (which answers non-zero once the editor
    // closed on its own side) and cleans it up when done.
    class Editor
    {
    public:
        Editor(const LV2UI_Descriptor* ui, LV2UI_Handle handle, LV2UI_Widget widget)
            : m_ui(ui), m_handle(handle), m_widget(widget)
        {
            m_idle = static_cast<const LV2UI_Idle_Interface*>(ui->extension_data(LV2_UI__idleInterface));
        }
        ~Editor() { m_ui->cleanup(m_handle); }
        // The editor's idle call: 0 while it shows.
        int idle() { return m_idle != nullptr ? m_idle->idle(m_handle) : -1; }
        // The editor's window (an X window id) inside the host's.
        uintptr_t window() const { return reinterpret_cast<uintptr_t>(m_widget); }

    private:
        const LV2UI_Descriptor* m_ui;
        LV2UI_Handle m_handle;
        LV2UI_Widget m_widget;
        const LV2UI_Idle_Interface* m_idle = nullptr;
    };

    // An editor open in `parent`, or none where the plug-in refuses one; with `resize`, the host
    // hears through it the sizes the editor takes.
    std::unique_ptr<Editor> openEditor(uintptr_t parent, LV2UI_Resize* resize = nullptr)
    {
        using Entry = const LV2UI_Descriptor* (*)(uint32_t);
        const auto entry = reinterpret_cast<Entry>(dlsym(m_library, "lv2ui_descriptor"));
        const LV2UI_Descriptor* ui = entry != nullptr ? entry(0) : nullptr;
        if (ui == nullptr)
            return nullptr;
        const LV2_Feature mapFeature{ LV2_URID__map, &m_map };
        const LV2_Feature access{ LV2_INSTANCE_ACCESS_URI, m_instance };
        const LV2_Feature window{ LV2_UI__parent, reinterpret_cast<void*>(parent) };
        const LV2_Feature idle{ LV2_UI__idleInterface, nullptr };
        const LV2_Feature sizing{ LV2_UI__resize, resize };
        const LV2_Feature* features[] = { &mapFeature, &access, &window, &idle, resize != nullptr ? &sizing : nullptr,
                                          nullptr };
        LV2UI_Widget widget = nullptr;
        const juce::File bundle = juce::File(Q7R_LV2_DIR).getChildFile(lv2Product::kBundleName);
        const LV2UI_Handle handle = ui->instantiate(
            ui, lv2Product::kUri, bundle.getFullPathName().toRawUTF8(),
            [](LV2UI_Controller, uint32_t, uint32_t, uint32_t, const void*) {}, nullptr, &widget, features);
        return handle != nullptr ? std::make_unique<Editor>(ui, handle, widget) : nullptr;
    }

    // Whether the plug-in's editor opens in a host's window as a host asks for it; the editor is
    // closed again at once.
    bool editorOpens(uintptr_t parent) { return openEditor(parent) != nullptr; }

    // The processor's state bytes, through the host's property store.
    std::string save()
    {
        std::string bytes;
        EXPECT_EQ(LV2_STATE_SUCCESS, trySave(bytes));
        return bytes;
    }

    // The save's answer; `bytes` holds what was stored, empty when nothing was.
    LV2_State_Status trySave(std::string& bytes)
    {
        m_stored.clear();
        const auto store = [](LV2_State_Handle handle, uint32_t, const void* value, size_t size, uint32_t, uint32_t) {
            static_cast<Lv2Binary*>(handle)->m_stored.assign(static_cast<const char*>(value), size);
            return LV2_STATE_SUCCESS;
        };
        const auto status = m_state->save(m_instance, store, this, LV2_STATE_IS_POD, nullptr);
        juce::MemoryBlock block;
        block.fromBase64Encoding(juce::String::fromUTF8(m_stored.c_str()));
        bytes.assign(static_cast<const char*>(block.getData()), block.getSize());
        return status;
    }

    LV2_State_Status restore(const std::string& bytes)
    {
        return restoreText(juce::MemoryBlock(bytes.data(), bytes.size()).toBase64Encoding().toStdString());
    }

    // The state's text as the host stored it (the framework's base64 of the state's bytes).
    LV2_State_Status restoreText(const std::string& text)
    {
        m_stored = text;
        const auto retrieve = [](LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type,
                                 uint32_t* flags) -> const void* {
            auto& self = *static_cast<Lv2Binary*>(handle);
            if (key != self.urid(kStateUri))
                return nullptr;
            *size = self.m_stored.size() + 1;
            *type = self.urid(LV2_ATOM__String);
            *flags = LV2_STATE_IS_POD;
            return self.m_stored.c_str();
        };
        return m_state->restore(m_instance, retrieve, this, 0, nullptr);
    }

    // A program preset as the bundle's Turtle lists them: the program's index alone.
    LV2_State_Status restoreProgram(int32_t index)
    {
        m_program = index;
        const auto retrieve = [](LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type,
                                 uint32_t* flags) -> const void* {
            auto& self = *static_cast<Lv2Binary*>(handle);
            if (key != self.urid(kProgramUri))
                return nullptr;
            *size = sizeof(self.m_program);
            *type = self.urid(LV2_ATOM__Int);
            *flags = LV2_STATE_IS_POD;
            return &self.m_program;
        };
        return m_state->restore(m_instance, retrieve, this, 0, nullptr);
    }

private:
    void collectPatchSets()
    {
        const auto padded = [](uint32_t size) { return (size + 7u) / 8u * 8u; };
        const auto* sequence = reinterpret_cast<const LV2_Atom_Sequence*>(m_output.data());
        if (sequence->atom.type != urid(LV2_ATOM__Sequence))
            return;
        const auto* bytes = reinterpret_cast<const uint8_t*>(&sequence->body);
        for (uint32_t at = sizeof(LV2_Atom_Sequence_Body); at + sizeof(LV2_Atom_Event) <= sequence->atom.size;)
        {
            const auto* event = reinterpret_cast<const LV2_Atom_Event*>(bytes + at);
            at += static_cast<uint32_t>(sizeof(LV2_Atom_Event)) + padded(event->body.size);
            if (event->body.type != urid(LV2_ATOM__Object))
                continue;
            const auto* object = reinterpret_cast<const LV2_Atom_Object*>(&event->body);
            if (object->body.otype != urid(LV2_PATCH__Set))
                continue;
            const auto* properties = reinterpret_cast<const uint8_t*>(&object->body);
            PatchSet sent{ {}, std::nanf("") };
            for (uint32_t p = sizeof(LV2_Atom_Object_Body); p + sizeof(LV2_Atom_Property_Body) <= object->atom.size;)
            {
                const auto* property = reinterpret_cast<const LV2_Atom_Property_Body*>(properties + p);
                p += static_cast<uint32_t>(sizeof(LV2_Atom_Property_Body)) + padded(property->value.size);
                if (property->key == urid(LV2_PATCH__property) && property->value.type == urid(LV2_ATOM__URID))
                    sent.property = m_uris[*reinterpret_cast<const uint32_t*>(property + 1) - 1];
                if (property->key == urid(LV2_PATCH__value) && property->value.type == urid(LV2_ATOM__Float))
                    std::memcpy(&sent.value, property + 1, sizeof(float));
            }
            m_sentSets.push_back(sent);
        }
    }

    static constexpr const char* kStateUri = "https://kestrano.example/plugins/q7r-electric-piano:StateString";
    static constexpr const char* kProgramUri = "https://kestrano.example/plugins/q7r-electric-piano:Program";

    LV2_URID urid(const char* uri)
    {
        const auto found = std::find(m_uris.begin(), m_uris.end(), uri);
        if (found != m_uris.end())
            return static_cast<LV2_URID>(found - m_uris.begin() + 1);
        m_uris.emplace_back(uri);
        return static_cast<LV2_URID>(m_uris.size());
    }

    void* m_library = nullptr;
    const LV2_Descriptor* m_descriptor = nullptr;
    LV2_Handle m_instance = nullptr;
    const LV2_State_Interface* m_state = nullptr;
    std::vector<std::string> m_uris;
    LV2_URID_Map m_map{ this, [](LV2_URID_Map_Handle handle, const char* uri) {
                           return static_cast<Lv2Binary*>(handle)->urid(uri);
                       } };
    int32_t m_blockSize = 0;
    LV2_Options_Option m_options[2] = {};
    std::string m_stored;
    int32_t m_program = 0;
    std::vector<float> m_left, m_right;
    std::vector<uint64_t> m_input = std::vector<uint64_t>(1024);
    std::vector<uint64_t> m_output = std::vector<uint64_t>(1024);
    float m_latency = 0.0f;
    float m_freeWheeling = 0.0f;
    float m_enabled = 1.0f;
    bool m_active = false;
    std::vector<PatchSet> m_sentSets;
};
