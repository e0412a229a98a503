/*
 * Exercises cFile on a missing path, a small file and a sparse file just over 3 GiB, and cFileStat
 * on existing, missing and empty paths. Test files go under the test temp folder, with the process
 * id in their names, and each test removes its files at the end.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

#include "core/runtime/cFile.h"
#include "core/runtime/cFileStat.h"
#include "core/runtime/cLog.h"

namespace
{
std::string tempPath(const char* name)
{
    // The process id keeps test runs in separate processes from sharing a file.
    return testing::TempDir() + "q7r_cFileTest_" + std::to_string(getpid()) + "_" + name;
}

void writeFile(const std::string& path, const std::string& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}
}

TEST(cFile, MissingFileFailsWithLogLineAndStaysClosed)
{
    cFile file;
    file.setPath("/nonexistent/q7r/missing.sf2");
    testing::internal::CaptureStderr();
    // A failed open returns -1 and logs the path. Afterwards tell, read and seek report failure,
    // and close on the never-opened file returns 0 without logging.
    EXPECT_EQ(file.open(), -1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Failed to open /nonexistent/q7r/missing.sf2"), std::string::npos) << err;
    EXPECT_FALSE(file.isOpen());
    EXPECT_EQ(file.tell(), -1);
    char c = 0;
    EXPECT_EQ(file.read(&c, 1, 1), 0u);
    EXPECT_EQ(file.seek(0, SEEK_SET), -1);

    testing::internal::CaptureStderr();
    EXPECT_EQ(file.close(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(cFile, ReadsSeeksAndReportsSize)
{
    const std::string path = tempPath("plain.bin");
    writeFile(path, "0123456789");

    cFile file;
    file.setPath(path);
    ASSERT_EQ(file.open(), 0);
    EXPECT_TRUE(file.isOpen());
    EXPECT_EQ(file.getSize(), 10);
    EXPECT_EQ(file.tell(), 0);

    char buffer[4] = {};
    EXPECT_EQ(file.seek(6, SEEK_SET), 0);
    // Two elements of two bytes from offset 6 read the last four bytes, "6789", and leave the
    // position at the end, 10.
    EXPECT_EQ(file.read(buffer, 2, 2), 2u);
    EXPECT_EQ(std::string(buffer, 4), "6789");
    EXPECT_EQ(file.tell(), 10);
    // Only whole elements count.
    EXPECT_EQ(file.seek(7, SEEK_SET), 0);
    // From offset 7 only three bytes remain, enough for one whole two-byte element.
    EXPECT_EQ(file.read(buffer, 2, 2), 1u);

    // Opening again starts over at the beginning.
    ASSERT_EQ(file.open(), 0);
    EXPECT_EQ(file.tell(), 0);
    EXPECT_EQ(file.close(), 0);
    EXPECT_FALSE(file.isOpen());
    std::remove(path.c_str());
}

// Banks of 2 GiB and more keep their full size.
TEST(cFile, SizesBeyond32BitsAreNotCut)
{
    const std::string path = tempPath("huge.bin");
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // 3 × 2^30 + 5 bytes is more than the largest 32-bit signed value, so size, seek and tell must
    // carry 64-bit offsets to agree with it.
    const int64_t size = (int64_t { 3 } << 30) + 5;
    ASSERT_EQ(ftruncate(fileno(f), size), 0); // sparse: no disk space used
    std::fclose(f);

    cFile file;
    file.setPath(path);
    ASSERT_EQ(file.open(), 0);
    EXPECT_EQ(file.getSize(), size);
    EXPECT_EQ(file.seek(size - 1, SEEK_SET), 0);
    EXPECT_EQ(file.tell(), size - 1);
    file.close();

    cFileStat stat(path);
    stat.update();
    // cFileStat reads the same size through update(), after the file is closed.
    EXPECT_EQ(stat.getSize(), size);
    std::remove(path.c_str());
}

TEST(cFileStat, SizeAndTimesOfExistingMissingAndEmptyPaths)
{
    const std::string path = tempPath("stat.bin");
    writeFile(path, std::string(1234, 'x'));

    cFileStat stat(path);
    EXPECT_EQ(stat.getSize(), 1234);
    EXPECT_FALSE(stat.getModificationTimeText().empty());
    EXPECT_FALSE(stat.getAccessTimeText().empty());
    EXPECT_FALSE(stat.getChangeTimeText().empty());

    // An empty or missing path yields size 0.
    EXPECT_EQ(cFileStat("").getSize(), 0);
    EXPECT_EQ(cFileStat("/nonexistent/q7r/none.sf2").getSize(), 0);
    std::remove(path.c_str());
}
