#pragma once

#include <cstdint>
#include <string>

// One parameter of the system-exclusive protocol: its range, default, wire offset, the unit
// that decides how log lines show it, and its current value (always within range once set).
class cPrmItem
{
public:
    cPrmItem() = default;
    cPrmItem(int family, int id, int defaultValue, int minimum, int maximum, int offset, const char* unit,
             const std::string& name, const char* valueNames);
    cPrmItem(const cPrmItem& other) = default;
    cPrmItem& operator=(const cPrmItem& other) = default;
    virtual ~cPrmItem() = default;

    int getFamily() const { return m_family; }
    int getId() const { return m_id; }
    int getDefault() const { return m_default; }
    int getMin() const { return m_minimum; }
    int getMax() const { return m_maximum; }
    int getOffset() const { return m_offset; }
    const std::string& getUnit() const { return m_unit; }
    const std::string& getName() const { return m_name; }
    const std::string& getValueNames() const { return m_valueNames; }
    int getValue() const { return m_value; }

    int clamp(int value) const;
    // Stores the value clamped to the item's range and returns what was stored.
    int setValue(int value);

    // The current value as shown in log lines (at most 63 characters).
    std::string getValueText() const;

private:
    // Token `index` of the "|"-separated value names, empty when there is none.
    std::string getValueNameToken(int index) const;

    int32_t m_family = -1;
    int32_t m_id = -1;
    int32_t m_default = 0;
    int32_t m_minimum = 0;
    int32_t m_maximum = 0;
    int32_t m_offset = 0;
    std::string m_unit;
    std::string m_name;
    std::string m_valueNames;
    int32_t m_value = 0;
};
