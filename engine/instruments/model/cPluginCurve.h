#pragma once

#include <cstddef>
#include <vector>

// One breakpoint of a cPluginCurve.
class cCurvePoint
{
public:
    cCurvePoint() noexcept = default;
    cCurvePoint(float x, float y) noexcept : m_x(x), m_y(y) {}
    cCurvePoint(const cCurvePoint&) noexcept = default;
    cCurvePoint& operator=(const cCurvePoint&) noexcept = default;
    virtual ~cCurvePoint() = default;

    float m_x = 0.0f;
    float m_y = 0.0f;
};

// A piecewise-linear curve through points kept in insertion order (callers add them with
// rising x); flat before the first point and from the last point on.
class cPluginCurve
{
public:
    cPluginCurve() = default;
    virtual ~cPluginCurve() = default;

    void addPoint(const cCurvePoint& point) { m_points.push_back(point); }
    void clear() noexcept { m_points.clear(); }
    float getValue(float x) const noexcept;
    int getPointCount() const noexcept { return static_cast<int>(m_points.size()); }

private:
    std::vector<cCurvePoint> m_points;
};
