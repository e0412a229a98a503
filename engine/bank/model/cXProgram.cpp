/*
 * Packs program and bank into one 32-bit key word and keeps the font index apart; every setter
 * keeps only the low 16 bits of its argument.
 */
#include "bank/model/cXProgram.h"

cXProgram::cXProgram() = default;

cXProgram::cXProgram(int program, int bank, int fontIndex)
{
    setProgram(program);
    setBank(bank);
    setFontIndex(fontIndex);
}

cXProgram::~cXProgram() = default;

void cXProgram::copyFrom(const cXProgram& other)
{
    m_keyWord = other.m_keyWord;
    m_fontIndex = other.m_fontIndex;
}

void cXProgram::setProgram(int program)
{
    // Keeps the bank half and replaces the program half: program 65537 is stored as 1, and -1 as
    // 65535.
    m_keyWord = (m_keyWord & 0xFFFF0000u) | (static_cast<uint32_t>(program) & 0xFFFFu);
}

void cXProgram::setBank(int bank)
{
    // The bank goes in the high half, so bank 1 with program 5 gives the key word 0x00010005.
    m_keyWord = (m_keyWord & 0x0000FFFFu) | ((static_cast<uint32_t>(bank) & 0xFFFFu) << 16);
}

void cXProgram::setFontIndex(int fontIndex)
{
    m_fontIndex = static_cast<uint16_t>(static_cast<uint32_t>(fontIndex) & 0xFFFFu);
}
