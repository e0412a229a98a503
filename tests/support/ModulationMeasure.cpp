#include "support/ModulationMeasure.h"

#include <algorithm>
#include <cmath>

#include "support/AudioMeasure.h"

namespace modulation
{
void setAll(efxrig::EfxSlotRig& rig, const Prms& prms)
{
    for (const auto& prm : prms)
        rig.set(prm.first, prm.second);
}

efxrig::Source constant(float value)
{
    return [value](int, long) { return value; };
}

std::vector<double> frequencyTrack(const std::vector<float>& x, double sampleRate, size_t window)
{
    std::vector<double> track;
    // Windows do not overlap, and a tail shorter than one window is dropped: 1000 samples with
    // window 256 give 3 values from the first 768 samples.
    for (size_t start = 0; start + window <= x.size(); start += window)
        track.push_back(audio::zeroCrossingFrequency(x.data() + start, window, sampleRate));
    return track;
}

double relativeSwing(const std::vector<double>& track, double reference)
{
    // Example: a track whose 90th and 10th percentiles are 448.8 and 431.2, against a reference of
    // 440, gives 17.6 / 880 = 0.02, a swing of 2 % either way.
    return (percentile(track, 0.9) - percentile(track, 0.1)) / (2.0 * reference);
}

double oscillationRate(const std::vector<double>& series, double seriesRate)
{
    if (series.size() < 3)
        return 0.0;
    double mean = 0.0;
    for (double v : series)
        mean += v;
    mean /= static_cast<double>(series.size());
    long first = -1, last = -1, count = 0;
    for (size_t i = 1; i < series.size(); ++i)
    {
        if (series[i - 1] < mean && series[i] >= mean)
        {
            if (first < 0)
                first = static_cast<long>(i);
            last = static_cast<long>(i);
            ++count;
        }
    }
    if (count < 2)
        return 0.0;
    // The count - 1 full cycles lie between the first and last rising crossing. Crossings at
    // indices 10, 30 and 50 with seriesRate 100 give 2 * 100 / 40 = 5 per second.
    return static_cast<double>(count - 1) * seriesRate / static_cast<double>(last - first);
}

double oscillationRate(const std::vector<float>& series, double seriesRate)
{
    return oscillationRate(toDouble(series), seriesRate);
}

double correlation(const std::vector<double>& a, const std::vector<double>& b)
{
    // Series of unequal length are compared over the shorter one's leading values only.
    const size_t n = std::min(a.size(), b.size());
    if (n == 0)
        return 0.0;
    double ma = 0.0, mb = 0.0;
    for (size_t i = 0; i < n; ++i)
    {
        ma += a[i];
        mb += b[i];
    }
    ma /= static_cast<double>(n);
    mb /= static_cast<double>(n);
    double sab = 0.0, saa = 0.0, sbb = 0.0;
    for (size_t i = 0; i < n; ++i)
    {
        sab += (a[i] - ma) * (b[i] - mb);
        saa += (a[i] - ma) * (a[i] - ma);
        sbb += (b[i] - mb) * (b[i] - mb);
    }
    // A constant series has no spread, so the result is 0 rather than a division by zero.
    return saa > 0.0 && sbb > 0.0 ? sab / std::sqrt(saa * sbb) : 0.0;
}

double correlation(const std::vector<float>& a, const std::vector<float>& b)
{
    return correlation(toDouble(a), toDouble(b));
}

double percentile(std::vector<double> series, double fraction)
{
    if (series.empty())
        return 0.0;
    std::sort(series.begin(), series.end());
    // The index rounds down. With 11 values, fraction 0.9 picks index 9, and with 10 values, 8.1
    // becomes 8. The sort works on the by-value copy, so the caller's vector keeps its order.
    const size_t i = static_cast<size_t>(fraction * static_cast<double>(series.size() - 1));
    return series[i];
}

std::vector<double> toDouble(const std::vector<float>& x, size_t from)
{
    // A start past the end is clamped, so the result is an empty vector rather than a bad
    // iterator.
    return std::vector<double>(x.begin() + static_cast<long>(std::min(from, x.size())), x.end());
}
}
