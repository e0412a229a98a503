/*
 * One modulator entry: a key and a 16-bit amount.
 */
#pragma once

#include <cstdint>

#include "bank/model/cXModulatorKey.h"

// One modulator of a zone: its key and a signed 16-bit amount (larger values wrap).
class cXModulator final
{
public:
    cXModulator() noexcept = default;
    // Only the low 16 bits of the amount are kept; for example, 40000 becomes 40000 - 65536 =
    // -25536.
    cXModulator(const cXModulatorKey& key, int32_t amount) noexcept
        : m_key(key), m_amount(static_cast<int16_t>(static_cast<uint16_t>(amount)))
    {
    }
    // Builds the key from its parts, then stores the amount as above.
    cXModulator(const cXModulatorSource& source, const cXModulatorSource& amountSource, int32_t amount,
                int32_t transform, int32_t destination) noexcept
        : cXModulator(cXModulatorKey(source, amountSource, transform, destination), amount)
    {
    }
    cXModulator(const cXModulator&) noexcept = default;
    cXModulator& operator=(const cXModulator&) noexcept = default;
    virtual ~cXModulator() = default;

    cXModulatorKey m_key;
    int16_t m_amount = 0;
};
