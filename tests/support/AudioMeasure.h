#pragma once

#include <cstddef>
#include <vector>

// Measurements of rendered audio, so tests state what a listener would hear.
namespace audio
{
double rms(const float* data, size_t count);
double peak(const float* data, size_t count);
inline double rms(const std::vector<float>& v) { return rms(v.data(), v.size()); }
inline double peak(const std::vector<float>& v) { return peak(v.data(), v.size()); }
// Of `count` samples of `v` from `from`, which must all lie inside it (else std::out_of_range): a
// window past the end would measure whatever the heap held there, not what was rendered.
double rms(const std::vector<float>& v, size_t from, size_t count);

// Frequency from rising zero crossings, interpolated between samples; 0 when fewer than two.
double zeroCrossingFrequency(const float* data, size_t count, double sampleRate);
inline double zeroCrossingFrequency(const std::vector<float>& v, double sampleRate)
{
    return zeroCrossingFrequency(v.data(), v.size(), sampleRate);
}

// Magnitude of one frequency (Goertzel), normalised so a full-scale sine reads about 1.
double toneMagnitude(const float* data, size_t count, double frequency, double sampleRate);

double centsBetween(double frequency, double reference);
double toDecibels(double gain);

// Index of the first sample whose magnitude exceeds the threshold, or count when none does.
size_t firstAbove(const float* data, size_t count, double threshold);
}
