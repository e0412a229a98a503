#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "support/EfxSlotRig.h"

// Measurements of modulated audio: how fast and how far a level or a pitch moves.
namespace modulation
{
using Prms = std::vector<std::pair<int, int>>;

// Sends (id, value) pairs to the rig's slot in order.
void setAll(efxrig::EfxSlotRig& rig, const Prms& prms);
// The same value on both channels at every frame.
efxrig::Source constant(float value);

// Zero-crossing frequency of each window of window samples (hop = window).
std::vector<double> frequencyTrack(const std::vector<float>& x, double sampleRate, size_t window);
// Half the spread between the high (90th percentile) and the low (10th) values of a frequency
// track, relative to the reference frequency: how far a swept pitch moves either way.
double relativeSwing(const std::vector<double>& track, double reference);
// Oscillations per second of a series about its mean (rising crossings of the mean, counted
// between the first and the last, so a partial cycle at either end does not count).
double oscillationRate(const std::vector<double>& series, double seriesRate);
double oscillationRate(const std::vector<float>& series, double seriesRate);
// Pearson correlation of two equally long series.
double correlation(const std::vector<double>& a, const std::vector<double>& b);
double correlation(const std::vector<float>& a, const std::vector<float>& b);
// Smallest and largest value of a series.
template <typename T>
double lowest(const std::vector<T>& series)
{
    double v = series.empty() ? 0.0 : static_cast<double>(series[0]);
    for (T x : series)
        v = static_cast<double>(x) < v ? static_cast<double>(x) : v;
    return v;
}
template <typename T>
double highest(const std::vector<T>& series)
{
    double v = series.empty() ? 0.0 : static_cast<double>(series[0]);
    for (T x : series)
        v = static_cast<double>(x) > v ? static_cast<double>(x) : v;
    return v;
}
// Value below which the given fraction (0..1) of the series lies.
double percentile(std::vector<double> series, double fraction);
std::vector<double> toDouble(const std::vector<float>& x, size_t from = 0);
}
