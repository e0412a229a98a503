/*
 * Expands a change of one of the seven macro parameters into writes to the group of parameters it
 * governs: reverb settings from the reverb catalogue, an effect slot's parameters reset to the new
 * type's defaults, key tuning offsets from a temperament and root, or velocity points from a
 * curve. The constructor caches every parameter pointer once and reads the user temperaments and
 * curves. handleParameterChange then picks the expansion. Each expansion leaves alone any value
 * the dispatcher reports the host gave in the same block, and writes the rest through
 * setIntParameter. User tables sit in two copies with an atomic index, and each instance joins a
 * live set that reloadEveryUserData walks.
 */
#include "plugin/MacroParameters.h"

#include <cmath>

#include <juce_events/juce_events.h>

#include "core/runtime/cLiveSet.h"
#include "plugin/Parameters.h"
#include "plugin/cReverbMacro.h"

// The order is the switch's in handleParameterChange: index 0 is the reverb, 1 to 3 the effect
// slots, 4 and 5 the temperament, 6 the velocity curve.
const char* const MacroParameters::macroIds[kMacroCount] = {
    Parameters::ID::revType,           Parameters::ID::efx1Type,        Parameters::ID::efx2Type,
    Parameters::ID::efx3Type,          Parameters::ID::temperamentPreset, Parameters::ID::temperamentRoot,
    Parameters::ID::velcompPreset
};

// Same order as the values array in applyReverbMacro: level, damping, size, width, predelay.
const char* const MacroParameters::reverbIds[ParameterDispatcher::kReverbCount] = {
    Parameters::ID::revLevel, Parameters::ID::revDamp, Parameters::ID::revSize, Parameters::ID::revWidth,
    Parameters::ID::revPredelay
};

namespace
{

bool onMessageThread()
{
    return juce::MessageManager::existsAndIsCurrentThread();
}
}

MacroParameters::MacroParameters(juce::AudioProcessorValueTreeState& parameters,
                                 ParameterDispatcher& dispatcher)
    : m_dispatcher(dispatcher)
{
    using namespace Parameters;
    // A pointer stays null when its ID is not in the tree; readMacro then reads 0 and
    // setIntParameter writes nothing.
    m_revType = parameters.getParameter(ID::revType);
    for (int i = 0; i < ParameterDispatcher::kReverbCount; ++i)
        m_reverb[i] = parameters.getParameter(reverbIds[i]);
    for (int s = 0; s < ParameterDispatcher::kEffectSlots; ++s)
    {
        m_efxType[s] = parameters.getParameter(ID::efxType[s]);
        // Every slot, type and parameter index gets its pointer here, so later code only indexes
        // this table and never looks an ID up.
        for (int t = 0; t < cEfxTable::kTypeCount; ++t)
            for (int k = 0; k < cEfxTable::kMaxParams; ++k)
                m_efxParams[s][t][k] = parameters.getParameter(getEffectParameterId(s, t, k));
    }
    m_temperamentPreset = parameters.getParameter(ID::temperamentPreset);
    m_temperamentRoot = parameters.getParameter(ID::temperamentRoot);
    for (int k = 0; k < ParameterDispatcher::kKeyCount; ++k)
        m_keyTuning[k] = parameters.getParameter(getKeyTuningId(k));
    m_velcompPreset = parameters.getParameter(ID::velcompPreset);
    for (int i = 0; i < ParameterDispatcher::kVelocityPointCount; ++i)
        m_velocityPoints[i] = parameters.getParameter(ID::velcompPoint[i]);

    // The user copies are filled before the instance joins the set, so reloadEveryUserData never
    // reaches an instance with unfilled tables.
    reloadUserData();
    cLiveSet<MacroParameters>::join(this);
}

MacroParameters::~MacroParameters()
{
    // Leaving here keeps forEach from reaching an instance being destroyed.
    cLiveSet<MacroParameters>::leave(this);
}

void MacroParameters::reloadEveryUserData()
{
    cLiveSet<MacroParameters>::forEach([](MacroParameters& macros) { macros.reloadUserData(); });
}

bool MacroParameters::handleParameterChange(const juce::String& parameterID, bool loading)
{
    int match = -1;
    // The search stops at the first match. For example, the second effect type matches at 2, and
    // the switch's case 2 resets slot 1.
    for (int i = 0; i < kMacroCount && match < 0; ++i)
        if (parameterID == macroIds[i])
            match = i;
    if (match < 0)
        return false;
    // A loaded tree keeps its dependent values, even where they differ from the catalogue.
    if (loading)
        return true;

    switch (match)
    {
        case 0: applyReverbMacro(); break;
        case 1: case 2: case 3: resetEffectParameters(match - 1); break;
        case 4: case 5: applyTemperament(); break;
        default: applyVelocityCurve(); break;
    }
    return true;
}

bool MacroParameters::setIntParameter(juce::RangedAudioParameter* parameter, int value)
{
    if (parameter == nullptr)
        return false;
    const auto& range = parameter->getNormalisableRange();
    // A value is clamped and then compared after rounding. For example, 14 on a 0 .. 11 range
    // becomes 11, and a current 10.6 rounds to 11, so nothing is written and the host is not
    // notified.
    const float target = juce::jlimit(range.start, range.end, static_cast<float>(value));
    const float current = parameter->convertFrom0to1(parameter->getValue());
    if (std::nearbyint(current) == std::nearbyint(target))
        return false;
    parameter->setValueNotifyingHost(parameter->convertTo0to1(target));
    return true;
}

int MacroParameters::readMacro(juce::RangedAudioParameter* parameter) const
{
    if (parameter == nullptr)
        return 0;
    return static_cast<int>(std::nearbyint(parameter->convertFrom0to1(parameter->getValue())));
}

void MacroParameters::applyReverbMacro()
{
    const cReverbMacro::Macro& macro = cReverbMacro::getName(readMacro(m_revType));
    const int values[ParameterDispatcher::kReverbCount] = { macro.level, macro.damping, macro.size, macro.width,
                                                             macro.predelay };
    // As with an effect's type: a value the host gave just before (in the same block) is kept.
    for (int i = 0; i < ParameterDispatcher::kReverbCount; ++i)
        if (!m_dispatcher.isValueGiven(ParameterDispatcher::Given::reverb, i))
            setIntParameter(m_reverb[i], values[i]);
}

void MacroParameters::resetEffectParameters(int slot)
{
    if (slot < 0 || slot >= ParameterDispatcher::kEffectSlots)
        return;
    // The type is clamped so that it stays a valid index into m_efxParams, and paramCount is
    // capped at kMaxParams for the same reason.
    const int type = juce::jlimit(0, cEfxTable::kTypeCount - 1, readMacro(m_efxType[slot]));
    const cEfxTable::Entry& entry = cEfxTable::getEntry(type);
    const int count = juce::jmin(entry.paramCount, cEfxTable::kMaxParams);
    for (int k = 0; k < count; ++k)
    {
        juce::RangedAudioParameter* parameter = m_efxParams[slot][type][k];
        if (parameter == nullptr)
            continue;
        // A value the host gave just before the type change (in the same block) is the
        // musician's: it goes to the new effect instead of the default.
        if (!m_dispatcher.isEffectValueGiven(slot, type, k))
            setIntParameter(parameter, entry.params[k].defaultValue);
        // The copy is marked unsent whether or not it was written, so the dispatcher sends it for
        // the new type even when its value is unchanged.
        m_dispatcher.markEffectParameterUnsent(slot, type, k);
    }
}

void MacroParameters::applyTemperament()
{
    const int index = readMacro(m_temperamentPreset);
    const int root = readMacro(m_temperamentRoot);
    cTemperament::Tuning tuning;
    if (index >= cTemperament::kFirstUser && index <= cTemperament::kLastUser)
    {
        // The file is read only on the message thread; on any other thread the last published copy
        // is used. The acquire load pairs with the release store in the reload.
        if (onMessageThread())
            reloadUserTemperament(index);
        const int slot = index - cTemperament::kFirstUser;
        tuning = m_userTunings[m_userTuningInUse[slot].load(std::memory_order_acquire)][slot];
    }
    else
    {
        // Only built-in temperaments take the root here; user tunings are read with root 0.
        cTemperament().getTuning(index, tuning, root);
    }
    for (int k = 0; k < ParameterDispatcher::kKeyCount; ++k)
        if (!m_dispatcher.isValueGiven(ParameterDispatcher::Given::keyTuning, k))
            setIntParameter(m_keyTuning[k], tuning.offset[k]);
}

void MacroParameters::applyVelocityCurve()
{
    const int index = readMacro(m_velcompPreset);
    cVelocityCompander::Curve curve;
    if (index >= cVelocityCompander::kFirstUser && index <= cVelocityCompander::kLastUser)
    {
        if (onMessageThread())
            reloadUserCurve(index);
        const int slot = index - cVelocityCompander::kFirstUser;
        curve = m_userCurves[m_userCurveInUse[slot].load(std::memory_order_acquire)][slot];
    }
    else
    {
        cVelocityCompander().getCurve(index, curve);
    }
    for (int i = 0; i < ParameterDispatcher::kVelocityPointCount; ++i)
        if (!m_dispatcher.isValueGiven(ParameterDispatcher::Given::velocityPoint, i))
            setIntParameter(m_velocityPoints[i], curve.p[i]);
}

void MacroParameters::reloadUserData()
{
    for (int i = cTemperament::kFirstUser; i <= cTemperament::kLastUser; ++i)
        reloadUserTemperament(i);
    for (int i = cVelocityCompander::kFirstUser; i <= cVelocityCompander::kLastUser; ++i)
        reloadUserCurve(i);
}

void MacroParameters::reloadUserTemperament(int index)
{
    const int slot = index - cTemperament::kFirstUser;
    // With copy 0 in use, copy 1 is filled and then published. The release store makes its
    // contents visible to the acquire load in applyTemperament.
    const int spare = 1 - m_userTuningInUse[slot].load(std::memory_order_relaxed);
    cTemperament().getTuning(index, m_userTunings[spare][slot], 0);
    m_userTuningInUse[slot].store(spare, std::memory_order_release);
}

void MacroParameters::reloadUserCurve(int index)
{
    const int slot = index - cVelocityCompander::kFirstUser;
    // The same two-copy swap as for temperaments: the copy not in use is filled, then its index is
    // published.
    const int spare = 1 - m_userCurveInUse[slot].load(std::memory_order_relaxed);
    cVelocityCompander().getCurve(index, m_userCurves[spare][slot]);
    m_userCurveInUse[slot].store(spare, std::memory_order_release);
}
