#pragma once

#include <array>
#include <cstdint>

#include "core/runtime/cFile.h"

// The bank container file: a 32-byte header and one scrambled section. Once open it behaves as a
// file holding the section alone: positions, seeks and the size are section-relative and reads
// return descrambled bytes.
class cFileX : public cFile
{
public:
    static constexpr int kHeaderSize = 32;
    static constexpr int kKeySize = 4096;

    cFileX();
    ~cFileX() override;

    int open() override;
    int close() override;
    int seek(int64_t offset, int origin) override;
    int64_t getSize() override;
    bool isOpen() override;
    size_t read(void* destination, size_t elementSize, size_t elementCount) override;
    int64_t tell() override;

    uint32_t getSectionOffset() const { return m_sectionOffset; }
    int32_t getSectionSize() const { return m_sectionSize; }
    int getScrambleStart() const { return m_scrambleStart; }

    // The key every container is scrambled with.
    static const std::array<uint8_t, kKeySize>& getKeyTable();
    // buffer[i] ^= key[(keyPosition + i) mod 4096].
    static void scramble(uint8_t* buffer, size_t size, uint64_t keyPosition);

private:
    int readHeader();

    uint32_t m_sectionOffset = 0;
    int32_t m_sectionSize = 0;
    int m_scrambleStart = 0;
};
