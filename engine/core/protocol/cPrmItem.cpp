/*
 * Implements one protocol parameter: it clamps stored values to the item's range and renders the
 * current value for log lines according to the unit. "ccent" is shown in hundredths of a cent,
 * "db" in decibels, and "tbl" through the "|"-separated value names; any other unit is shown as a
 * plain number.
 */
#include "core/protocol/cPrmItem.h"

#include <cstdio>

// The default becomes the current value without being clamped; only setValue clamps.
cPrmItem::cPrmItem(int family, int id, int defaultValue, int minimum, int maximum, int offset, const char* unit,
                   const std::string& name, const char* valueNames)
    : m_family(family),
      m_id(id),
      m_default(defaultValue),
      m_minimum(minimum),
      m_maximum(maximum),
      m_offset(offset),
      m_unit(unit != nullptr ? unit : ""),
      m_name(name),
      m_valueNames(valueNames != nullptr ? valueNames : ""),
      m_value(defaultValue)
{
}

int cPrmItem::clamp(int value) const
{
    // When the range is inverted (minimum above maximum), a value below the minimum gets the
    // minimum.
    if (value < m_minimum)
        return m_minimum;
    if (value > m_maximum)
        return m_maximum;
    return value;
}

int cPrmItem::setValue(int value)
{
    m_value = clamp(value);
    return m_value;
}

std::string cPrmItem::getValueNameToken(int index) const
{
    if (index < 0)
        return std::string();
    size_t start = 0;
    // Each step skips one bar. With "Off|On", index 1 gives "On" and index 2 gives an empty
    // string.
    for (int i = 0; i < index; ++i)
    {
        const size_t bar = m_valueNames.find('|', start);
        if (bar == std::string::npos)
            return std::string();
        start = bar + 1;
    }
    const size_t end = m_valueNames.find('|', start);
    return m_valueNames.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::string cPrmItem::getValueText() const
{
    char text[64];
    // "ccent" values are hundredths of a cent, so 1250 shows as "12.50 [cent]".
    if (m_unit == "ccent")
        std::snprintf(text, sizeof(text), "%.2f [cent]", m_value / 100.0);
    else if (m_unit == "db")
        std::snprintf(text, sizeof(text), "%d [dB]", m_value);
    else if (m_unit == "tbl")
    {
        // Names are numbered from the minimum; the token after the maximum's is a suffix for all.
        const std::string name = getValueNameToken(m_value - m_minimum);
        // With minimum 0, maximum 1 and names "Off|On| mode", the value 1 shows as "On mode".
        const std::string suffix = getValueNameToken(m_maximum + 1 - m_minimum);
        std::snprintf(text, sizeof(text), "%s%s", name.c_str(), suffix.c_str());
    }
    else
        std::snprintf(text, sizeof(text), "%d", m_value);
    return text;
}
