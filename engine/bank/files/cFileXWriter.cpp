/*
 * Builds a bank container in memory and can write it to disk. pack lays out a fixed header of
 * magic tags and little-endian 32-bit fields, copies the content after it and runs
 * cFileX::scramble over that copy only, never over the header. writeFile relies on pack returning
 * an empty vector only for refused input, and turns that into an error before any file is created.
 */
#include "bank/files/cFileXWriter.h"

#include <cstdio>
#include <cstring>

#include "bank/files/cFileX.h"
#include "core/runtime/cLog.h"

namespace
{
// Stores v little-endian whatever the host order, e.g. 0x11223344 becomes the bytes 44 33 22 11.
void putInt32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}
}

std::vector<uint8_t> cFileXWriter::pack(const uint8_t* content, size_t size, uint32_t scrambleStart)
{
    // The section size field is signed 32-bit.
    if (size > 0x7fffffffu - cFileX::kHeaderSize || (content == nullptr && size != 0))
        return {};
    // Zero-length content still gets a full header, so an empty result can only mean a refusal,
    // which writeFile depends on.
    std::vector<uint8_t> out(cFileX::kHeaderSize + size);
    uint8_t* h = out.data();
    std::memcpy(h, "KQSF", 4);
    std::memcpy(h + 4, "1.00", 4);
    putInt32(h + 8, cFileX::kHeaderSize);
    putInt32(h + 12, 1);
    std::memcpy(h + 16, "XCPX", 4);
    putInt32(h + 20, cFileX::kHeaderSize);
    putInt32(h + 24, static_cast<uint32_t>(size));
    putInt32(h + 28, scrambleStart);
    if (size != 0)
    {
        std::memcpy(h + cFileX::kHeaderSize, content, size);
        // The key position wraps at the key size, so scrambleStart 0 and scrambleStart kKeySize
        // scramble identically.
        cFileX::scramble(h + cFileX::kHeaderSize, size, scrambleStart % cFileX::kKeySize);
    }
    return out;
}

int cFileXWriter::writeFile(const std::string& path, const uint8_t* content, size_t size, uint32_t scrambleStart)
{
    cLog& log = cLog::getInstance();
    const std::vector<uint8_t> bytes = pack(content, size, scrambleStart);
    if (bytes.empty())
    {
        log.log(3, "Content too large for a container: %s", path.c_str());
        return -1;
    }
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
    {
        log.log(3, "Failed to create %s", path.c_str());
        return -1;
    }
    // The file is closed whatever the write result, and a failed close also counts as a failure
    // because buffered bytes may only be flushed there.
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (std::fclose(f) != 0 || !written)
    {
        log.log(3, "Failed to write %s", path.c_str());
        // The partial container is deleted so that no truncated file is left for the reader to
        // find.
        std::remove(path.c_str());
        return -1;
    }
    return 0;
}
