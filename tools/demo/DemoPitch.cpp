#include "demo/DemoPitch.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace demo
{
namespace
{
constexpr size_t kMaxSpan = 16384;
constexpr double kMinCorrelation = 0.5;

// Normalised correlation of the sound with itself `lag` samples later, over `span` samples.
double correlation(const float* data, size_t span, size_t lag)
{
    double xy = 0.0, xx = 0.0, yy = 0.0;
    for (size_t i = 0; i < span; ++i)
    {
        const double a = data[i], b = data[i + lag];
        xy += a * b;
        xx += a * a;
        yy += b * b;
    }
    return xx > 0.0 && yy > 0.0 ? xy / std::sqrt(xx * yy) : 0.0;
}

// The lag in [low, high] where the sound best matches itself, refined between samples by a
// parabola through its neighbours; false when the best lies on the window's edge or matches
// too poorly (the sound repeats elsewhere or not at all).
bool bestLag(const float* data, size_t count, size_t low, size_t high, double& lag)
{
    if (low < 2 || high + 2 >= count)
        return false;
    const size_t span = std::min(kMaxSpan, count - high - 2);
    if (span < 2 * high)
        return false;
    size_t best = low;
    double bestScore = -2.0;
    for (size_t l = low; l <= high; ++l)
    {
        const double score = correlation(data, span, l);
        if (score > bestScore)
        {
            bestScore = score;
            best = l;
        }
    }
    if (best == low || best == high || bestScore < kMinCorrelation)
        return false;
    const double before = correlation(data, span, best - 1);
    const double after = correlation(data, span, best + 1);
    const double curve = before - 2.0 * bestScore + after;
    const double shift = curve < 0.0 ? 0.5 * (before - after) / curve : 0.0;
    lag = static_cast<double>(best) + std::clamp(shift, -0.5, 0.5);
    return true;
}
}

double measurePitch(const float* data, size_t count, double sampleRate, double nominalHz, double rangeCents)
{
    if (data == nullptr || !(nominalHz > 0.0) || !(sampleRate > 0.0))
        return 0.0;
    // One period first, searched only near the nominal pitch so no octave is mistaken for it.
    const double nominal = sampleRate / nominalHz;
    const double widen = std::pow(2.0, rangeCents / 1200.0);
    double period = 0.0;
    if (!bestLag(data, count, static_cast<size_t>(std::floor(nominal / widen)),
                 static_cast<size_t>(std::ceil(nominal * widen)), period))
        return 0.0;
    // Then over 4, 16, 64 ... periods, each searched only as far as the last estimate can be
    // off over that many periods, so the error of one lag is spread over many periods.
    double error = 0.5; // samples per period
    for (size_t periods = 4;; periods *= 4)
    {
        const double centre = period * static_cast<double>(periods);
        const double reach = std::ceil(error * static_cast<double>(periods)) + 1.0;
        const size_t low = static_cast<size_t>(std::max(2.0, std::floor(centre - reach)));
        const size_t high = static_cast<size_t>(std::ceil(centre + reach));
        double lag = 0.0;
        if (high * 3 >= count || !bestLag(data, count, low, high, lag))
            break;
        period = lag / static_cast<double>(periods);
        error = 1.0 / static_cast<double>(periods);
    }
    return sampleRate / period;
}

double partialCentre(const float* data, size_t count, double sampleRate, double nearHz, double* partialPower)
{
    if (partialPower != nullptr)
        *partialPower = 0.0;
    if (data == nullptr || !(nearHz > 0.0) || !(sampleRate > 0.0))
        return 0.0;
    // A Hann window's main lobe is four bins wide: the window must hold enough periods for it
    // to lie within the quarter tone either side, or the centre reads the window's edges.
    constexpr double kHalfRangeCents = 51.0;
    const double lobeHz = 2.0 * sampleRate / static_cast<double>(count);
    if (count < 64 || lobeHz > nearHz * (std::pow(2.0, kHalfRangeCents / 1200.0) - 1.0))
        return 0.0;
    std::vector<double> windowed(count);
    for (size_t i = 0; i < count; ++i)
        windowed[i] = data[i] * (0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(i) / static_cast<double>(count)));
    double power = 0.0, moment = 0.0;
    // In steps of three cents: the lobe is smooth on that scale, and the sum costs a pass a step.
    for (int cents = -static_cast<int>(kHalfRangeCents); cents <= static_cast<int>(kHalfRangeCents); cents += 3)
    {
        const double hz = nearHz * std::pow(2.0, cents / 1200.0);
        // One turn of the phasor a sample, renewed every few thousand so rounding stays small
        // (in plain arithmetic: a complex product checks for infinities at every step).
        const double angle = -2.0 * M_PI * hz / sampleRate;
        const double stepRe = std::cos(angle), stepIm = std::sin(angle);
        double sumRe = 0.0, sumIm = 0.0, turnRe = 1.0, turnIm = 0.0;
        for (size_t i = 0; i < count; ++i)
        {
            if (i % 4096 == 0)
            {
                turnRe = std::cos(angle * static_cast<double>(i));
                turnIm = std::sin(angle * static_cast<double>(i));
            }
            sumRe += windowed[i] * turnRe;
            sumIm += windowed[i] * turnIm;
            const double re = turnRe * stepRe - turnIm * stepIm;
            turnIm = turnRe * stepIm + turnIm * stepRe;
            turnRe = re;
        }
        const double magnitude = sumRe * sumRe + sumIm * sumIm;
        power += magnitude;
        moment += magnitude * hz;
    }
    if (partialPower != nullptr)
        *partialPower = power;
    return power > 0.0 ? moment / power : 0.0;
}
}
