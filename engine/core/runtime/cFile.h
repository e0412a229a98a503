/*
 * Declares a read-only file on a C stdio stream that implements cFileBase, keeping the path set
 * before open, the stream handle and a size.
 */
#pragma once

#include <cstdio>
#include <string>

#include "core/runtime/cFileBase.h"

// A read-only stdio file. Sizes and positions are 64-bit.
class cFile : public cFileBase
{
public:
    cFile();
    ~cFile() override;

    // Copying is deleted, so each stream handle belongs to a single object.
    cFile(const cFile&) = delete;
    cFile& operator=(const cFile&) = delete;

    void setPath(const std::string& path) { m_path = path; }
    std::string getPath() const override { return m_path; }

    int open() override;
    int close() override;
    int seek(int64_t offset, int origin) override;
    int64_t getSize() override;
    bool isOpen() override;
    size_t read(void* destination, size_t elementSize, size_t elementCount) override;
    int64_t tell() override;

private:
    int closeStream();

    std::string m_path;
    FILE* m_stream = nullptr;
    int64_t m_size = 0;
};
