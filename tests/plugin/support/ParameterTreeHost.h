/*
 * Test doubles for the parameter side. ParameterTreeHost is an AudioProcessor that does nothing
 * but own the real parameter tree; set() and get() reach it through plain, unnormalised values.
 * EventRecorder appends one Event per controller, program or sysex message, in arrival order, then
 * forwards the message unchanged to an optional next handler. A test can therefore insert it in
 * front of a real handler and still observe the order.
 */
#pragma once

#include <vector>

#include <juce_audio_processors/juce_audio_processors.h>

#include "core/synth/cMidiEvent.h"
#include "core/synth/cMidiEventHandler.h"
#include "plugin/Parameters.h"

namespace plugintest
{
// The smallest processor that holds the real parameter tree, so the parameter-side classes run
// without the full processor.
class ParameterTreeHost : public juce::AudioProcessor
{
public:
    // The tree is built against this processor with no undo manager, so changes made through set()
    // leave no undo history.
    ParameterTreeHost() : tree(*this, nullptr, Parameters::treeId, Parameters::createParameterLayout()) {}

    const juce::String getName() const override { return "host"; }
    void prepareToPlay(double, int) override {}
    void releaseResources() override {}
    void processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock&) override {}
    void setStateInformation(const void*, int) override {}

    // Sets a parameter to a plain value as the editor would; false when the ID is unknown.
    bool set(const juce::String& id, float value)
    {
        auto* parameter = tree.getParameter(id);
        if (parameter == nullptr)
            return false;
        // The host side takes normalised values, so the plain value is mapped first: 1.0 on a
        // parameter ranging 0 to 2 is sent as 0.5.
        parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
        return true;
    }
    float get(const juce::String& id) const
    {
        auto* value = tree.getRawParameterValue(id);
        // An unknown ID reads as -99999 instead of failing, so a test can tell a missing parameter
        // apart from a real value.
        return value != nullptr ? value->load() : -99999.0f;
    }

    juce::AudioProcessorValueTreeState tree;
};

// Records what reaches the engine, in order, and passes it on when given a next handler.
class EventRecorder : public cMidiEventHandler
{
public:
    struct Event
    {
        // The kind decides which fields mean something. Controller fills channel, first
        // (controller number) and second (value). Program fills channel and first (program), with
        // second left 0. Sysex fills only bytes.
        enum Kind { Controller, Program, Sysex } kind;
        int channel;
        int first;
        int second;
        std::vector<uint8_t> bytes;
    };

    // The next handler is optional and not owned; with none given, events are only recorded.
    explicit EventRecorder(cMidiEventHandler* next = nullptr) : m_next(next) {}

    void onControlChange(const cMidiEventControlChange& e) override
    {
        events.push_back({ Event::Controller, e.getChannel(), e.getController(), e.getValue(), {} });
        if (m_next != nullptr)
            m_next->onControlChange(e);
    }
    void onProgramChange(const cMidiEventProgramChange& e) override
    {
        events.push_back({ Event::Program, e.getChannel(), e.getFirstValue(), 0, {} });
        if (m_next != nullptr)
            m_next->onProgramChange(e);
    }
    void onSysex(const cMidiEventSysex& e) override
    {
        // The sysex bytes are copied, so the record stays valid after the event is gone.
        events.push_back({ Event::Sysex, 0, 0, 0, std::vector<uint8_t>(e.getData(), e.getData() + e.getLength()) });
        if (m_next != nullptr)
            m_next->onSysex(e);
    }

    std::vector<Event> events;

private:
    cMidiEventHandler* m_next;
};
}
