#include "SmfReader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace smf
{
namespace
{
uint32_t be32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

uint32_t le32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

std::string hex(unsigned value)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value & 0xffu);
    return text;
}

// A channel message at its tick, as small as the event it becomes.
struct Timed
{
    uint64_t tick;
    uint8_t bytes[3];
    uint8_t size;
};

struct Tempo
{
    uint64_t tick;
    uint32_t microsPerQuarter;
};

// One track chunk's body. Returns an empty string, or what is wrong and the byte offset (from
// the start of the file) where it was found.
class TrackReader
{
public:
    TrackReader(const uint8_t* file, size_t begin, size_t end, std::vector<Timed>& timed, std::vector<Tempo>& tempos,
                size_t& eventCount)
        : m_file(file), m_at(begin), m_end(end), m_timed(timed), m_tempos(tempos), m_eventCount(eventCount)
    {
    }

    // Reads the track from `startTick`; `endTick` is where it ends: its End of Track event, or
    // its last event when it has none.
    std::string read(uint64_t startTick, uint64_t& endTick)
    {
        uint64_t& tick = endTick;
        tick = startTick;
        uint8_t status = 0;
        while (m_at < m_end)
        {
            const size_t eventStart = m_at;
            uint32_t delta = 0;
            if (!readLength(delta))
                return m_failure;
            tick += delta;
            if (m_at >= m_end)
                return fail(eventStart, "a delta time with no event after it");
            const uint8_t first = m_file[m_at];
            ++m_eventCount;
            if (first == 0xFF)
            {
                // Meta event: type, declared length, data. The format says it ends running
                // status; a data byte after it is still read under the status before, as
                // players do, since it can mean nothing else.
                if (m_end - m_at < 2)
                    return fail(m_at, "a meta event cut off at the end of its track");
                const uint8_t type = m_file[m_at + 1];
                m_at += 2;
                uint32_t length = 0;
                if (!readLength(length))
                    return m_failure;
                if (length > m_end - m_at)
                    return fail(eventStart, "a meta event of " + std::to_string(length) +
                                                " bytes runs past the end of its track");
                if (type == 0x51)
                {
                    if (length != 3)
                        return fail(eventStart, "a tempo event of " + std::to_string(length) + " bytes (3 expected)");
                    const uint32_t micros =
                        (uint32_t(m_file[m_at]) << 16) | (uint32_t(m_file[m_at + 1]) << 8) | m_file[m_at + 2];
                    if (micros == 0)
                        return fail(eventStart, "a tempo of 0 microseconds per quarter note");
                    m_tempos.push_back({ tick, micros });
                }
                m_at += length;
                if (type == 0x2F)
                    return {}; // end of track: what follows in the chunk is not read
                continue;
            }
            if (first == 0xF0 || first == 0xF7)
            {
                // A system-exclusive packet, or a continuation or escape: the declared length
                // says where it ends, whether or not its last byte is F7. Running status
                // carries over it as over a meta event.
                ++m_at;
                uint32_t length = 0;
                if (!readLength(length))
                    return m_failure;
                if (length > m_end - m_at)
                    return fail(eventStart, "a system-exclusive event of " + std::to_string(length) +
                                                " bytes runs past the end of its track");
                m_at += length;
                continue;
            }
            if (first >= 0xF0)
                return fail(m_at, "status byte " + hex(first) + ", which a MIDI file's track cannot hold");
            if (first & 0x80u)
            {
                status = first;
                ++m_at;
            }
            else if (status == 0)
                return fail(m_at, "data byte " + hex(first) + " with no status before it");
            const uint8_t kind = status & 0xF0u;
            const int dataBytes = (kind == 0xC0 || kind == 0xD0) ? 1 : 2;
            if (m_end - m_at < size_t(dataBytes))
                return fail(eventStart, "a channel message cut off at the end of its track");
            Timed event{ tick, {}, 0 };
            event.bytes[0] = status;
            event.size = uint8_t(1 + dataBytes);
            for (int i = 0; i < dataBytes; ++i)
            {
                const uint8_t b = m_file[m_at + size_t(i)];
                if (b & 0x80u)
                    return fail(m_at + size_t(i), "status byte " + hex(b) + " inside a channel message");
                event.bytes[1 + i] = b;
            }
            m_at += size_t(dataBytes);
            m_timed.push_back(event);
        }
        return {};
    }

private:
    std::string fail(size_t offset, const std::string& what)
    {
        m_failure = what + " at byte " + std::to_string(offset);
        return m_failure;
    }

    // A variable-length number: at most four bytes, all within the track.
    bool readLength(uint32_t& value)
    {
        const size_t start = m_at;
        value = 0;
        for (int i = 0; i < 4; ++i)
        {
            if (m_at >= m_end)
            {
                fail(start, "a number cut off at the end of its track");
                return false;
            }
            const uint8_t b = m_file[m_at++];
            value = (value << 7) | (b & 0x7Fu);
            if ((b & 0x80u) == 0)
                return true;
        }
        fail(start, "a variable-length number longer than four bytes");
        return false;
    }

    const uint8_t* m_file;
    size_t m_at;
    const size_t m_end;
    std::vector<Timed>& m_timed;
    std::vector<Tempo>& m_tempos;
    size_t& m_eventCount;
    std::string m_failure;
};

// The Standard MIDI File inside a RIFF "RMID" file: its "data" chunk.
bool unwrapRiff(const uint8_t*& data, size_t& size, std::string& error)
{
    if (size < 12 || std::memcmp(data, "RIFF", 4) != 0)
        return true;
    if (std::memcmp(data + 8, "RMID", 4) != 0)
    {
        error = "a RIFF file that is not a RIFF MIDI file";
        return false;
    }
    size_t at = 12;
    while (size - at >= 8)
    {
        const size_t length = le32(data + at + 4);
        if (length > size - at - 8)
            break;
        if (std::memcmp(data + at, "data", 4) == 0)
        {
            data += at + 8;
            size = length;
            return true;
        }
        at += 8 + length + (length & 1u);
        if (at > size)
            break;
    }
    error = "a RIFF MIDI file without a whole data chunk";
    return false;
}
}

Result read(const uint8_t* data, size_t size)
{
    Result result;
    const uint8_t* const fileStart = data;
    if (!unwrapRiff(data, size, result.error))
        return result;
    const size_t base = size_t(data - fileStart);
    const auto at = [base](size_t offset) { return " at byte " + std::to_string(base + offset); };

    if (size < 14 || std::memcmp(data, "MThd", 4) != 0)
    {
        result.error = "no MIDI file header (MThd)";
        return result;
    }
    const uint32_t headerLength = be32(data + 4);
    if (headerLength < 6 || headerLength > size - 8)
    {
        result.error = "a header of " + std::to_string(headerLength) + " bytes (6 expected)";
        return result;
    }
    const unsigned format = (unsigned(data[8]) << 8) | data[9];
    const unsigned trackCount = (unsigned(data[10]) << 8) | data[11];
    const unsigned division = (unsigned(data[12]) << 8) | data[13];
    if (format > 2)
    {
        result.error = "MIDI file format " + std::to_string(format) + " (0, 1 or 2 expected)";
        return result;
    }
    // Ticks per quarter note, or (top bit set) SMPTE frames per second and ticks per frame.
    double secondsPerSmpteTick = 0.0;
    if (division & 0x8000u)
    {
        const int frames = -static_cast<int>(static_cast<int8_t>(division >> 8));
        const unsigned ticksPerFrame = division & 0xffu;
        const double rate = frames == 29 ? 30000.0 / 1001.0 : double(frames);
        if ((frames != 24 && frames != 25 && frames != 29 && frames != 30) || ticksPerFrame == 0)
        {
            result.error = "an SMPTE time division of " + std::to_string(frames) + " frames and " +
                           std::to_string(ticksPerFrame) + " ticks per frame";
            return result;
        }
        secondsPerSmpteTick = 1.0 / (rate * ticksPerFrame);
    }
    else if (division == 0)
    {
        result.error = "a time division of 0 ticks per quarter note";
        return result;
    }

    // Each channel message takes two bytes of its track at least (a delta and a data byte): room
    // for that many is only reserved, so what the file does not fill is never touched.
    std::vector<Timed> timed;
    timed.reserve(size / 2);
    std::vector<Tempo> tempos;
    // Where each track's events start in `timed`; each track's events are in time order.
    std::vector<size_t> trackStarts;
    uint64_t patternStart = 0;
    size_t offset = 8 + headerLength;
    unsigned found = 0;
    while (found < trackCount)
    {
        if (size - offset < 8)
        {
            result.error = "the header declares " + std::to_string(trackCount) + " tracks but the file holds " +
                           std::to_string(found);
            return result;
        }
        const size_t length = be32(data + offset + 4);
        if (length > size - offset - 8)
        {
            result.error = "a chunk of " + std::to_string(length) + " bytes runs past the end of the file" + at(offset);
            return result;
        }
        // Chunks of other types are passed over, as the format asks.
        if (std::memcmp(data + offset, "MTrk", 4) == 0)
        {
            TrackReader track(data, offset + 8, offset + 8 + length, timed, tempos, result.fileEventCount);
            trackStarts.push_back(timed.size());
            uint64_t trackEnd = 0;
            std::string error = track.read(format == 2 ? patternStart : 0, trackEnd);
            patternStart = trackEnd;
            if (!error.empty())
            {
                result.error = "track " + std::to_string(found + 1) + ": " + error;
                // The reader counted from the start of the unwrapped data.
                if (base != 0)
                    result.error += " (of the RIFF data chunk)";
                return result;
            }
            ++found;
        }
        offset += 8 + length;
    }
    result.trackCount = int(found);

    // Tracks were read in order: a stable sort keeps one tick's tempos in the file's order.
    std::stable_sort(tempos.begin(), tempos.end(), [](const Tempo& a, const Tempo& b) { return a.tick < b.tick; });
    result.events.reserve(timed.size());
    size_t nextTempo = 0;
    uint64_t tempoTick = 0;
    double tempoSeconds = 0.0;
    uint32_t microsPerQuarter = 500000;
    const auto emit = [&](const Timed& t) {
        Event event;
        std::copy(t.bytes, t.bytes + 3, event.bytes);
        event.size = t.size;
        if (secondsPerSmpteTick > 0.0)
            event.seconds = double(t.tick) * secondsPerSmpteTick;
        else
        {
            // A tempo change at an event's tick already holds for that event.
            while (nextTempo < tempos.size() && tempos[nextTempo].tick <= t.tick)
            {
                tempoSeconds += double(tempos[nextTempo].tick - tempoTick) * microsPerQuarter / (1e6 * division);
                tempoTick = tempos[nextTempo].tick;
                microsPerQuarter = tempos[nextTempo].microsPerQuarter;
                ++nextTempo;
            }
            event.seconds = tempoSeconds + double(t.tick - tempoTick) * microsPerQuarter / (1e6 * division);
        }
        result.events.push_back(event);
    };

    // A format 2 file's patterns follow each other: its events are in order already. Otherwise
    // the tracks are merged by tick, one tick's events taken by track, so the file's order holds.
    if (format == 2 || trackStarts.size() < 2)
    {
        for (const Timed& t : timed)
            emit(t);
        return result;
    }
    trackStarts.push_back(timed.size());
    std::vector<size_t> next(trackStarts.begin(), trackStarts.end() - 1);
    const auto later = [&](size_t a, size_t b) {
        const uint64_t tickA = timed[next[a]].tick;
        const uint64_t tickB = timed[next[b]].tick;
        return tickA > tickB || (tickA == tickB && a > b);
    };
    std::vector<size_t> heap;
    for (size_t track = 0; track < next.size(); ++track)
        if (next[track] < trackStarts[track + 1])
            heap.push_back(track);
    std::make_heap(heap.begin(), heap.end(), later);
    while (!heap.empty())
    {
        std::pop_heap(heap.begin(), heap.end(), later);
        const size_t track = heap.back();
        emit(timed[next[track]++]);
        if (next[track] < trackStarts[track + 1])
            std::push_heap(heap.begin(), heap.end(), later);
        else
            heap.pop_back();
    }
    return result;
}

Result readFile(const std::string& path, size_t maxBytes)
{
    Result refused;
    const std::string limit = "the largest MIDI file read is " + std::to_string(maxBytes) + " bytes (" +
                              std::to_string(maxBytes >> 20) + " MB)";
    std::error_code error;
    const auto stated = std::filesystem::file_size(path, error);
    if (!error && stated > maxBytes)
    {
        refused.error = "it holds " + std::to_string(stated) + " bytes; " + limit;
        return refused;
    }
    std::ifstream file(path, std::ios::binary);
    if (!file)
    {
        refused.error = "it cannot be opened";
        return refused;
    }
    // In pieces of a megabyte, which a file that is not a regular one (a pipe) also needs.
    constexpr size_t kPiece = size_t(1) << 20;
    std::vector<uint8_t> bytes;
    bytes.reserve((error ? 0 : static_cast<size_t>(stated)) + kPiece);
    while (file && bytes.size() <= maxBytes)
    {
        const size_t had = bytes.size();
        bytes.resize(had + kPiece);
        file.read(reinterpret_cast<char*>(bytes.data() + had), static_cast<std::streamsize>(kPiece));
        bytes.resize(had + static_cast<size_t>(file.gcount()));
    }
    if (file.bad())
        refused.error = "it cannot be read";
    else if (bytes.size() > maxBytes)
        refused.error = "it holds more than " + std::to_string(maxBytes) + " bytes; " + limit;
    if (!refused.ok())
        return refused;
    return read(bytes.data(), bytes.size());
}
}
