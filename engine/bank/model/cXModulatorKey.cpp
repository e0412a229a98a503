#include "bank/model/cXModulatorKey.h"

#include <cmath>
#include <tuple>

namespace
{
auto sourceOrder(const cXModulatorSource& s) noexcept
{
    return std::make_tuple(s.m_kind, s.m_direction, s.m_polarity, s.m_curveType);
}
} // namespace

cXGenerator cXModulatorKey::evaluate(cXModulatorSourceGet& getter, int16_t amount) const noexcept
{
    cXGenerator result(m_destination, 0);
    if (amount == 0)
        return result;

    const float s = m_source.getValue(getter);
    const float t = m_amountSource.getValue(getter);
    float product = (static_cast<float>(amount) * s) * t;
    // The bank's "absolute value" transform, as the SoundFont 2 standard defines it.
    if (m_transform == kAbsoluteValue)
        product = std::fabs(product);

    // Linear curves are unbounded (a raw value of 32767 over 127), so the product can leave
    // the 32-bit range; converting such a float is undefined, hence the saturation.
    if (std::isnan(product))
        result.m_amount = 0;
    else if (product >= 2147483648.0f)
        result.m_amount = INT32_MAX;
    else if (product <= -2147483648.0f)
        result.m_amount = INT32_MIN;
    else
        result.m_amount = static_cast<int32_t>(product);
    return result;
}

const char* cXModulatorKey::getTransformName() const noexcept
{
    switch (m_transform)
    {
    case kLinearValue: return "Linear Value";
    case kAbsoluteValue: return "Absolute Value";
    default: return "invalid trasformer";
    }
}

bool cXModulatorKey::operator<(const cXModulatorKey& other) const noexcept
{
    return std::make_tuple(m_destination, m_transform, sourceOrder(m_amountSource), sourceOrder(m_source))
           < std::make_tuple(other.m_destination, other.m_transform, sourceOrder(other.m_amountSource),
                             sourceOrder(other.m_source));
}
