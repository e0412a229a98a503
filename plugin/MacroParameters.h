#pragma once

#include <atomic>

#include <juce_audio_processors/juce_audio_processors.h>

#include "plugin/ParameterDispatcher.h"
#include "plugin/cEfxTable.h"
#include "plugin/userdata/cTemperament.h"
#include "plugin/userdata/cVelocityCompander.h"

// The macro parameters: a reverb type, an effect slot's type, a temperament with its root note
// or a velocity curve rewrites the group of parameters that its catalogue entry fills. Runs on
// whatever thread changed the macro parameter and takes no lock; the dispatcher then sends the
// rewritten values on the next block. The user temperaments and curves are read from their
// files only on the message thread (when selected there or reloaded) and kept, so a selection
// made by automation on the audio thread touches no file.
class MacroParameters
{
public:
    static constexpr int kMacroCount = 7;
    // The IDs whose changes expand a macro, in the order they are compared.
    static const char* const macroIds[kMacroCount];
    // The values the reverb type sets, in the dispatcher's order.
    static const char* const reverbIds[ParameterDispatcher::kReverbCount];

    // dispatcher: whose copies of the effect parameters a type reset marks unsent.
    MacroParameters(juce::AudioProcessorValueTreeState& parameters, ParameterDispatcher& dispatcher);

    // The parameter-tree listener's work for one changed ID: expands the matching macro unless a
    // preset or state is loading. True when the ID is one of the macro IDs.
    bool handleParameterChange(const juce::String& parameterID, bool loading);

    void applyReverbMacro();
    void resetEffectParameters(int slot);
    void applyTemperament();
    void applyVelocityCurve();

    ~MacroParameters();

    // Message thread: reads the three user temperaments and curves again (after one was saved).
    void reloadUserData();
    // The same for every instance in the process: they share the user's files, and a table
    // saved by one is the table automation on the audio thread chooses in any.
    static void reloadEveryUserData();

    // Sets a parameter to an integer through the host-notifying path, clamped to its range;
    // nothing happens when it already holds that value. False when nothing was written.
    static bool setIntParameter(juce::RangedAudioParameter* parameter, int value);

private:
    int readMacro(juce::RangedAudioParameter* parameter) const;
    void reloadUserTemperament(int index);
    void reloadUserCurve(int index);

    juce::RangedAudioParameter* m_revType = nullptr;
    juce::RangedAudioParameter* m_reverb[ParameterDispatcher::kReverbCount] = {};
    juce::RangedAudioParameter* m_efxType[ParameterDispatcher::kEffectSlots] = {};
    juce::RangedAudioParameter* m_efxParams[ParameterDispatcher::kEffectSlots][cEfxTable::kTypeCount]
                                           [cEfxTable::kMaxParams] = {};
    juce::RangedAudioParameter* m_temperamentPreset = nullptr;
    juce::RangedAudioParameter* m_temperamentRoot = nullptr;
    juce::RangedAudioParameter* m_keyTuning[ParameterDispatcher::kKeyCount] = {};
    juce::RangedAudioParameter* m_velcompPreset = nullptr;
    juce::RangedAudioParameter* m_velocityPoints[ParameterDispatcher::kVelocityPointCount] = {};

    ParameterDispatcher& m_dispatcher;

    static constexpr int kUserTemperaments = cTemperament::kLastUser - cTemperament::kFirstUser + 1;
    static constexpr int kUserCurves = cVelocityCompander::kLastUser - cVelocityCompander::kFirstUser + 1;
    // Two copies per user slot: a reload fills the one not in use and then publishes it, so a
    // reader on another thread never sees a half-written copy.
    cTemperament::Tuning m_userTunings[2][kUserTemperaments];
    std::atomic<int> m_userTuningInUse[kUserTemperaments] = {};
    cVelocityCompander::Curve m_userCurves[2][kUserCurves];
    std::atomic<int> m_userCurveInUse[kUserCurves] = {};

    JUCE_DECLARE_NON_COPYABLE(MacroParameters)
};
