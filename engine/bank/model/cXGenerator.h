#pragma once

#include <cstdint>

// One generator value of a zone: a generator id and its amount in the generator's bank unit.
class cXGenerator final
{
public:
    cXGenerator() noexcept = default;
    // The id with its table default as amount (0 for an id outside the table).
    explicit cXGenerator(int32_t id) noexcept;
    cXGenerator(int32_t id, int32_t amount) noexcept : m_id(id), m_amount(amount) {}
    cXGenerator(const cXGenerator&) noexcept = default;
    cXGenerator& operator=(const cXGenerator&) noexcept = default;
    virtual ~cXGenerator() = default;

    int32_t m_id = 0;
    int32_t m_amount = 0;
};
