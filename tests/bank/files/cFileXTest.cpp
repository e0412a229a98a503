/*
 * Checks that cFileX reads the scrambled section of a container back as plain bytes and refuses
 * damaged headers. Containers are built in memory with cFileXWriter::pack, written to a temporary
 * file and opened through openBytes, which captures what open() prints to stderr. errorLines then
 * counts the "[ERROR]" lines in that capture. Packed data is the plain content behind a 32-byte
 * header, each byte XORed with the key table entry at (position + start) mod 4096, so the reads
 * probe positions at and across that wrap.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bank/files/cFileX.h"
#include "bank/files/cFileXWriter.h"
#include "bankwriter/Sf2Writer.h"
#include "support/TempPath.h"

namespace
{
// Fills size bytes with (i * 7 + 3) mod 256, so neighbouring bytes differ and the pattern repeats
// only every 256 bytes: byte 0 is 3, byte 1 is 10, byte 37 is 262 mod 256 = 6.
std::vector<uint8_t> content(size_t size)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(i * 7 + 3);
    return bytes;
}

struct OpenResult
{
    int result;
    std::string log;
};

// Writes bytes to a temporary file, points file at it and opens it with stderr captured. The file
// is removed right after open(), so every later read must come from the stream open() left behind.
// Returns open()'s result with the captured log.
OpenResult openBytes(cFileX& file, const std::vector<uint8_t>& bytes, const std::string& name = "container.kqs")
{
    const std::string path = sf2::tempPath(name);
    EXPECT_TRUE(sf2::writeFile(path, bytes));
    file.setPath(path);
    testing::internal::CaptureStderr();
    const int result = file.open();
    std::remove(path.c_str()); // an open stream stays readable
    return { result, testing::internal::GetCapturedStderr() };
}

// Each search resumes one byte past the previous hit, so a log with two error lines gives 2 and an
// empty log gives 0.
size_t errorLines(const std::string& log)
{
    size_t lines = 0;
    for (size_t at = log.find("[ERROR]"); at != std::string::npos; at = log.find("[ERROR]", at + 1))
        ++lines;
    return lines;
}
}

TEST(cFileX, SectionReadsBackAsPlainContent)
{
    // Larger than the pieces a long read is descrambled in.
    const std::vector<uint8_t> plain = content((size_t(5) << 19) + 13);
    // (5 << 19) + 13 = 2621453 plain bytes. The starts cover zero, small values, both sides of
    // 4096, and 0xfffffff0, whose low 12 bits are 4080.
    for (uint32_t start : { 0u, 5u, 4095u, 4100u, 0xfffffff0u })
    {
        const std::vector<uint8_t> packed = cFileXWriter::pack(plain.data(), plain.size(), start);
        // The 32 header bytes come before the section, which keeps the plain length.
        ASSERT_EQ(packed.size(), plain.size() + 32);
        // Scrambled on disk.
        EXPECT_NE(std::memcmp(packed.data() + 32, plain.data(), 64), 0);

        cFileX file;
        ASSERT_EQ(openBytes(file, packed).result, 0);
        // Only start mod 4096 is kept: 4100 reads back as 4 and 0xfffffff0 as 4080.
        EXPECT_EQ(file.getScrambleStart(), static_cast<int>(start % 4096));
        EXPECT_EQ(file.tell(), 0);
        // getSize reports the section length, not the file length with its header.
        EXPECT_EQ(file.getSize(), static_cast<int64_t>(plain.size()));

        std::vector<uint8_t> whole(plain.size());
        // read counts whole items as fread does: here one item of the full size.
        EXPECT_EQ(file.read(whole.data(), whole.size(), 1), 1u);
        EXPECT_EQ(whole, plain);

        // Any position, any order: a read across the 4096 wrap.
        uint8_t piece[10];
        ASSERT_EQ(file.seek(4090, SEEK_SET), 0);
        EXPECT_EQ(file.tell(), 4090);
        // Bytes 4090..4099 use key entries (4090 + start) to (4099 + start) mod 4096; with start 0
        // these are 4090..4095, then 0..3.
        EXPECT_EQ(file.read(piece, 1, 10), 10u);
        EXPECT_EQ(std::memcmp(piece, plain.data() + 4090, 10), 0);
        ASSERT_EQ(file.seek(3, SEEK_SET), 0);
        // Five 2-byte items from position 3 are compared as 10 plain bytes.
        EXPECT_EQ(file.read(piece, 2, 5), 5u);
        EXPECT_EQ(std::memcmp(piece, plain.data() + 3, 10), 0);
        // A long read that starts inside the key.
        std::vector<uint8_t> tail(plain.size() - 4091 + 1);
        ASSERT_EQ(file.seek(4091, SEEK_SET), 0);
        // From 4091, 2621453 - 4091 = 2617362 bytes remain, exactly 1308681 two-byte items; the
        // buffer is one byte larger than that.
        EXPECT_EQ(file.read(tail.data(), 2, tail.size() / 2), (plain.size() - 4091) / 2);
        EXPECT_EQ(std::memcmp(tail.data(), plain.data() + 4091, plain.size() - 4091 - 1), 0);
        EXPECT_EQ(file.close(), 0);
    }
}

TEST(cFileX, ScrambleStartUsesItsLow12Bits)
{
    const std::vector<uint8_t> plain = content(64);
    const std::vector<uint8_t> a = cFileXWriter::pack(plain.data(), plain.size(), 4100);
    const std::vector<uint8_t> b = cFileXWriter::pack(plain.data(), plain.size(), 4);
    // Starts 4100 and 4 share their low 12 bits, so the sections past the 32-byte header match
    // byte for byte.
    EXPECT_EQ(std::vector<uint8_t>(a.begin() + 32, a.end()), std::vector<uint8_t>(b.begin() + 32, b.end()));
    // Byte i of the section is plain ^ key[(i + start) mod 4096].
    const auto& key = cFileX::getKeyTable();
    for (size_t i = 0; i < plain.size(); ++i)
        EXPECT_EQ(b[32 + i], plain[i] ^ key[(i + 4) % 4096]) << i;
}

TEST(cFileX, BadHeadersAreRefusedWithTheFirstFailingCheck)
{
    const std::vector<uint8_t> plain = content(100);
    const std::vector<uint8_t> good = cFileXWriter::pack(plain.data(), plain.size(), 0);
    // One header defect per case: the bytes patched at offset, or the file cut to truncateTo
    // bytes, plus the message open() must print.
    struct Case
    {
        const char* name;
        size_t offset;
        std::vector<uint8_t> patch;
        int truncateTo; // -1 keeps the size
        const char* message;
    };
    // Gives the little-endian bytes of v, the order the header's 32-bit fields use: le(36) gives
    // 36, 0, 0, 0.
    auto le = [](uint32_t v) {
        return std::vector<uint8_t> { uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24) };
    };
    // Header layout by offset: magic 0, version 4, header size 8, section count 12, section tag
    // 16, section offset 20, section size 24. The plain data is 100 bytes, so a size of 101 is
    // just past the end. Sizes 2^31 and 2^32 - 1 and offset 0xfffffff0 are refused the same way,
    // and so is offset 4, which lies inside the header.
    const std::vector<Case> cases = {
        { "magic", 0, { 'R', 'I', 'F', 'F' }, -1, "Unsupported File!!!" },
        { "version", 4, { '1', '.', '0', '1' }, -1, "Unsupported Version of File!!!" },
        { "header size", 8, le(36), -1, "Wrong hedare size!!!" },
        { "sections", 12, le(2), -1, "Wrong section number!!!" },
        { "tag", 16, { 'X', 'C', 'P', 'Y' }, -1, "Unsupported section TAG!!!" },
        { "version and tag", 4, { '2', '.', '0', '0', 32, 0, 0, 0, 1, 0, 0, 0, 'N', 'O', 'N', 'E' }, -1,
          "Unsupported Version of File!!!" },
        { "short header", 0, {}, 31, "Cannot read header!!!" },
        { "empty file", 0, {}, 0, "Cannot read header!!!" },
        { "section past end", 24, le(101), -1, "Section out of file!!!" },
        { "section size 2^31", 24, le(0x80000000u), -1, "Section out of file!!!" },
        { "section size -1", 24, le(0xffffffffu), -1, "Section out of file!!!" },
        { "offset past end", 20, le(0xfffffff0u), -1, "Section out of file!!!" },
        { "offset inside header", 20, le(4), -1, "Section out of file!!!" },
    };
    for (const Case& c : cases)
    {
        std::vector<uint8_t> bytes = good;
        // Cases that truncate have an empty patch, so only resize changes their bytes.
        std::copy(c.patch.begin(), c.patch.end(), bytes.begin() + static_cast<long>(c.offset));
        if (c.truncateTo >= 0)
            bytes.resize(static_cast<size_t>(c.truncateTo));
        cFileX file;
        const OpenResult r = openBytes(file, bytes);
        EXPECT_EQ(r.result, -1) << c.name;
        EXPECT_NE(r.log.find(c.message), std::string::npos) << c.name << "\n" << r.log;
        // Exactly one error line: open() stops at the first failing check, so the version-and-tag
        // case reports only the version.
        EXPECT_EQ(errorLines(r.log), 1u) << c.name << "\n" << r.log;
        // close() returns 0 even for a file whose open() failed.
        EXPECT_EQ(file.close(), 0);
    }

    cFileX missing;
    // A path that cannot be opened fails before any header check, with "Failed to open".
    missing.setPath("/nonexistent/q7r.kqs");
    testing::internal::CaptureStderr();
    EXPECT_EQ(missing.open(), -1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Failed to open"), std::string::npos);
}

TEST(cFileXWriter, WritesAFileTheReaderOpens)
{
    const std::vector<uint8_t> plain = content(300);
    const std::string path = sf2::tempPath("written.kqs");
    // Packs plain with scramble start 77 and writes it to path; 0 means success.
    ASSERT_EQ(cFileXWriter::writeFile(path, plain.data(), plain.size(), 77), 0);
    cFileX file;
    file.setPath(path);
    ASSERT_EQ(file.open(), 0);
    std::vector<uint8_t> back(300);
    EXPECT_EQ(file.read(back.data(), 300, 1), 1u);
    EXPECT_EQ(back, plain);
    // A read past the section end reads fewer items, as a plain file does.
    EXPECT_EQ(file.read(back.data(), 1, 10), 0u);
    file.close();
    std::remove(path.c_str());

    testing::internal::CaptureStderr();
    // writeFile's start argument is left out here. A path in a missing directory returns -1 and
    // logs "Failed to create".
    EXPECT_EQ(cFileXWriter::writeFile("/nonexistent/dir/x.kqs", plain.data(), plain.size()), -1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Failed to create"), std::string::npos);
}
