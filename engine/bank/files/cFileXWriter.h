#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Writes bank container files: the 32-byte header and the content scrambled with the key table
// that the container reader uses.
class cFileXWriter
{
public:
    virtual ~cFileXWriter() = default;

    // The whole container in memory; empty when the content is too large for the format.
    static std::vector<uint8_t> pack(const uint8_t* content, size_t size, uint32_t scrambleStart = 0);
    // 0 on success, -1 with a log line otherwise.
    static int writeFile(const std::string& path, const uint8_t* content, size_t size, uint32_t scrambleStart = 0);
};
