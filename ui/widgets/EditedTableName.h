#pragma once

#include <functional>
#include <vector>

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

// Keeps a box of tables (temperaments, velocity curves) telling what plays: the chosen table's
// name is followed by kMark while the values it set differ from the table, however they came to
// differ (the editor, a host from any thread, a state restored, a preset loaded, a root note
// changed), and every other item carries its plain name. The parameter keeps the table's
// number; only the shown names change.
//
// Changes are gathered and the names taken again on the message thread once per delivery, so a
// table choice that rewrites 128 keys costs one comparison.
class EditedTableName final : private juce::AudioProcessorParameter::Listener, private juce::AsyncUpdater
{
public:
    static constexpr const char* kMark = " (edited)";

    // One kind of table: the parameter that chooses it, every parameter a change of which may
    // change the answer (the values the table sets, what it depends on), and the answer itself,
    // asked on the message thread.
    struct Table
    {
        juce::RangedAudioParameter* choice = nullptr;
        std::vector<juce::RangedAudioParameter*> followed;
        std::function<bool()> edited;
    };
    // The temperament: 128 key offsets, against the chosen temperament at the chosen root note.
    static Table temperament(juce::AudioProcessorValueTreeState& parameters);
    // The velocity curve: nine points, against the chosen curve.
    static Table velocityCurve(juce::AudioProcessorValueTreeState& parameters);

    // The box already holds one item per table in the table's order, each under its plain name.
    // Message thread; the box outlives this.
    EditedTableName(juce::ComboBox& box, Table table);
    ~EditedTableName() override;

private:
    void parameterValueChanged(int, float) override { triggerAsyncUpdate(); }
    void parameterGestureChanged(int, bool) override {}
    void handleAsyncUpdate() override;
    std::vector<juce::RangedAudioParameter*> listenedTo() const;

    juce::ComboBox& box;
    const Table table;
    juce::StringArray plainNames;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(EditedTableName)
};
