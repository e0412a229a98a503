#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

class AudioPluginAudioProcessor;

// Keeps a box of tables (temperaments, velocity curves) telling what plays: the chosen table's
// name is followed by kMark while the values it set differ from the table, however they came to
// differ (the editor, a host from any thread, a state restored, a preset loaded, a root note
// changed), and every other item carries its plain name. The parameter keeps the table's
// number; only the shown names change.
//
// Changes are gathered and the names taken again on the message thread once per delivery, so a
// table choice that rewrites 128 keys costs one comparison.
//
// A table chosen again in the box (by mouse or keyboard, marked or not) is applied afresh: its
// values are set again as when it was first chosen, although the parameter does not change.
class EditedTableName final : private juce::AudioProcessorParameter::Listener, private juce::AsyncUpdater
{
public:
    static constexpr const char* kMark = " (edited)";

    // One kind of table: the parameter that chooses it, every parameter a change of which may
    // change the answer (the values the table sets, what it depends on), the answer itself,
    // asked on the message thread, and how the chosen table's values are set again.
    struct Table
    {
        juce::RangedAudioParameter* choice = nullptr;
        std::vector<juce::RangedAudioParameter*> followed;
        std::function<bool()> edited;
        std::function<void()> applyAgain;
    };
    // The temperament: 128 key offsets, against the chosen temperament at the chosen root note.
    static Table temperament(AudioPluginAudioProcessor& processor);
    // The velocity curve: nine points, against the chosen curve.
    static Table velocityCurve(AudioPluginAudioProcessor& processor);

    // Message thread: every box takes its names again. For what no parameter tells of, such as a
    // user table saved with the values now playing.
    static void checkAgain();

    // The box already holds one item per table in the table's order, each under its plain name.
    // Message thread; the box outlives this.
    EditedTableName(juce::ComboBox& box, Table table);
    ~EditedTableName() override;

private:
    void parameterValueChanged(int, float) override { triggerAsyncUpdate(); }
    void parameterGestureChanged(int, bool) override {}
    void handleAsyncUpdate() override;
    std::vector<juce::RangedAudioParameter*> listenedTo() const;
    // An item of the box was chosen from its menu, before the box takes it.
    void itemChosen(int itemId);
    class ChosenItem;

    juce::ComboBox& box;
    const Table table;
    juce::StringArray plainNames;
    // What the box's items reach this through; cleared when this goes, while the box and a menu
    // copied from it may still hold the items.
    std::shared_ptr<EditedTableName*> self;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(EditedTableName)
};
