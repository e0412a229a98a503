/*
 * Builds the voice lookup tables once and get returns the one static instance. The tables hold
 * Catmull-Rom and windowed-sinc weights indexed by fraction, plus cents-to-Hz, centibel-to-gain
 * and cents-to-ratio conversions.
 */
#include "instruments/voice/cDspVoiceTables.h"

#include <cmath>

const cDspVoiceTables& cDspVoiceTables::get() noexcept
{
    // A function-local static is built exactly once even when two engines start together; a
    // second caller waits until the tables are complete instead of reading them half built.
    static const cDspVoiceTables tables;
    return tables;
}

cDspVoiceTables::cDspVoiceTables() noexcept
{
    for (int i = 0; i < kCubicRows; ++i)
    {
        // t steps over [0,1) by 1/256.
        const double t = static_cast<double>(i) / kCubicRows;
        cubic[i][0] = static_cast<float>(((1.0 - t / 2.0) * t - 0.5) * t);
        cubic[i][1] = static_cast<float>((1.5 * t - 2.5) * t * t + 1.0);
        cubic[i][2] = static_cast<float>(((2.0 - 1.5 * t) * t + 0.5) * t);
        cubic[i][3] = static_cast<float>(t * t * (t - 1.0) / 2.0);
    }
    // The extra row holds the weights for a fraction of exactly 1, with all of the weight on P+1.
    cubic[kCubicRows][0] = 0.0f;
    cubic[kCubicRows][1] = 0.0f;
    cubic[kCubicRows][2] = 1.0f;
    cubic[kCubicRows][3] = 0.0f;

    for (int i = 0; i <= kSincRows; ++i)
    {
        const double f = static_cast<double>(i) / kSincRows;
        for (int k = -3; k <= 4; ++k)
        {
            const double x = (k - f) * M_PI;
            // sin(x)/x is replaced by its limit 1 near zero, which happens only at f = 0, k = 0.
            const double s = std::fabs(x) > 1e-6 ? std::sin(x) / x : 1.0;
            // At k - f = ±4 the window is 0.42 - 0.5 + 0.08 = 0.
            const double window = 0.42 + 0.5 * std::cos(x / 4.0) + 0.08 * std::cos(x / 2.0);
            sinc[i][k + 3] = static_cast<float>(window * s);
        }
    }

    for (int i = 0; i < kCentsToHzSize; ++i)
        centsToHz[i] = 440.0f * std::pow(2.0f, static_cast<float>(i - 6900) / 1200.0f);
    for (int i = 0; i < kCentibelSize; ++i)
        centibelToGain[i] = std::pow(10.0f, static_cast<float>(i - kCentibelOffset) / 200.0f);
    for (int i = 0; i < kRatioSize; ++i)
        centsToRatio[i] = std::pow(2.0, static_cast<double>(i - kRatioOffset) / 1200.0);
}
