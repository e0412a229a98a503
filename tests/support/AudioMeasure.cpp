/*
 * Stateless numeric measures over float sample buffers, each summing or comparing in double so
 * long buffers lose little precision.
 */
#include "support/AudioMeasure.h"

#include <cmath>
#include <stdexcept>
#include <string>

namespace audio
{
double rms(const float* data, size_t count)
{
    // An empty buffer gives 0 instead of dividing by zero.
    if (count == 0)
        return 0.0;
    double sum = 0.0;
    for (size_t i = 0; i < count; ++i)
        sum += static_cast<double>(data[i]) * data[i];
    return std::sqrt(sum / static_cast<double>(count));
}

double rms(const std::vector<float>& v, size_t from, size_t count)
{
    // Written as count > size - from, so from + count cannot wrap past the size_t maximum and slip
    // through.
    if (from > v.size() || count > v.size() - from)
        throw std::out_of_range("samples " + std::to_string(from) + " to " + std::to_string(from + count)
                                + " of " + std::to_string(v.size()) + " rendered");
    return rms(v.data() + from, count);
}

double peak(const float* data, size_t count)
{
    double p = 0.0;
    for (size_t i = 0; i < count; ++i)
        p = std::fmax(p, std::fabs(static_cast<double>(data[i])));
    return p;
}

double zeroCrossingFrequency(const float* data, size_t count, double sampleRate)
{
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (size_t i = 1; i < count; ++i)
    {
        if (data[i - 1] < 0.0f && data[i] >= 0.0f)
        {
            // Linear interpolation of the zero between the two samples. For example, -0.2 then 0.6
            // gives frac 0.2 / 0.8 = 0.25, a crossing a quarter past sample i - 1.
            const double frac = data[i - 1] / (static_cast<double>(data[i - 1]) - data[i]);
            const double at = static_cast<double>(i - 1) + frac;
            if (first < 0.0)
                first = at;
            last = at;
            ++crossings;
        }
    }
    if (crossings < 2)
        return 0.0;
    // n crossings span n - 1 whole periods. Three crossings at 10.0 and 110.0 at 48000 Hz give 2 ·
    // 48000 / 100 = 960 Hz.
    return (crossings - 1) * sampleRate / (last - first);
}

double toneMagnitude(const float* data, size_t count, double frequency, double sampleRate)
{
    if (count == 0)
        return 0.0;
    const double w = 2.0 * M_PI * frequency / sampleRate;
    const double coeff = 2.0 * std::cos(w);
    double s1 = 0.0, s2 = 0.0;
    for (size_t i = 0; i < count; ++i)
    {
        const double s0 = data[i] + coeff * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    // Squared magnitude from the last two Goertzel states. fmax stops a tiny negative from
    // rounding reaching sqrt, and 2 / count scales the result to amplitude.
    const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
    return 2.0 * std::sqrt(std::fmax(power, 0.0)) / static_cast<double>(count);
}

double centsBetween(double frequency, double reference)
{
    return 1200.0 * std::log2(frequency / reference);
}

double toDecibels(double gain)
{
    // The 1e-12 floor keeps zero and negative gains finite, at -240 dB.
    return 20.0 * std::log10(std::fmax(gain, 1e-12));
}

size_t firstAbove(const float* data, size_t count, double threshold)
{
    for (size_t i = 0; i < count; ++i)
        if (std::fabs(data[i]) > threshold)
            return i;
    return count;
}
}
