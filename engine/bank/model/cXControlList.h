#pragma once

#include <cstdint>

// A preset's six control slots; each holds the kind of sound feature (hammer noise, damper
// noise, percussion, ...) that the slot drives. Slots outside 0..5 are ignored and read 0.
class cXControlList
{
public:
    static constexpr int32_t kSlotCount = 6;
    static constexpr int32_t kKindCount = 31;

    cXControlList() noexcept = default;
    cXControlList(const cXControlList&) noexcept = default;
    cXControlList& operator=(const cXControlList&) noexcept = default;
    virtual ~cXControlList() = default;

    void setControl(int32_t slot, int32_t kind) noexcept;
    int32_t getControl(int32_t slot) const noexcept;
    void clear() noexcept;
    void dump() const;

    // "Error None" for a kind outside 0..29.
    static const char* getControlKindName(int32_t kind) noexcept;

    int32_t m_controls[kSlotCount] = {};
};
