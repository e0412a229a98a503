#pragma once

#include <cstdint>
#include <vector>

#include "bank/model/cXEffectPrm.h"
#include "core/runtime/cResidentReserve.h"

// A preset's or an instrument's effect parameters, at most one per id, in ascending id order.
//
// Three effect groups A, B and C with bases 0, 200 and 400: base+0 selects the group's effect
// type, base+1 is its switch, base+2 and base+3 its two send levels; base+100 .. base+115
// hold parameter 0..15 of the selected type. Selecting a type replaces the group's
// parameters by the type's defaults; a group parameter is kept inside the range the
// selected type gives it.
class cXEffectPrmList
{
public:
    static constexpr int32_t kGroupCount = 3;
    static constexpr int32_t kGroupStride = 200;
    static constexpr int32_t kParameterOffset = 100;
    static constexpr int32_t kParametersPerGroup = 16;

    cXEffectPrmList() = default;
    cXEffectPrmList(const cXEffectPrmList& other) = default;
    cXEffectPrmList& operator=(const cXEffectPrmList& other);
    virtual ~cXEffectPrmList() = default;

    void copyFrom(const cXEffectPrmList& other) { *this = other; }

    // Stores the parameter; a group selector first reloads its group's defaults, a group
    // parameter is limited to the selected type's range for it.
    void setParameter(const cXEffectPrm& parameter);
    void setParameter(int32_t id, int32_t value) { setParameter(cXEffectPrm(id, value)); }
    void applyGroupSelector(const cXEffectPrm& parameter);
    // Stores the defaults of an effect type's parameters from blockStart on; a type the
    // catalogue does not know adds nothing.
    void initGroup(int32_t blockStart, int32_t effectType);
    // The three groups at type 0, switched on, first send 127, second send 0.
    void reset();
    void mergeFrom(const cXEffectPrmList& other);

    // A copy of the stored parameter, or (id, 0).
    cXEffectPrm getParameter(int32_t id) const noexcept;
    const cXEffectPrm* findParameter(int32_t id) const noexcept;
    std::vector<cXEffectPrm> getParameters(int32_t firstId, int32_t lastId) const;
    std::vector<cXEffectPrm> getAllParameters() const;
    const std::vector<cXEffectPrm>& getAll() const noexcept { return m_parameters; }
    // Room written once ahead, so a list filled on the audio thread touches no new page there.
    void reserve(std::size_t count) { reserveResident(m_parameters, count); }
    // The same into a caller's vector, whose capacity is reused (for the audio thread).
    void getParameters(int32_t firstId, int32_t lastId, std::vector<cXEffectPrm>& out) const;

    void clear() noexcept { m_parameters.clear(); }
    void dump() const;

    std::size_t size() const noexcept { return m_parameters.size(); }
    bool empty() const noexcept { return m_parameters.empty(); }

private:
    void store(const cXEffectPrm& parameter);
    int32_t clampToSelectedType(int32_t id, int32_t value) const noexcept;

    std::vector<cXEffectPrm> m_parameters;
};
