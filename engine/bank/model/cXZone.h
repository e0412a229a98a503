/*
 * Holds a zone's inclusive key and velocity ranges, which default to the full 0..127 span. The
 * setters take both ends of a range at once, and two tests check whether a key or a velocity falls
 * inside.
 */
#pragma once

#include <cstdint>

// Key and velocity ranges of a zone, both ends inclusive.
class cXZone
{
public:
    cXZone() = default;
    cXZone(int32_t lowKey, int32_t highKey, int32_t lowVelocity, int32_t highVelocity)
        : m_lowKey(lowKey), m_highKey(highKey), m_lowVelocity(lowVelocity), m_highVelocity(highVelocity)
    {
    }
    cXZone(const cXZone& other) = default;
    cXZone& operator=(const cXZone& other) = default;
    virtual ~cXZone() = default;

    int32_t getLowKey() const { return m_lowKey; }
    int32_t getHighKey() const { return m_highKey; }
    int32_t getLowVelocity() const { return m_lowVelocity; }
    int32_t getHighVelocity() const { return m_highVelocity; }

    // Low is not checked against high. A range with low above high covers no key at all.
    void setKeyRange(int32_t low, int32_t high)
    {
        m_lowKey = low;
        m_highKey = high;
    }
    void setVelocityRange(int32_t low, int32_t high)
    {
        m_lowVelocity = low;
        m_highVelocity = high;
    }
    void setRanges(const cXZone& other)
    {
        m_lowKey = other.m_lowKey;
        m_highKey = other.m_highKey;
        m_lowVelocity = other.m_lowVelocity;
        m_highVelocity = other.m_highVelocity;
    }
    // Assigns a default-built zone, which puts both ranges back to 0..127.
    void resetRanges() { *this = cXZone(); }

    // Both ends are inclusive: the range 60..60 covers key 60 only.
    bool coversKey(int32_t key) const { return m_lowKey <= key && key <= m_highKey; }
    bool coversVelocity(int32_t velocity) const { return m_lowVelocity <= velocity && velocity <= m_highVelocity; }

    void dump() const;

private:
    int32_t m_lowKey = 0;
    int32_t m_highKey = 127;
    int32_t m_lowVelocity = 0;
    int32_t m_highVelocity = 127;
};
