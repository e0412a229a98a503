#pragma once

#include <cstdint>

// One effect parameter of a preset or an instrument: an id (group common ids and group
// parameter ids, see cXEffectPrmList) and its value.
class cXEffectPrm
{
public:
    cXEffectPrm() noexcept = default;
    cXEffectPrm(int32_t id, int32_t value) noexcept : m_id(id), m_value(value) {}
    cXEffectPrm(const cXEffectPrm&) noexcept = default;
    cXEffectPrm& operator=(const cXEffectPrm&) noexcept = default;
    virtual ~cXEffectPrm() = default;

    int32_t m_id = 1000;
    int32_t m_value = 0;
};
