#pragma once

#include <string>
#include <utility>
#include <vector>

// What the demo sound set holds: every tone with its instrument kind and, per component layer,
// where the layer's zones come from (a General MIDI program of the installed bank, or a noise
// that the tool synthesises). Adding a tone is adding a row here.
namespace demo
{
enum class Noise
{
    None,
    HammerThump,
    SoundboardKnock,
    KeyOffClick,
    DamperPress,
    DamperRelease,
    EpRelease,
    JackRelease,
    OrganClickOn,
    OrganClickOff,
    ReedNoise,
    BreathOn,
    BreathOff,
    BassKeyClick,
    MetronomeClick,
    ToneWheel, // not a noise: the looped sine every wheel of the tone-wheel organ plays
    TransistorWave, // not a noise: the looped bright wave of the first transistor organ's oscillators
};

struct Layer
{
    int component = 0;   // the zones' sound component type
    int gmProgram = -1;  // General MIDI program (bank 0) whose zones are copied, or -1
    Noise noise = Noise::None;
    int attenuation = 0; // added to the copied zones, in the engine's centibels
    // Written over the copied envelope when not 0 (timecents).
    int attack = 0;
    int decay = 0;
    int release = 0;
    int sustain = -1;    // engine centibels below full level; -1 keeps the copied value
    int filterCutoff = 0; // absolute cents; 0 keeps the copied value
    int portamento = 0;  // timecents; 0 writes none
    int fixedKey = -1;   // a noise played at one key only (the pedal noises play key 108)
    int transpose = 0;   // semitones added to the copied zones (an organ stop of another footage)
    int centsPerKey = 0; // a noise whose pitch rises this much per key, over the whole keyboard
    // Centibels softer when the key is struck again at once (the voices' "Shortening" source,
    // which falls to nothing 400 ms after the key's last sound ended).
    int repeatSoftening = 0;
    // The zones ignore the key's velocity: a modulator with no reach takes the place of the
    // default one from velocity to level.
    bool velocityFree = false;
};

// One more stop of a classic or pipe organ: the preset its register finds at bank number
// 4 x register + palette under the tone's own program.
struct Stop
{
    int bank = 0;
    std::string name;
    std::vector<Layer> layers;
};

struct Tone
{
    std::string name;
    int id = 0;          // the "Sound Id" value; also the tone's program number in the bank
    // The program number when it differs from the Sound Id: an organ's manual is its program
    // modulo 3, so an organ tone played alone takes a multiple of 3 (its upper manual).
    int program = -1;
    int pluginType = 0;  // the instrument kind
    int pluginSub = 0;   // the kind's variant (the tone-wheel organ's wheel set)
    int icon = 0;  // the carousel's picture
    int color = 0; // the carousel's colour bar (0 white, 1 red, 2 brown, 3 yellow, 4 blue, 5 gray)
    std::string group;
    std::string description;
    std::vector<std::string> tags;
    std::vector<int> controls; // control kinds of the sound controls, in knob order
    std::vector<Layer> layers;
    // (control index, value) of an organ's registration and settings, which its manual sets on
    // the organ when the tone is selected.
    std::vector<std::pair<int, int>> organControls;
    std::vector<Stop> stops; // the organ's further stops; the tone's own preset is register 0, palette A
    // The values its preset file gives the sound controls 1 to 6 (-64..63; 0 where not given).
    std::vector<int> controlValues;
    // The level its General MIDI layers' samples give (keys 48, 60 and 72 at velocity 80, their
    // first half second) in the bank the recipe is voiced on, in dB; from another bank the
    // layers are made louder or softer by as much as that bank's samples differ. 0: kept as made.
    double sampleLevel = 0.0;
};

inline int programOf(const Tone& tone)
{
    return tone.program >= 0 ? tone.program : tone.id;
}

const std::vector<Tone>& getTones();

// General MIDI's acoustic pianos (programs 0-3) and chromatic percussion (8-15: celesta to
// dulcimer) sound struck strings and bars, whose upper partials stretch sharp of whole multiples
// of the fundamental: their notes are tuned, and read, by the fundamental's own partial, where
// the period the partials share lies up to 25 cents sharp of it.
inline bool isStruckStringOrBar(int gmProgram)
{
    return (gmProgram >= 0 && gmProgram <= 3) || (gmProgram >= 8 && gmProgram <= 15);
}

// General MIDI's string ensembles, choirs and voices (programs 48-54) and pads (88-95) sound
// several players or voices a note, a little apart and each drifting: a key's pitch moves with
// their share of the part of the sample it plays, by up to 10 cents either way over the
// keyboard, so their tuning is the players' mean, over the keys each zone plays.
inline bool isEnsemble(int gmProgram)
{
    return (gmProgram >= 48 && gmProgram <= 54) || (gmProgram >= 88 && gmProgram <= 95);
}

// The sound component types whose level a sound control of this kind sets (fully left is off).
std::vector<int> controlledComponents(int controlKind);

// Names the demo set's files use.
inline constexpr const char* kBankFileName = "demo_sounds.kqs";
inline constexpr int kBankBlock = 1;
}
