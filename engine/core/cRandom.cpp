/*
 * Takes each number from the framework's shared system generator and keeps no per-instance state.
 */
#include "core/cRandom.h"

#include <juce_core/juce_core.h>

int cRandom::next()
{
    return juce::Random::getSystemRandom().nextInt();
}
