#pragma once

#include <atomic>
#include <optional>
#include <string>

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
    // as "settings.xml.damaged" first, and not replaced when that copy fails. After each write
    // the same settings are kept as "settings.xml.lastgood", which load falls back on.
    int save();
    // 0 read, 255 no file or not well-formed, 254 wrong root element. Of a file that does not
    // read whole, each entry that is intact on its own is still taken (comments skipped, any
    // blanks between attributes, bytes that are not UTF-8 outside the entries ignored); an
    // entry that cannot be read comes from the last good copy. An update check that neither
    // holds stays off: a file is there, so the musician has chosen, and the choice is unknown.
    int load();

    // What load found damaged and which values it kept, once: empty afterwards and when the
    // file read cleanly.
    juce::String takeLoadReport();

    static juce::File getFile();
    static juce::File getLastGoodFile();

    // The entries a settings text holds as far as they can be read, without an XML parser.
    struct Entries
    {
        // The first element is named "settings" (in any case).
        bool rootFound = false;
        std::optional<int> channel;
        std::optional<bool> updateCheck;
    };
    static Entries scan(const std::string& bytes);

private:
    void apply(const juce::XmlElement& element);
    // Takes what the entries hold; the channel only when it lies in 1 to 17.
    void take(const Entries& entries);
    // The entries of the last good copy; none when it is missing or unreadable.
    static Entries readLastGood();

    int m_locked = 1;
    std::atomic<int> m_midiChannel { kAnyChannel };
    bool m_updateCheck = true;
    bool m_changed = false;
    // The file there could not be read: it is kept as a copy before a save replaces it.
    bool m_damaged = false;
    juce::String m_loadReport;
};
