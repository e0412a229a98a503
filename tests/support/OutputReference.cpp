/*
 * Cuts a stereo render into 64-frame blocks and turns each block of each channel into three
 * numbers: its RMS and two sums of its samples weighted by a fixed pseudo-random sequence. The
 * weights come from one generator with a fixed seed that runs through the whole render in order,
 * so the same output always gives the same digest. expectMatches either writes a digest to a text
 * file, one block per line, or reads the file back as the reference. When it reads, it checks
 * every value against a margin scaled by the reference's loudest block RMS.
 */
#include "support/OutputReference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>

namespace outputref
{
namespace
{
constexpr int kBlock = 64;
constexpr int kValuesPerChannel = 3;
}

std::vector<double> digest(const harness::Stereo& out)
{
    std::vector<double> values;
    // One generator runs through every sample of both channels in order, so the weights a sample
    // gets depend only on where it sits in the render, and a reference and a new run line up.
    uint32_t weights = 12345;
    // Only whole blocks count, measured on the left channel: 200 frames give 3 blocks and the last
    // 8 frames are left out.
    for (size_t start = 0; start + kBlock <= out.left.size(); start += kBlock)
        for (const std::vector<float>* channel : { &out.left, &out.right })
        {
            double power = 0.0, p1 = 0.0, p2 = 0.0;
            for (size_t i = start; i < start + kBlock; ++i)
            {
                const double x = (*channel)[i];
                weights = weights * 1664525u + 1013904223u;
                // The top 24 bits of the state, divided by 2^24, lie in [0, 1); subtracting 0.5
                // centres the weights in [-0.5, 0.5).
                const double w1 = static_cast<double>(weights >> 8) / 16777216.0 - 0.5;
                weights = weights * 1664525u + 1013904223u;
                const double w2 = static_cast<double>(weights >> 8) / 16777216.0 - 0.5;
                power += x * x;
                p1 += w1 * x;
                p2 += w2 * x;
            }
            values.push_back(std::sqrt(power / kBlock));
            values.push_back(p1);
            values.push_back(p2);
        }
    return values;
}

double expectMatches(const std::vector<double>& digest, const std::string& path, const char* writeVariable,
                     double relative, int precision)
{
    if (std::getenv(writeVariable) != nullptr)
    {
        std::ofstream file(path);
        file.precision(precision);
        for (size_t i = 0; i < digest.size(); ++i)
            file << digest[i] << ((i + 1) % (2 * kValuesPerChannel) == 0 ? '\n' : ' ');
        // In write mode nothing is checked and the deviation is reported as 0.
        return 0.0;
    }
    std::ifstream file(path);
    EXPECT_TRUE(file.good()) << path;
    std::vector<double> reference;
    // Reads whitespace-separated numbers until the end of the file or the first token that is not
    // a number.
    for (double value; file >> value;)
        reference.push_back(value);
    EXPECT_EQ(reference.size(), digest.size()) << path;
    // Returning 1.0 reports a deviation as large as the loudest block without indexing past the
    // shorter vector.
    if (reference.size() != digest.size())
        return 1.0;

    double loudest = 0.0;
    // A step of 3 visits only the RMS entries, because every channel's triple starts with its RMS.
    for (size_t i = 0; i < reference.size(); i += kValuesPerChannel)
        loudest = std::max(loudest, reference[i]);
    // A nearly silent reference would shrink the tolerance toward zero, so any difference at all
    // would fail.
    EXPECT_GT(loudest, 0.01) << path;
    const double tolerance = relative * loudest;
    double worst = 0.0;
    for (size_t i = 0; i < reference.size(); ++i)
    {
        const size_t block = i / (2 * kValuesPerChannel);
        // Weights uniform in ±0.5 have variance 1/12, so a sum of 64 weighted samples at RMS r
        // spreads about r·sqrt(64/12) ≈ 2.31·r. The projections get that much more margin than the
        // RMS.
        const double scale = i % kValuesPerChannel == 0 ? 1.0 : std::sqrt(kBlock / 12.0);
        const double deviation = std::fabs(reference[i] - digest[i]);
        EXPECT_LE(deviation, tolerance * scale) << path << ", block " << block << ": reference " << reference[i]
                                                << ", now " << digest[i];
        if (deviation > tolerance * scale)
            return deviation / scale / loudest;
        worst = std::max(worst, deviation / scale);
    }
    return loudest > 0.0 ? worst / loudest : worst;
}
}
