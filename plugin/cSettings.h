#pragma once

#include <atomic>

#include <juce_core/juce_core.h>

// The user's two global preferences, stored in "settings.xml" in the user Setting folder: the
// MIDI receive channel (1 to 16, 17 = any) and the automatic update check.
class cSettings
{
public:
    static constexpr int kAnyChannel = 17;

    cSettings();
    virtual ~cSettings();

    // Channel 17 and update check on; the changed flag stays as it is.
    void reset();

    // Ignored while locked or when equal to the current channel. Not limited here.
    void setMidiChannel(int channel);
    // Read by the audio thread once per block.
    int getMidiChannel() const { return m_midiChannel.load(std::memory_order_relaxed); }
    static juce::String getMidiChannelName(int channel);

    void setUpdateCheck(bool on);
    bool getUpdateCheck() const { return m_updateCheck; }

    void setLocked(bool locked) { m_locked = locked ? 1 : 0; }
    bool isLocked() const { return m_locked != 0; }
    bool isChanged() const { return m_changed; }

    // 0 written, -1 not written (the old file stays). A file that load could not read is kept
    // as "settings.xml.damaged" first, and not replaced when that copy fails.
    int save();
    // 0 read, 255 no file or not well-formed, 254 wrong root element. Defaults stay for whatever
    // the file does not validly hold; of a file that is not well-formed, each entry that is
    // intact on its own is still taken.
    int load();

    static juce::File getFile();

private:
    void apply(const juce::XmlElement& element);
    void salvage(const juce::File& file);

    int m_locked = 1;
    std::atomic<int> m_midiChannel { kAnyChannel };
    bool m_updateCheck = true;
    bool m_changed = false;
    // The file there could not be read: it is kept as a copy before a save replaces it.
    bool m_damaged = false;
};
