#pragma once

#include <cstdint>

// The key under which a bank holds a preset: program number, bank number and the font index
// of the bank (the block it was loaded at). Lookup compares all three as one 48-bit value.
class cXProgram
{
public:
    cXProgram();
    cXProgram(int program, int bank, int fontIndex);
    cXProgram(const cXProgram& other) = default;
    cXProgram& operator=(const cXProgram& other) = default;
    virtual ~cXProgram();

    void copyFrom(const cXProgram& other);

    int getProgram() const { return static_cast<int>(m_keyWord & 0xFFFFu); }
    int getBank() const { return static_cast<int>(m_keyWord >> 16); }
    int getFontIndex() const { return m_fontIndex; }
    uint32_t getKeyWord() const { return m_keyWord; }

    void setProgram(int program);
    void setBank(int bank);
    // Keeps the low 16 bits, as the key stores them.
    void setFontIndex(int fontIndex);

    uint64_t getKey48() const { return (static_cast<uint64_t>(m_fontIndex) << 32) | m_keyWord; }
    bool equals(const cXProgram& other) const { return getKey48() == other.getKey48(); }
    bool operator==(const cXProgram& other) const { return equals(other); }
    bool operator!=(const cXProgram& other) const { return !equals(other); }

private:
    uint32_t m_keyWord = 0; // bits 0-15 program, bits 16-31 bank
    uint16_t m_fontIndex = 0;
};
