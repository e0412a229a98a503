/*
 * Builds three shared modulator lists inside one function-local static: the full default set,
 * plugin volume alone, and plugin volume with pitch bend. The accessors and the initialiser all
 * reach the lists through lists(), so the lists are built once on first use, whatever the order of
 * static initialisers.
 */
#include "bank/model/cXModulatorListDefault.h"

#include "bank/model/cXModulatorListDisable.h"

namespace
{
using S = cXModulatorSource;

// A function, not a namespace-scope object: another static initialiser may build the lists
// before this file's objects exist.
S noSource()
{
    // Kind kNone reads as 1 in getValue, so this amount source leaves the product unchanged.
    return S(S::kLinear, S::kUnipolar, S::kPositive, S::kNone);
}

constexpr int32_t kAttenuation = 10;
constexpr int32_t kFineTune = 12;
constexpr int32_t kPanpot = 23;
constexpr int32_t kVibLfoToPitch = 49;

cXModulator attenuationFrom(int32_t kind)
{
    // A concave, unipolar, negative curve of the given kind, amount 960, aimed at generator 10.
    return cXModulator(S(S::kConcave, S::kUnipolar, S::kNegative, kind), noSource(), 960, 0, kAttenuation);
}

cXModulator pitchBend()
{
    // The bend value times its sensitivity, amount 12700, aimed at generator 12.
    return cXModulator(S(S::kLinear, S::kBipolar, S::kPositive, S::kPitchBender),
                       S(S::kLinear, S::kUnipolar, S::kPositive, S::kPitchBenderSensitivity), 12700, 0, kFineTune);
}

struct DefaultLists
{
    cXModulatorListDefault defaults;
    cXModulatorListDisable disable;
    cXModulatorListDisable disableButBend;

    DefaultLists()
    {
        // setModulator keeps the list sorted by key, so the order of these calls does not matter.
        defaults.setModulator(attenuationFrom(S::kVelocity));
        defaults.setModulator(attenuationFrom(S::kControlChange + 7));
        defaults.setModulator(attenuationFrom(S::kControlChange + 11));
        defaults.setModulator(cXModulator(S(S::kLinear, S::kBipolar, S::kPositive, S::kControlChange + 10),
                                          noSource(), 1000, 0, kPanpot));
        defaults.setModulator(pitchBend());
        defaults.setModulator(cXModulator(S(S::kLinear, S::kUnipolar, S::kPositive, S::kChannelPressure),
                                          noSource(), 50, 0, kVibLfoToPitch));
        defaults.setModulator(cXModulator(S(S::kLinear, S::kUnipolar, S::kPositive, S::kControlChange + 1),
                                          noSource(), 50, 0, kVibLfoToPitch));
        defaults.setModulator(attenuationFrom(S::kPluginVolume));

        disable.setModulator(attenuationFrom(S::kPluginVolume));
        disableButBend.setModulator(attenuationFrom(S::kPluginVolume));
        disableButBend.setModulator(pitchBend());
    }
};

const DefaultLists& lists()
{
    // Constructed on the first call; C++ makes that construction thread-safe, and later calls
    // return the same object.
    static const DefaultLists instance;
    return instance;
}

// Forces the build during static initialisation.
[[maybe_unused]] const bool g_defaultListsBuilt = (initDefaultModulatorLists(), true);
} // namespace

void initDefaultModulatorLists()
{
    lists();
}

const cXModulatorListDefault& cXModulatorListDefault::getInstance()
{
    return lists().defaults;
}

const cXModulatorListDisable& cXModulatorListDisable::getInstance()
{
    return lists().disable;
}

const cXModulatorListDisable& cXModulatorListDisable::getWithPitchBend()
{
    return lists().disableButBend;
}
