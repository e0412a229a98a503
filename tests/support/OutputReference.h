#pragma once

#include <string>
#include <vector>

#include "support/EngineHarness.h"

// Rendered output held against a reference rendered once, for tests that guard what a change of
// speed must not make audible. Each 64-frame block of each channel is kept as its RMS and two
// projections on fixed pseudo-random weights, so a change anywhere in a block shows at its own
// level and the reference stays a small text file.
namespace outputref
{
// RMS and the two projections, per block and channel: left then right, block after block.
std::vector<double> digest(const harness::Stereo& out);

// Holds the digest against the reference file within `relative` times the loudest block's RMS
// (a projection of 64 weighted samples gets the matching larger margin). With the environment
// variable `writeVariable` set, writes the file anew instead (only after a change that is meant
// to be heard). Returns the largest deviation relative to the loudest block, 0 when identical.
double expectMatches(const std::vector<double>& digest, const std::string& path, const char* writeVariable,
                     double relative, int precision = 10);
}
