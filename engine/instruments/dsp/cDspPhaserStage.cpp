/*
 * Both ends pass through normalise and are capped at 0.98. If high is below low, the range is
 * negative and the sweep runs downward.
 */
#include "instruments/dsp/cDspPhaserStage.h"

#include <algorithm>

cDspPhaserStage::cDspPhaserStage() noexcept = default;

cDspPhaserStage::~cDspPhaserStage() = default;

void cDspPhaserStage::setSweepRange(float lowHz, float highHz) noexcept
{
    m_low = std::min(normalise(lowHz), 0.98f);
    m_high = std::min(normalise(highHz), 0.98f);
    m_range = m_high - m_low;
}
