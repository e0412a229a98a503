#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Read-only file interface; the RIFF walker reads any implementation of it.
class cFileBase
{
public:
    virtual ~cFileBase() = default;

    virtual int open() = 0;
    virtual int close() = 0;
    virtual int seek(int64_t offset, int origin) = 0;
    virtual int64_t getSize() = 0;
    virtual bool isOpen() = 0;
    virtual size_t read(void* destination, size_t elementSize, size_t elementCount) = 0;
    virtual int64_t tell() = 0;

    // The name used in log lines.
    virtual std::string getPath() const { return std::string(); }
};
