#pragma once

#include <cstdint>

// One row of the process-wide generator table: the name, default and range of one of the
// system's 62 generator ids. The table is built before main and read-only afterwards.
class cXGeneratorInfo
{
public:
    static constexpr int32_t kGeneratorCount = 62;  // ids 0..61; 0 is the fallback row
    static constexpr int32_t kBankGeneratorCount = 75;  // bank generator numbers 0..74

    cXGeneratorInfo(int32_t id, int32_t defaultAmount, int32_t minimum, int32_t maximum,
                    const char* name) noexcept;
    virtual ~cXGeneratorInfo() = default;

    cXGeneratorInfo(const cXGeneratorInfo&) = delete;
    cXGeneratorInfo& operator=(const cXGeneratorInfo&) = delete;

    // The row of an id; any id outside 0..61 (negative included) gives row 0,
    // "Undef Generator". The reference stays valid for the life of the process.
    static const cXGeneratorInfo& getInfo(int32_t id) noexcept;

    static bool isValidId(int32_t id) noexcept
    {
        return static_cast<uint32_t>(id) < static_cast<uint32_t>(kGeneratorCount);
    }

    // The generator id that a modulator aimed at a bank generator number drives, 0 when the
    // number has no destination (numbers outside 0..74 included).
    static int32_t getModulatorDestination(int32_t bankGenerator) noexcept;

    // The amount limited to this row's range. The lists never clamp (preset offsets and
    // modulator sums are meant to pass through them); a reader that needs a bounded value
    // uses this. Row 0 limits everything to 0.
    int32_t clampAmount(int64_t amount) const noexcept;
    static int32_t clampAmount(int32_t id, int64_t amount) noexcept
    {
        return getInfo(id).clampAmount(amount);
    }

    int32_t m_id;
    int32_t m_default;
    int32_t m_minimum;
    int32_t m_maximum;
    const char* m_name;
};

// Builds the table; run by a static initialiser, and again harmlessly on first use should
// another static initialiser ask before it.
void initGeneratorInfoTable();
