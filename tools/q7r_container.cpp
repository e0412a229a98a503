// Packs a file into a bank container and unpacks a container's content again.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bank/files/cFileX.h"
#include "bank/files/cFileXWriter.h"
#include "core/runtime/cLog.h"

namespace
{
// Exit statuses as the usage text reports them: 0 done, 1 failed, 2 wrong usage.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

void printUsage()
{
    std::fprintf(stderr,
                 "usage: q7r_container pack <input> <output.kqs> [scramble-start]\n"
                 "       q7r_container unpack <input.kqs> <output>\n"
                 "exit status: 0 done, 1 failed, 2 wrong usage\n");
}

// Appends the file in 64 KB pieces until fread returns 0, then checks ferror, so a read error is
// told apart from the end of the file. An empty file gives true and an empty vector; a file that
// cannot be opened gives false.
bool readWholeFile(const char* path, std::vector<uint8_t>& bytes)
{
    FILE* f = std::fopen(path, "rb");
    if (f == nullptr)
        return false;
    bytes.clear();
    uint8_t buffer[65536];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof(buffer), f)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + n);
    const bool ok = std::ferror(f) == 0;
    std::fclose(f);
    return ok;
}

// Holds the whole input in memory and passes it to cFileXWriter::writeFile with the scramble
// start; any nonzero result there counts as failure.
int pack(const char* input, const char* output, uint32_t scrambleStart)
{
    std::vector<uint8_t> content;
    if (!readWholeFile(input, content))
    {
        std::fprintf(stderr, "q7r_container: cannot read %s\n", input);
        return kExitFailed;
    }
    if (cFileXWriter::writeFile(output, content.data(), content.size(), scrambleStart) != 0)
    {
        std::fprintf(stderr, "q7r_container: cannot write container %s\n", output);
        return kExitFailed;
    }
    return kExitOk;
}

// Copies the container's content to the output in pieces of at most 1 MB. On any failure the
// partly written output is removed.
int unpack(const char* input, const char* output)
{
    cFileX container;
    container.setPath(input);
    if (container.open() != 0)
    {
        std::fprintf(stderr, "q7r_container: %s is not a readable container\n", input);
        container.close();
        return kExitFailed;
    }
    FILE* out = std::fopen(output, "wb");
    if (out == nullptr)
    {
        std::fprintf(stderr, "q7r_container: cannot create %s\n", output);
        container.close();
        return kExitFailed;
    }
    std::vector<uint8_t> buffer(1 << 20);
    int64_t remaining = container.getSize();
    bool ok = true;
    while (ok && remaining > 0)
    {
        // The last piece is only what remains: for a size of 2.5 MB the pieces are 1 MB, 1 MB and
        // 0.5 MB.
        const size_t piece = remaining < static_cast<int64_t>(buffer.size()) ? static_cast<size_t>(remaining)
                                                                              : buffer.size();
        // A count of 1 is taken to mean the whole piece was read. The first failed read or write
        // ends the loop.
        ok = container.read(buffer.data(), piece, 1) == 1 && std::fwrite(buffer.data(), 1, piece, out) == piece;
        remaining -= static_cast<int64_t>(piece);
    }
    container.close();
    // The close is checked as well, since buffered data can fail to reach the file only when it is
    // closed.
    ok = std::fclose(out) == 0 && ok;
    if (!ok)
    {
        std::fprintf(stderr, "q7r_container: failed to unpack %s\n", input);
        std::remove(output);
        return kExitFailed;
    }
    return kExitOk;
}
}

int main(int argc, char** argv)
{
    cLog::getInstance().setLevel(3, true);
    if (argc >= 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0))
    {
        printUsage();
        return kExitOk;
    }
    if (argc >= 4 && argc <= 5 && std::strcmp(argv[1], "pack") == 0)
    {
        uint32_t scrambleStart = 0;
        if (argc == 5)
        {
            char* end = nullptr;
            const unsigned long value = std::strtoul(argv[4], &end, 10);
            // Refuses an empty number, trailing characters (for "12x", end stops at 'x') and
            // values over 32 bits.
            if (end == argv[4] || *end != '\0' || value > 0xffffffffUL)
            {
                printUsage();
                return kExitUsage;
            }
            scrambleStart = static_cast<uint32_t>(value);
        }
        return pack(argv[2], argv[3], scrambleStart);
    }
    if (argc == 4 && std::strcmp(argv[1], "unpack") == 0)
        return unpack(argv[2], argv[3]);
    // Any other command line, including no arguments, is wrong usage.
    printUsage();
    return kExitUsage;
}
