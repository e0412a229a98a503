#pragma once

#include <string>

#include <juce_core/juce_core.h>

// The record of a change to the preset library under way (".presets.journal" in the user
// Preset folder): its kind, the record as it will stand and, for an overwrite, the staged preset
// file. A change a crash cut short is finished from it by the next program that takes the lock,
// so it may name only what the library itself writes: a preset file of the folder and the
// library's own staged file, nothing else.
class PresetJournal
{
public:
    static constexpr const char* fileName = ".presets.journal";

    struct Change
    {
        // "add", "overwrite" or "delete".
        juce::String operation;
        // The record as it will stand (a database record object).
        juce::var record;
        // The staged preset file of an overwrite; empty otherwise.
        juce::String staged;
        // The pending change (isPendingName) this change stores, removed with it; empty otherwise.
        juce::String pending;
    };

    enum class Verdict
    {
        none,       // no journal
        ok,         // a change to finish
        unreadable, // damaged: written whole or not at all, so only outside damage does this
        refused,    // it names something the library does not write
        notAFile    // a folder, FIFO, device or socket at its path
    };

    struct Read
    {
        Verdict status = Verdict::none;
        Change change;
        juce::String why;
    };

    // The journal's text for a change; record is the JSON text of a database record object.
    static std::string text(const juce::String& operation, const std::string& record, const juce::String& staged = {},
                            const juce::String& pending = {});
    // The change a journal text records, or why it is not one the library could have written.
    static Read parse(const std::string& bytes);
    // The journal at that path, read and checked.
    static Read read(const juce::File& file);

    // A preset file name of the folder as the library makes them: one plain ".kqb" name, not
    // hidden, so never the database, the lock, the journal or a temporary file.
    static bool isPresetFileName(const juce::String& name);
    // A new staged file name, and whether a name is one: ".q7r-staged-" and 16 hex digits.
    static juce::String newStagedName();
    static bool isStagedName(const juce::String& name);
    // A new pending change's name, and whether a name is one: ".q7r-pending-", 16 hex digits and
    // ".json". It holds a store or delete whose program closed while it waited for the library.
    static juce::String newPendingName();
    static bool isPendingName(const juce::String& name);
    // The name of a temporary file of the library's atomic writes: ".q7r-" and hex digits.
    static bool isWriteTemporaryName(const juce::String& name);
};
