#pragma once

// The sample voice's lookup tables, built once for the whole process (as the first engine starts,
// or on a first use before that) and read-only afterwards. They replace pow, sin and cos in the
// per-block and per-sample paths.
struct cDspVoiceTables
{
    static constexpr int kCubicRows = 256;
    static constexpr int kSincRows = 1024;
    static constexpr int kCentsToHzSize = 13825;
    static constexpr int kCentibelOffset = 1440;
    static constexpr int kCentibelSize = 2 * kCentibelOffset + 1;
    static constexpr int kRatioOffset = 12000;
    static constexpr int kRatioSize = 2 * kRatioOffset + 1;

    // Catmull-Rom weights for P-1, P, P+1, P+2; row = top 8 bits of the fraction.
    // Each row lies within one cache line: the interpolation reads one row a sample, in no
    // order, and a row split over two lines costs two reads (half the eight-point rows were).
    alignas(64) float cubic[kCubicRows + 1][4];
    // Blackman-windowed sinc weights for P-3 .. P+4; row = top 10 bits of the fraction.
    alignas(64) float sinc[kSincRows + 1][8];
    // Absolute cents 0..13824 to Hz (6900 = 440 Hz).
    float centsToHz[kCentsToHzSize];
    // Centibels -1440..1440 (index + 1440) to linear gain.
    float centibelToGain[kCentibelSize];
    // Cents -12000..12000 (index + 12000) to frequency ratio.
    double centsToRatio[kRatioSize];

    // Builds the tables on the first call; safe when several threads make that call at once.
    static const cDspVoiceTables& get() noexcept;

private:
    cDspVoiceTables() noexcept;
};
