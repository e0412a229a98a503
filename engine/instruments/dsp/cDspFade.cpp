#include "instruments/dsp/cDspFade.h"

#include <cstdint>

cDspFade::cDspFade() noexcept = default;

cDspFade::~cDspFade() = default;

float cDspFade::coefficientFor(float seconds, float rate, float rangeDb) noexcept
{
    // 8.6859 = 20 / ln 10 turns the range in dB into nepers, so tau is the time constant in
    // samples. A negative or NaN time counts as 0 (an unsigned wrap would freeze the ramp), and
    // a huge one is held at the largest sample count.
    const float samples = seconds * rate;
    uint32_t n = 0;
    if (samples >= 4294967295.0f)
        n = 0xffffffffu;
    else if (samples > 0.0f)
        n = static_cast<uint32_t>(static_cast<int64_t>(samples));
    const double tau = static_cast<double>(n) / (static_cast<double>(rangeDb) / 8.6859);
    return static_cast<float>(1.0 / (tau + 1.0));
}
