#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <functional>

// The standalone program's state file (audio setup, window position, the instrument's last
// state), in the framework's properties form: root "PROPERTIES", one "VALUE" per key. Read whole
// through the guarded XML reader, never by the framework's parser; written as the user's files
// are, atomically and through a symbolic link to where the file lives. A file that cannot be
// read is moved aside (kept whole for the user) before anything is written in its place.
class StateFile final : public juce::PropertySet, private juce::Timer
{
public:
    // What opening found: the file's values are taken, or none with the reason and the place the
    // refused file was moved to.
    struct Opened
    {
        bool refused = false;
        juce::String reason;
        juce::File keptAs; // invalid when it could not be moved
    };

    // Reads the file at `file` (a link is followed to its target). Changes are written
    // `millisecondsBeforeSaving` after the last one, and at saveIfNeeded.
    StateFile(const juce::File& file, int millisecondsBeforeSaving = 3000);
    ~StateFile() override;

    const Opened& getOpened() const { return m_opened; }
    // The bytes read, for the copy kept of the state as it was at start; empty when none.
    const juce::MemoryBlock& getReadBytes() const { return m_readBytes; }
    // What the user is told of a refused file; empty when it was read (or there was none).
    juce::String describeRefusal() const;

    // False when the state was not written: the file keeps what it held. A state the reader
    // would refuse (beyond its size or other bounds) is not written, nor is a file whose mode
    // lets nobody write it. Each new reason is told on standard error and to onSaveFailed.
    bool save();
    bool saveIfNeeded();
    std::function<void(const juce::String& message)> onSaveFailed;
    // Asked at each change: why the change must be undone (the instrument wrote no state where
    // one was due, say), or empty. An undone change leaves every value as it was and is told as a
    // failed save is.
    std::function<juce::String()> refuseChange;

    // The properties text of `text`, or none (with the reason) when it is not one the guarded
    // reader lets through or its root is not "PROPERTIES".
    static std::unique_ptr<juce::XmlElement> parse(const void* data, size_t size, juce::String& reason);

private:
    // Why a value read or about to be written is one the program must not take at start, or empty.
    static juce::String refusalOf(const juce::XmlElement& value);
    void propertyChanged() override;
    void timerCallback() override;

    juce::File m_file;
    int m_delay;
    bool m_needsWriting = false;
    Opened m_opened;
    juce::MemoryBlock m_readBytes;
    // The values as of the last change taken.
    juce::StringPairArray m_taken;
    // What the last failed save told, so that the same failure at every change is told once.
    juce::String m_toldFailure;

    bool failed(const juce::String& why);
};
