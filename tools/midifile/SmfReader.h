#pragma once

// Reads a Standard MIDI File (format 0, 1 or 2, an optional RIFF "RMID" wrapper) by the lengths
// it declares: every chunk, meta event and system-exclusive packet (F0, and F7 continuations or
// escapes) is stepped over by its stated length, never by searching for an end byte. A file that
// breaks the format anywhere is refused with the reason and where it was found, rather than read
// as something it does not say.
// No JUCE: the benchmark host reads the same files with it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace smf
{
struct Event
{
    double seconds = 0.0;
    uint8_t bytes[3] = {};
    uint8_t size = 0;
};

struct Result
{
    // Channel messages of every track, merged, in time order; events of one time keep the
    // file's order (tracks in order, then each track's order). The tracks of a format 2 file
    // are patterns played one after another, each from where the one before it ended.
    std::vector<Event> events;
    // Empty when the file was read; else why it was refused.
    std::string error;
    int trackCount = 0;
    // Events of every kind the tracks hold (channel, meta and system-exclusive).
    size_t fileEventCount = 0;

    bool ok() const { return error.empty(); }
};

// The largest file readFile takes. 16 MB of dense notes (three bytes each) is more than five
// million events, over an hour at 1,500 notes a second; reading one takes at most 32 bytes an
// event beside the file.
constexpr size_t kMaxFileBytes = size_t(16) << 20;

Result read(const uint8_t* data, size_t size);
// Refuses a file larger than maxBytes before reading it.
Result readFile(const std::string& path, size_t maxBytes = kMaxFileBytes);
}
