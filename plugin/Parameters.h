#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The processor's host parameters and the identifiers that the processor, the saved state and
// the preset library share.
namespace Parameters
{
// The parameter tree's identifier, also the root tag of preset files.
inline constexpr const char* treeId = "TAVU_Parameters";
// Every parameter ID carries this version hint.
inline constexpr int versionHint = 1;

inline constexpr int numNamed = 39;
inline constexpr int numEffectSlots = 3;
inline constexpr int numEffectPerSlot = 97;
inline constexpr int numKeys = 128;
inline constexpr int numTotal = numNamed + numEffectSlots * numEffectPerSlot + 2 + numKeys;

namespace ID
{
inline constexpr const char* soundId = "soundId";
inline constexpr const char* masterTune = "masterTune";
inline constexpr const char* masterCoarse = "masterCoarse";
inline constexpr const char* masterFine = "masterFine";
inline constexpr const char* masterVolume = "masterVolume";
inline constexpr const char* masterPan = "masterPan";
inline constexpr const char* modulation = "modulation";
inline constexpr const char* q7rcontrol1 = "q7rcontrol1";
inline constexpr const char* q7rcontrol2 = "q7rcontrol2";
inline constexpr const char* q7rcontrol3 = "q7rcontrol3";
inline constexpr const char* q7rcontrol4 = "q7rcontrol4";
inline constexpr const char* q7rcontrol5 = "q7rcontrol5";
inline constexpr const char* q7rcontrol6 = "q7rcontrol6";
inline constexpr const char* revEnable = "revEnable";
inline constexpr const char* revSend = "revSend";
inline constexpr const char* revType = "revType";
inline constexpr const char* revDamp = "revDamp";
inline constexpr const char* revSize = "revSize";
inline constexpr const char* revWidth = "revWidth";
inline constexpr const char* revPredelay = "revPredelay";
inline constexpr const char* revLevel = "revLevel";
inline constexpr const char* efx1Type = "efx1Type";
inline constexpr const char* efx2Type = "efx2Type";
inline constexpr const char* efx3Type = "efx3Type";
inline constexpr const char* efx1On = "efx1On";
inline constexpr const char* efx2On = "efx2On";
inline constexpr const char* efx3On = "efx3On";
inline constexpr const char* velcompPreset = "velcompPreset";
inline constexpr const char* velcompPpp = "velcompPpp";
inline constexpr const char* velcompPp = "velcompPp";
inline constexpr const char* velcompP = "velcompP";
inline constexpr const char* velcompMp = "velcompMp";
inline constexpr const char* velcompMf = "velcompMf";
inline constexpr const char* velcompF = "velcompF";
inline constexpr const char* velcompFf = "velcompFf";
inline constexpr const char* velcompFff = "velcompFff";
inline constexpr const char* velcompMax = "velcompMax";
inline constexpr const char* exprAssign = "exprAssign";
inline constexpr const char* dummy = "dummy";
inline constexpr const char* temperamentPreset = "temperamentPreset";
inline constexpr const char* temperamentRoot = "temperamentRoot";

inline constexpr const char* const q7rcontrol[6] = { q7rcontrol1, q7rcontrol2, q7rcontrol3,
                                                     q7rcontrol4, q7rcontrol5, q7rcontrol6 };
inline constexpr const char* const efxType[3] = { efx1Type, efx2Type, efx3Type };
inline constexpr const char* const efxOn[3] = { efx1On, efx2On, efx3On };
// The nine velocity-curve points, lowest first.
inline constexpr const char* const velcompPoint[9] = { velcompPpp, velcompPp, velcompP,
                                                       velcompMp,  velcompMf, velcompF,
                                                       velcompFf,  velcompFff, velcompMax };
}

// Attribute and element names of a preset record in the saved state and the preset library.
namespace PresetId
{
inline constexpr const char* name = "name";
inline constexpr const char* description = "description";
inline constexpr const char* author = "author";
inline constexpr const char* filename = "filename";
inline constexpr const char* type = "type";
inline constexpr const char* tags = "tags";
inline constexpr const char* creation = "creation";
inline constexpr const char* lastModified = "lastModified";
inline constexpr const char* favorite = "favorite";
inline constexpr const char* img = "img";
inline constexpr const char* instrument = "instrument";
inline constexpr const char* color = "color";
inline constexpr const char* id = "id";
// In a saved state's record only, where another tone plays: the Sound Id the preset's own file sets.
inline constexpr const char* soundId = "soundId";
inline constexpr const char* presetData = "preset_data";
inline constexpr const char* tagsData = "tags_data";
inline constexpr const char* tag = "tag";
}

// Pitch-class names, indexed by key modulo 12.
inline constexpr const char* const noteNames[12] = { "C",  "C#", "D",  "D#", "E",  "F",
                                                     "F#", "G",  "G#", "A",  "A#", "B" };

// Whether a typed text is a value the parameter takes: one of its own value texts (any case), or
// a number written whole (optional sign, digits, one decimal point), bare or in a unit its texts
// show; a switch also takes on/off, yes/no and true/false. A choice of names takes the whole
// number of one of its values besides. The layout's parameters read nothing else: they keep their
// value for any other text.
bool takesTypedText(const juce::AudioProcessorParameter& parameter, const juce::String& text);

// What the layout's parameters answer a wrapper that must tell its host a text was refused
// (getValueForText cannot: it gives the present value), and whether their values are choices.
class TypedTextCheck
{
public:
    virtual ~TypedTextCheck() = default;
    virtual bool takesText(const juce::String& text) const = 0;
    virtual bool namesEachValue() const { return false; }
};

// Whether the parameter is a choice: each whole value of its range has a name of its own (an
// effect, reverb or velocity-curve type, a temperament, a note, a mode, a frequency of a fixed
// set), which it shows and reads back. Both plug-ins offer such a parameter to their hosts as a
// list of those names (a CLAP enumeration, LV2 scale points).
// Inline, as the wrappers ask it of any processor's parameters.
inline bool isChoice(const juce::AudioProcessorParameter& parameter)
{
    const auto* check = dynamic_cast<const TypedTextCheck*>(&parameter);
    return check != nullptr && check->namesEachValue();
}

// Whether the plug-ins keep the parameter from their hosts: "Dummy" does nothing, and stays in
// the layout only so that the states and presets holding it read as before. It is not
// automatable; the CLAP marks it hidden and the LV2 bundle does not list it.
inline bool isHiddenFromHosts(const juce::AudioProcessorParameter& parameter)
{
    return !parameter.isAutomatable();
}

// "EFX" + slot (0 to 2) + "type" + effect type + "param" + index, e.g. "EFX0type5param1".
juce::String getEffectParameterId(int slot, int type, int index);
// "temperament_N" + key, e.g. "temperament_N60".
juce::String getKeyTuningId(int key);
// "Temperament " + note name + octave, key 60 giving "Temperament C3".
juce::String getKeyTuningName(int key);

// The 460 host parameters in host order. No side effects; call it as often as needed.
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
}
