#include "core/runtime/cRandom.h"

#include <juce_core/juce_core.h>

namespace
{
int (*s_testSource)() = nullptr;
}

void cRandom::setTestSource(int (*source)()) noexcept
{
    s_testSource = source;
}

int cRandom::next()
{
    if (s_testSource != nullptr)
        return s_testSource();
    return juce::Random::getSystemRandom().nextInt();
}
