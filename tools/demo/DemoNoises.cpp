/*
 * Synthesises the bank's noise samples and its tone-wheel and transistor waves in code rather than
 * taking them from recordings. A seeded xorshift generator drives the noise, so the same kind
 * always gives the same samples. Each noise kind maps to one of two shapes, each with its own seed
 * and constants: a thump (a decaying sine plus filtered noise) or a swell (filtered noise under an
 * envelope). Every noise ends with a short fade. The wheel is a plain sine held over whole
 * periods, and the transistor waves are four band-limited sawtooths, one per key range.
 */
#include "demo/DemoNoises.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace demo
{
namespace
{
constexpr double kTwoPi = 6.283185307179586;

// A small deterministic noise source (xorshift), so the bank does not depend on the C library.
class NoiseSource
{
public:
    // A zero state would stay zero forever under the xorshift steps, so seed 0 is replaced by 1.
    explicit NoiseSource(uint32_t seed) : m_state(seed != 0 ? seed : 1u) {}
    float next()
    {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 17;
        m_state ^= m_state << 5;
        // Dividing the state by 2^31 and subtracting 1 maps it onto [-1, 1).
        return static_cast<float>(m_state) / 2147483648.0f - 1.0f;
    }

private:
    uint32_t m_state;
};

size_t frames(double seconds)
{
    return static_cast<size_t>(seconds * kNoiseRate);
}

double timeAt(size_t i)
{
    return static_cast<double>(i) / kNoiseRate;
}

// Exponential decay with a short linear rise, so no sample starts with a step.
double envelope(double t, double rise, double tau)
{
    // The envelope ramps linearly from 0 to 1 over `rise`, then decays from the end of the rise.
    // For example, t = rise/2 gives 0.5, and t = rise + tau gives e^-1, about 0.37. With rise ≤ 0
    // the decay starts at full level.
    const double attack = rise > 0.0 ? std::min(1.0, t / rise) : 1.0;
    return attack * std::exp(-std::max(0.0, t - rise) / tau);
}

// Noise through a one-pole low-pass and, when highCut > 0, minus its own low-passed part.
std::vector<float> coloredNoise(uint32_t seed, double seconds, double lowPassHz, double highPassHz)
{
    NoiseSource source(seed);
    // Smoothing coefficient of a one-pole filter at the low-pass cutoff. b does the same for a
    // second, lower filter whose output is subtracted. At highPassHz ≤ 0, b is 0, so floor stays 0
    // and the output is the low-passed noise alone.
    const double a = 1.0 - std::exp(-kTwoPi * lowPassHz / kNoiseRate);
    const double b = highPassHz > 0.0 ? 1.0 - std::exp(-kTwoPi * highPassHz / kNoiseRate) : 0.0;
    std::vector<float> out(frames(seconds));
    double low = 0.0, floor = 0.0;
    for (float& sample : out)
    {
        low += a * (source.next() - low);
        floor += b * (low - floor);
        sample = static_cast<float>(low - floor);
    }
    return out;
}

void normalise(std::vector<float>& samples, float peak)
{
    float largest = 0.0f;
    for (float s : samples)
        largest = std::max(largest, std::fabs(s));
    // A silent buffer is left as it is rather than divided by zero.
    if (largest <= 0.0f)
        return;
    for (float& s : samples)
        s *= peak / largest;
}

// A decaying sine burst plus a shaped noise burst.
std::vector<float> thump(uint32_t seed, double seconds, double hz, double tau, double noiseMix, double noiseTau,
                         double lowPassHz, double highPassHz, double rise, float peak)
{
    std::vector<float> noise = coloredNoise(seed, seconds, lowPassHz, highPassHz);
    // The noise is first brought to unit peak, so noiseMix weighs it against a sine of peak 1
    // before the sum is scaled to `peak`.
    normalise(noise, 1.0f);
    std::vector<float> out(noise.size());
    for (size_t i = 0; i < out.size(); ++i)
    {
        const double t = timeAt(i);
        // With hz = 0 there is no sine and only the noise burst remains, as the organ clicks use.
        const double tone = hz > 0.0 ? std::sin(kTwoPi * hz * t) * envelope(t, rise, tau) : 0.0;
        out[i] = static_cast<float>(tone + noiseMix * noise[i] * envelope(t, rise, noiseTau));
    }
    normalise(out, peak);
    return out;
}

// Noise that swells and fades: pedal felt, air, breath.
std::vector<float> swell(uint32_t seed, double seconds, double rise, double tau, double lowPassHz,
                         double highPassHz, float peak)
{
    std::vector<float> out = coloredNoise(seed, seconds, lowPassHz, highPassHz);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] *= static_cast<float>(envelope(timeAt(i), rise, tau));
    normalise(out, peak);
    return out;
}

// Fades the last few milliseconds to zero so a one-shot ends without a step.
void fadeTail(std::vector<float>& samples)
{
    // The last sample is multiplied by 0, and the gain ramps back up to full over the fade. A
    // buffer shorter than the fade is faded over its whole length, and an empty one is left as it
    // is.
    const size_t fade = std::min(samples.size(), frames(0.004));
    for (size_t i = 0; i < fade; ++i)
        samples[samples.size() - 1 - i] *= static_cast<float>(i) / static_cast<float>(fade);
}
}

std::vector<float> makeNoise(Noise kind)
{
    std::vector<float> out;
    switch (kind)
    {
        case Noise::HammerThump:
            out = thump(11, 0.12, 95.0, 0.02, 0.6, 0.006, 3500.0, 150.0, 0.001, 0.7f);
            break;
        case Noise::SoundboardKnock:
            out = thump(12, 0.2, 55.0, 0.05, 0.25, 0.01, 900.0, 40.0, 0.002, 0.5f);
            break;
        case Noise::KeyOffClick:
            out = thump(13, 0.06, 420.0, 0.008, 1.0, 0.006, 6000.0, 400.0, 0.0005, 0.6f);
            break;
        case Noise::DamperPress:
            out = swell(14, 0.35, 0.03, 0.08, 1800.0, 60.0, 0.35f);
            break;
        case Noise::DamperRelease:
            out = swell(15, 0.5, 0.02, 0.12, 2500.0, 80.0, 0.35f);
            break;
        case Noise::EpRelease:
            out = thump(16, 0.1, 180.0, 0.02, 0.4, 0.004, 5000.0, 200.0, 0.0005, 0.6f);
            break;
        case Noise::JackRelease:
            out = thump(17, 0.08, 1250.0, 0.012, 0.8, 0.007, 9000.0, 900.0, 0.0003, 0.5f);
            break;
        case Noise::OrganClickOn:
            out = thump(18, 0.025, 0.0, 0.003, 1.0, 0.003, 12000.0, 300.0, 0.0002, 0.6f);
            break;
        case Noise::OrganClickOff:
            out = thump(19, 0.02, 0.0, 0.002, 1.0, 0.002, 10000.0, 300.0, 0.0002, 0.6f);
            break;
        case Noise::ReedNoise:
            out = swell(20, 0.25, 0.01, 0.06, 3000.0, 400.0, 0.3f);
            break;
        case Noise::BreathOn:
            out = swell(21, 0.2, 0.03, 0.05, 4000.0, 600.0, 0.3f);
            break;
        case Noise::BreathOff:
            out = swell(22, 0.25, 0.01, 0.08, 3000.0, 500.0, 0.3f);
            break;
        case Noise::BassKeyClick:
            out = thump(23, 0.03, 900.0, 0.004, 0.8, 0.003, 8000.0, 200.0, 0.0002, 0.6f);
            break;
        case Noise::MetronomeClick:
            out = thump(24, 0.06, 1600.0, 0.012, 0.3, 0.002, 10000.0, 800.0, 0.0002, 0.8f);
            break;
        case Noise::ToneWheel:
        case Noise::TransistorWave:
        // These kinds have no noise sample here, so they return an empty vector, which fadeTail
        // leaves empty.
        case Noise::None:
            break;
    }
    fadeTail(out);
    return out;
}

std::vector<float> makeWheel()
{
    // Integer division makes the period a whole number of samples, so the looped sine joins
    // without a step. The sine then sounds at kWheelRate / kPeriod, which differs from 440 Hz
    // unless the rate is a multiple of 440.
    constexpr int kPeriod = kWheelRate / 440;
    constexpr int kPeriods = 100;
    std::vector<float> out(static_cast<size_t>(kPeriod * kPeriods));
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = 0.5f * static_cast<float>(std::sin(kTwoPi * static_cast<double>(i) / kPeriod));
    return out;
}

std::vector<LoopedWave> makeTransistorWaves()
{
    // 0.1 s at 44 kHz holds a whole number of periods of 110 Hz x 2^k, so every loop is seamless.
    constexpr int kLength = kWheelRate / 10;
    constexpr double kHighestPartial = 18000.0;
    struct Range
    {
        int rootKey, lowKey, highKey;
    };
    constexpr Range kRanges[4] = { { 45, 0, 56 }, { 69, 57, 80 }, { 93, 81, 104 }, { 117, 105, 127 } };
    std::vector<LoopedWave> waves;
    for (const Range& range : kRanges)
    {
        // Converts key to frequency with key 69 at 440 Hz, so the roots 45, 69, 93 and 117 give
        // 110, 440, 1760 and 7040 Hz.
        const double root = 440.0 * std::pow(2.0, (range.rootKey - 69) / 12.0);
        const double top = root * std::pow(2.0, (range.highKey - range.rootKey) / 12.0);
        // Takes as many partials as keep the highest one under kHighestPartial when the range's
        // top key plays it, and under 0.48 of the rate at the root, with at least one. In the top
        // range, 7040 Hz played at key 127 reaches about 12544 Hz, so 18000 / 12544 allows one
        // partial, a plain sine.
        const int partials = std::max(1, static_cast<int>(std::min(kHighestPartial / top, 0.48 * kWheelRate / root)));
        LoopedWave wave;
        wave.rootKey = range.rootKey;
        wave.lowKey = range.lowKey;
        wave.highKey = range.highKey;
        wave.data.resize(kLength);
        for (size_t i = 0; i < wave.data.size(); ++i)
        {
            const double phase = kTwoPi * root * static_cast<double>(i) / kWheelRate;
            double sum = 0.0;
            for (int n = 1; n <= partials; ++n)
                sum += std::sin(n * phase) / n;
            wave.data[i] = static_cast<float>(sum);
        }
        // Each range is normalised on its own, so all four waves peak at the same level regardless
        // of how many partials they hold.
        normalise(wave.data, 0.65f);
        waves.push_back(std::move(wave));
    }
    return waves;
}
}
