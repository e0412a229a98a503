/*
 * Fills a descriptor from one table row; a null name is stored as an empty string, and the value
 * starts at the default.
 */
#include "effects/insert/cEfxPrm.h"

cEfxPrm::~cEfxPrm() = default;

void cEfxPrm::init(int id, int minimum, int maximum, int defaultValue, const char* name, int extra)
{
    m_id = id;
    m_min = minimum;
    m_max = maximum;
    m_default = defaultValue;
    m_name = name != nullptr ? name : "";
    m_extra = extra;
    m_value = defaultValue;
}

void cEfxPrm::copy(const cEfxPrm& other)
{
    *this = other;
}
