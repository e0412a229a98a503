#include "instruments/model/cPluginCurve.h"

float cPluginCurve::getValue(float x) const noexcept
{
    if (m_points.empty())
        return 0.0f;
    if (x < m_points.front().m_x)
        return m_points.front().m_y;
    if (x >= m_points.back().m_x)
        return m_points.back().m_y;
    for (size_t i = 0; i + 1 < m_points.size(); ++i)
    {
        const cCurvePoint& a = m_points[i];
        const cCurvePoint& b = m_points[i + 1];
        if (x >= a.m_x && x < b.m_x)
            return ((x - a.m_x) * (b.m_y - a.m_y)) / (b.m_x - a.m_x) + a.m_y;
    }
    // Only reachable with points out of x order (or NaN): no segment holds x.
    return m_points.back().m_y;
}
