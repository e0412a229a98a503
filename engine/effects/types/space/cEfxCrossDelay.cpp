#include "effects/types/space/cEfxCrossDelay.h"

#include "effects/insert/cEfxType.h"

cEfxCrossDelay::cEfxCrossDelay() : cEfxDelay(true)
{
    setName("CROSS DELAY");
}

cEfxCrossDelay::~cEfxCrossDelay() = default;

const cEfxPrm* cEfxCrossDelay::getPrm(int index)
{
    return cEfxType::getPrm(kType, index);
}

float cEfxCrossDelay::getTailTime() const noexcept
{
    // A repeat travels both lines in turn, so the mean delay sets the decay.
    const float mean = 0.5f * (getLine(0).getDelayTime() + getLine(1).getDelayTime());
    return tailFor(mean, getFeedbackTarget());
}
