#pragma once

#include <cstdint>

// What loading a bank had to do about damage in its file, so that a user can be told a bank is
// broken even though it plays. A repair mends data in place (a sample's bounds or loop, a zone's
// modulators dropped); a refusal leaves something out (a chunk, a preset or instrument left
// silent, a zone's bad sample or instrument reference, a whole bank that failed to load).
class cXBankDamage
{
public:
    void addRepair(uint32_t count = 1) { m_repairs += count; }
    void addRefusal(uint32_t count = 1) { m_refusals += count; }
    uint32_t getRepairs() const { return m_repairs; }
    uint32_t getRefusals() const { return m_refusals; }
    bool isClean() const { return m_repairs == 0 && m_refusals == 0; }

    cXBankDamage& operator+=(const cXBankDamage& other)
    {
        m_repairs += other.m_repairs;
        m_refusals += other.m_refusals;
        return *this;
    }

private:
    uint32_t m_repairs = 0;
    uint32_t m_refusals = 0;
};
