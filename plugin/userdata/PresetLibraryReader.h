#pragma once

#include <atomic>
#include <functional>
#include <string>

#include <juce_core/juce_core.h>

// Reads a preset database file ("presets.kqdb"): standard JSON in strict UTF-8, bounded in size
// and depth. A file that does not parse whole is read record by record, picking up again at the
// next record after each broken one, so that one damaged record hides no other.
class PresetLibraryReader
{
public:
    // A library is read whole up to this size and written up to it (compactly where its usual
    // form would not fit), so every library the program reads whole it can write back; of
    // anything larger only this much is read, record by record as a damaged file is. It bounds
    // what a hostile file costs, far above any musician's library (hundreds of megabytes of notes).
    static constexpr juce::int64 maxSize = 256 * 1024 * 1024;
    static constexpr int maxDepth = 64;

    struct Read
    {
        // The readable records, in file order.
        juce::Array<juce::var> records;
        // The file is there but not all of it could be read as it stands.
        bool damaged = false;
        // Why the file as a whole was not read, when it was not.
        juce::String fileProblem;
        // The file is larger than maxSize: only the records within that bound were read.
        bool tooLarge = false;
        // One line per record that was not read, or not read whole: its number and why.
        juce::StringArray problems;
        // The read was given up, as cancel asked: what it holds is no account of the file.
        bool cancelled = false;
    };

    // Every record of a database file that can be read; a missing file is not damaged. Once
    // cancel is set (by another thread) the read stops at the next record or the next block of
    // the file or of its text check, and says it was cancelled.
    static Read read(const juce::File& file, const std::atomic<bool>* cancel = nullptr);
    // The same for the bytes of a file; fileName only names it in the log.
    static Read readBytes(const std::string& bytes, const juce::String& fileName,
                          const std::atomic<bool>* cancel = nullptr);
    // Called after each record of a file read with a cancel flag, and between the blocks of its
    // text check, with that flag; for tests that hold a load in its middle.
    static std::function<void(const std::atomic<bool>* cancel)>& recordHook();

    // One JSON object or array as the framework's value. False, with why, for anything but
    // standard JSON in strict UTF-8 nested at most maxDepth deep. A key without a name is left
    // out and a key given twice keeps its last value; both are counted in notes when given.
    static bool parseJson(const std::string& bytes, juce::var& value, juce::String& why,
                          juce::StringArray* notes = nullptr);
};
