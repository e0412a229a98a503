#pragma once

// One parameter descriptor of an insert-effect type: its id within the type, range, default
// and display name. Catalogue tables hold these for the life of the process.
class cEfxPrm
{
public:
    cEfxPrm() = default;
    cEfxPrm(const cEfxPrm&) = default;
    cEfxPrm& operator=(const cEfxPrm&) = default;
    virtual ~cEfxPrm();

    void init(int id, int minimum, int maximum, int defaultValue, const char* name, int extra);
    void copy(const cEfxPrm& other);

    int getId() const { return m_id; }
    int getMin() const { return m_min; }
    int getMax() const { return m_max; }
    int getDefault() const { return m_default; }
    const char* getName() const { return m_name; }
    int getExtra() const { return m_extra; }
    int getValue() const { return m_value; }

    // Limits a value to the descriptor's range.
    int clamp(int value) const { return value < m_min ? m_min : (value > m_max ? m_max : value); }

    int m_id = 0;
    int m_min = 0;
    int m_max = 0;
    int m_default = 0;
    const char* m_name = "";
    int m_extra = 0;
    int m_value = 0;
};
