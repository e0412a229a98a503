#include "demo/DemoRecipe.h"

namespace demo
{
namespace
{
// Sound component types (the zone layers the instrument models play).
enum Component
{
    Standard = 0, PianoKey = 1, KeyOff = 2, PedalOn = 3, PedalOff = 4, Staccato = 5, Hammer = 6,
    Vessaro = 7, EpOff = 10, SoundOff = 11, Resonance = 12, Undersound = 14, OffNoise = 15,
    Metronome = 16, OrganStop = 20, StopOffNoise = 21, ToneWheel = 23,
    SoloLegato = 24, SoloStaccato = 25, WheelClickOn = 27, WheelClickOff = 28, Reed = 30, SoloOn = 31,
    SoloOff = 32, SynthBass = 33, SynthBassOn = 34,
};

// Instrument kinds (plug-in types).
enum Kind
{
    KindStandard = 0, KindPiano = 1, KindElectricPiano = 2, KindHarpsichord = 4, KindMetronome = 6,
    KindClassicOrgan = 7, KindToneWheelManual = 8, KindSolo = 9, KindTransistorManual = 10,
    KindTabTransistorManual = 11, KindPipeManual = 12, KindAccordion = 15, KindSynthBass = 16,
};

// The tone-wheel organ's controls (upper drawbars 16' to 1' are 0 to 8).
enum OrganControl
{
    PercussionOn = 9, PercussionSoft = 10, PercussionFast = 11, PercussionThird = 12, VibratoA = 32, VibratoB = 33,
    ScannerType = 34, RotaryOn = 36, RotaryFast = 37, BassFastRpm = 44, Leakage = 51, ClickOffLevel = 54,
    AmpOn = 56, AmpDrive = 57, AmpLevel = 59, RotaryKind = 64,
};
constexpr int kScannerChorus3 = 5;
// Leakage at the wheel set's own level: its loudest pickup lies 35 dB under the 8' with every
// drawbar out, as setBfree's crosstalk does (34 dB).
constexpr int kLeakageAsBuilt = 64;
// The detailed cabinet, whose pitch swing grows with the rotor speed (3 cents slow, 16 fast).
constexpr int kDetailedCabinet = 0;
// The bass rotor's fast speed of a typical cabinet (5.7 turns a second); the model starts at 387.
constexpr int kBassFastRpm = 342;
// The wheels' level in the engine's centibels below the sample's.
constexpr int kWheelAttenuation = 70;

// The transistor organs' controls. First kind: upper drawbars 16' to IV are 0 to 6, the S and
// M tone levels 7 and 8. Second kind: upper tabs 0 to 9, on above 3.
enum TransistorControl
{
    Bar8 = 1, Bar4 = 2, BarIV = 6, ToneS = 7, ToneM = 8, TransistorVibratoOn = 32, TransistorVibratoType = 34,
    TabStrings8 = 5, TabStrings4 = 7, Tab223 = 8, TabBrilliant = 9,
};
constexpr int kTabOn = 8;

// Control kinds the sound controls name: each sets the level of the layers it names, and a few
// layers also switch off while their control is 0.
enum Control
{
    HammerNoiseControl = 1, KeyOffNoiseControl = 2, DamperNoiseControl = 3, StringResonanceControl = 4,
    OffNoiseControl = 5, DamperResoControl = 19, BlowControl = 24, KeyNoiseControl = 25, CrescendoControl = 30,
};

// The carousel's pictures.
enum Picture
{
    GrandPicture = 0, StagePicture = 1, SuitcasePicture = 2, UprightPicture = 3, ToneWheelPicture = 4,
    PipesPicture = 5, SynthPicture = 6, AccordionPicture = 7, MalletsPicture = 8, BassPicture = 9, FlutePicture = 10,
    MetronomePicture = 11, TransistorPicture = 12,
};

// The carousel's colour bars.
enum Colour
{
    White = 0, Red = 1, Brown = 2, Yellow = 3, Blue = 4, Gray = 5,
};

// Each group's colour bar: the pianos red, the electric pianos and mallets yellow, the other
// keyboards and the organs wood brown, the sustained ensembles and solo voices blue, the basses
// and the metronome gray, the accordion red as its bellows.
int colourOf(const std::string& group)
{
    static const std::pair<const char*, int> kColours[] = {
        { "Piano", Red },   { "Electric Piano", Yellow }, { "Mallets", Yellow }, { "Keys", Brown },
        { "Organ", Brown }, { "Strings", Blue },          { "Choir", Blue },     { "Synth", Blue },
        { "Solo", Blue },   { "Bass", Gray },             { "Tools", Gray },     { "Reed", Red },
    };
    for (const auto& [name, colour] : kColours)
        if (group == name)
            return colour;
    return White;
}

Layer gm(int component, int program)
{
    Layer layer;
    layer.component = component;
    layer.gmProgram = program;
    return layer;
}

Layer noise(int component, Noise kind, int attenuation = 0)
{
    Layer layer;
    layer.component = component;
    layer.noise = kind;
    layer.attenuation = attenuation;
    return layer;
}

// The pedal noises sound whatever is playing, so they sit below the softest notes.
Layer pedal(int component, Noise kind)
{
    Layer layer = noise(component, kind, 180);
    layer.fixedKey = 108;
    return layer;
}

// The piano's own strings answering: its samples, quieter, slower and darker.
Layer resonance(int program)
{
    Layer layer = gm(Resonance, program);
    layer.attenuation = 150;
    layer.attack = -2400;
    layer.filterCutoff = 9600;
    return layer;
}

Layer undersound(int program)
{
    Layer layer = gm(Undersound, program);
    layer.attenuation = 180;
    layer.attack = -1800;
    layer.filterCutoff = 8400;
    return layer;
}

// A staccato strike: the same samples dying away within half a second.
Layer staccato(int program)
{
    Layer layer = gm(Staccato, program);
    layer.attenuation = 120;
    layer.decay = -1200;
    layer.sustain = 1440;
    layer.release = -3600;
    return layer;
}

Layer soloLegato(int program)
{
    Layer layer = gm(SoloLegato, program);
    layer.attack = -3000;
    layer.portamento = -3600;
    return layer;
}

// Voicing: every layer of the tone this many centibels softer (negative: louder, as far as the
// copied zones' own attenuation reaches), so the set plays at one loudness, and with the
// headroom every tone keeps so a dense passage under the pedal stays below full scale.
constexpr int kHeadroom = 30;
void soften(Tone& tone, int centibels)
{
    for (Layer& layer : tone.layers)
        layer.attenuation += kHeadroom + centibels;
}

Tone standard(const std::string& name, int id, int program, int icon, const std::string& group,
              std::vector<std::string> tags, int softer = 0)
{
    Tone tone;
    tone.name = name;
    tone.id = id;
    tone.pluginType = KindStandard;
    tone.icon = icon;
    tone.group = group;
    tone.description = name + " from the General MIDI bank, tuned and level-matched to the set.";
    tone.tags = std::move(tags);
    tone.layers = { gm(Standard, program) };
    soften(tone, softer);
    return tone;
}

// The upper manual of a tone-wheel organ of its own (program 3n), with its registration. The
// wheel set sounds the 16' 5.6 dB above the 8' at the same drawbar, so the tones draw it two
// steps less (6 dB), which leaves it as loud as the 8', as setBfree's organ sounds them. The
// percussion strikes soft: normal, it starts 18 dB above the 8' (setBfree's 3.5 dB below).
Tone toneWheelOrgan(const std::string& name, int id, int program, const std::string& description,
                    std::vector<std::string> tags, const std::vector<int>& drawbars,
                    const std::vector<std::pair<int, int>>& settings)
{
    Tone tone;
    tone.name = name;
    tone.id = id;
    tone.program = program;
    tone.pluginType = KindToneWheelManual;
    tone.icon = ToneWheelPicture;
    tone.group = "Organ";
    tone.description = description;
    tone.tags = std::move(tags);
    tone.layers = { noise(ToneWheel, Noise::ToneWheel), noise(WheelClickOn, Noise::OrganClickOn),
                    noise(WheelClickOff, Noise::OrganClickOff) };
    // The wheels sound at the set's median level.
    tone.layers.front().attenuation = kWheelAttenuation;
    for (size_t bar = 0; bar < drawbars.size(); ++bar)
        tone.organControls.emplace_back(static_cast<int>(bar), drawbars[bar]);
    tone.organControls.emplace_back(Leakage, kLeakageAsBuilt);
    tone.organControls.emplace_back(BassFastRpm, kBassFastRpm);
    tone.organControls.emplace_back(RotaryKind, kDetailedCabinet);
    // The release click at full level: without the normal percussion's boost it would go unheard.
    tone.organControls.emplace_back(ClickOffLevel, 127);
    tone.organControls.insert(tone.organControls.end(), settings.begin(), settings.end());
    return tone;
}

// An organ stop from a General MIDI program, at another footage when transposed.
Layer stop(int program, int transpose = 0, int attenuation = 0)
{
    Layer layer = gm(OrganStop, program);
    layer.transpose = transpose;
    layer.attenuation = attenuation;
    return layer;
}

// The church organ's flute: its principal's pipes voiced round, their upper partials taken
// away. From the principal's own samples it sounds at exactly the principal's pitch, so the two
// drawn together hold steady where a flute sample's own pitch, a fraction of a cent apart or
// with a player's vibrato, would beat against the principal.
Layer flute8()
{
    Layer layer = stop(19, 0, 20);
    layer.filterCutoff = 8000;
    return layer;
}

// The air a pipe lets go of as its valve closes.
Layer pipeRelease()
{
    return noise(StopOffNoise, Noise::BreathOff, 240);
}

// A classic or pipe organ (program 3n for the pipe organ's upper manual): register 0's first
// palette is the tone's own preset, every further register's stop a preset at bank 4 x register.
Tone stopOrgan(const std::string& name, int id, int program, int kind, int icon, const std::string& description,
               std::vector<std::string> tags, const std::vector<std::pair<std::string, Layer>>& registers,
               const std::vector<std::pair<int, int>>& settings)
{
    Tone tone;
    tone.name = name;
    tone.id = id;
    tone.program = program;
    tone.pluginType = kind;
    tone.icon = icon;
    tone.group = "Organ";
    tone.description = description;
    tone.tags = std::move(tags);
    tone.layers = { registers.front().second, pipeRelease() };
    for (size_t r = 1; r < registers.size(); ++r)
        tone.stops.push_back({ static_cast<int>(4 * r), registers[r].first, { registers[r].second, pipeRelease() } });
    tone.organControls = settings;
    return tone;
}

Tone transistorOrgan(const std::string& name, int id, int program, int kind, const std::string& description,
                     std::vector<std::string> tags, const std::vector<std::pair<int, int>>& settings)
{
    Tone tone;
    tone.name = name;
    tone.id = id;
    tone.program = program;
    tone.pluginType = kind;
    tone.icon = TransistorPicture;
    tone.group = "Organ";
    tone.description = description;
    tone.tags = std::move(tags);
    // The second kind synthesises its oscillators itself; the first plays the bank's wave.
    if (kind == KindTransistorManual)
        tone.layers = { noise(ToneWheel, Noise::TransistorWave) };
    tone.organControls = settings;
    return tone;
}

std::vector<Tone> makeTones()
{
    std::vector<Tone> tones;

    Tone piano;
    piano.name = "Grand Piano";
    piano.id = 0;
    piano.pluginType = KindPiano;
    piano.icon = GrandPicture;
    piano.group = "Piano";
    piano.description = "Acoustic grand with hammer, key-off, damper and pedal noises, string resonance, "
                        "staccato and damper resonance layers.";
    piano.tags = { "Piano", "Acoustic", "Modelled" };
    piano.controls = { KeyOffNoiseControl, DamperNoiseControl, DamperResoControl, HammerNoiseControl,
                       StringResonanceControl };
    piano.layers = { gm(PianoKey, 0),
                     noise(Vessaro, Noise::SoundboardKnock, 240),
                     noise(KeyOff, Noise::KeyOffClick),
                     pedal(PedalOn, Noise::DamperPress),
                     pedal(PedalOff, Noise::DamperRelease),
                     noise(Hammer, Noise::HammerThump, 200),
                     staccato(0),
                     resonance(0),
                     undersound(0) };
    soften(piano, 0);
    tones.push_back(piano);

    tones.push_back(standard("Bright Piano", 1, 1, GrandPicture, "Piano", { "Piano", "Bright" }, -35));
    tones.push_back(standard("Honky-Tonk Piano", 2, 3, UprightPicture, "Piano", { "Piano", "Detuned" }));

    Tone ep;
    ep.name = "Electric Piano";
    ep.id = 3;
    ep.pluginType = KindElectricPiano;
    ep.icon = StagePicture;
    ep.group = "Electric Piano";
    ep.description = "Tine electric piano with its release thump, key-off and damper noises and damper "
                     "resonance.";
    ep.tags = { "Electric Piano", "Tine", "Modelled" };
    ep.controls = { KeyOffNoiseControl, DamperNoiseControl, DamperResoControl, OffNoiseControl };
    ep.layers = { gm(Standard, 4),
                  noise(EpOff, Noise::EpRelease, 60),
                  pedal(PedalOn, Noise::DamperPress),
                  pedal(PedalOff, Noise::DamperRelease),
                  noise(KeyOff, Noise::KeyOffClick, 60),
                  undersound(4) };
    soften(ep, 0);
    tones.push_back(ep);

    tones.push_back(standard("Electric Piano 2", 4, 5, SuitcasePicture, "Electric Piano", { "Electric Piano", "FM" }));

    Tone harpsichord;
    harpsichord.name = "Harpsichord";
    harpsichord.id = 5;
    harpsichord.pluginType = KindHarpsichord;
    harpsichord.icon = UprightPicture;
    harpsichord.group = "Keys";
    harpsichord.description = "Harpsichord whose jacks fall back with a click when a key is let go.";
    harpsichord.tags = { "Keys", "Baroque", "Modelled" };
    harpsichord.controls = { OffNoiseControl };
    harpsichord.layers = { gm(Standard, 6), noise(OffNoise, Noise::JackRelease) };
    soften(harpsichord, -15);
    tones.push_back(harpsichord);

    tones.push_back(standard("Clavinet", 6, 7, StagePicture, "Keys", { "Keys", "Funk" }));
    tones.push_back(standard("Vibraphone", 7, 11, MalletsPicture, "Mallets", { "Mallets" }, 55));

    Tone drawbar = toneWheelOrgan("Drawbar Organ", 8, 21,
                                  "Tone-wheel organ, 16' and 8' out over a softer 5 1/3', third-harmonic "
                                  "percussion, chorus and the rotary speaker turning slowly.",
                                  { "Organ", "Drawbar", "Tone Wheel", "Modelled" }, { 6, 6, 8, 0, 0, 0, 0, 0, 0 },
                                  { { PercussionOn, 1 }, { PercussionSoft, 1 }, { PercussionThird, 1 },
                                    { PercussionFast, 1 }, { VibratoA, 1 }, { VibratoB, 1 },
                                    { ScannerType, kScannerChorus3 }, { RotaryOn, 1 } });
    // The chorus adds its delayed copy to the dry wheels: 1.5 dB less keeps a dense passage
    // below full scale.
    drawbar.layers.front().attenuation += 15;
    tones.push_back(drawbar);
    tones.push_back(toneWheelOrgan("Percussive Organ", 9, 24,
                                   "Tone-wheel organ, 16' and 8' with the second-harmonic percussion striking "
                                   "each phrase, dry.",
                                   { "Organ", "Percussive", "Tone Wheel", "Modelled" }, { 6, 0, 8, 0, 0, 0, 0, 0, 0 },
                                   { { PercussionOn, 1 }, { PercussionSoft, 1 } }));
    tones.push_back(toneWheelOrgan("Rock Organ", 10, 27,
                                   "Tone-wheel organ, the first four drawbars out, overdriven amplifier and the "
                                   "rotary speaker turning fast.",
                                   { "Organ", "Rock", "Tone Wheel", "Modelled" }, { 6, 8, 8, 8, 0, 0, 0, 0, 0 },
                                   // The amplifier's level (linear, in hundredths) leaves it at the
                                   // set's median in both channels.
                                   { { RotaryOn, 1 }, { RotaryFast, 1 }, { AmpOn, 1 }, { AmpDrive, 40 },
                                     { AmpLevel, 49 } }));
    // The processor sends sound control 1 as controller 106, the classic organ's crescendo over
    // the registration its preset draws (registers 0 to 2): fully left the principal alone, fully
    // right every register.
    Tone church = stopOrgan("Church Organ", 11, 11, KindClassicOrgan, PipesPicture,
                            "Classic church organ: principals at 8' and 4' over a soft 16' bourdon, each note "
                            "speaking with its pipe's air as the key is let go.",
                            { "Organ", "Church", "Pipe", "Modelled" },
                            { { "Principal 8", stop(19) },
                              // 5 dB under the principal, so that in a chord, where one
                              // key's octave meets another's principal, the registration
                              // still sounds clearly above the principal alone.
                              { "Octave 4", stop(19, 12, 50) },
                              { "Bourdon 16", stop(19, -12, 120) },
                              // What the crescendo draws beyond the registration, each as
                              // strong as the swell wants: fully right well above fully left.
                              // Each stands 2 dB under what the swell alone would take (the
                              // reed under the principal): their partials add to every key's
                              // that they meet, in phase, and a two-hand chord of the full
                              // organ keeps its headroom.
                              { "Flute 8", flute8() },
                              { "Fifteenth 2", stop(19, 24, 80) },
                              { "Trumpet 8", stop(56, 0, 60) },
                              { "Mixture", stop(19, 19, 80) } },
                            {});
    church.controls = { CrescendoControl };
    for (const int drawn : { 0, 1, 2 })
        church.organControls.emplace_back(10 * drawn, 1);
    // An organ pipe speaks alike however fast the key goes down.
    auto untouched = [](Layer& layer) {
        if (layer.component == OrganStop)
            layer.velocityFree = true;
    };
    for (Layer& layer : church.layers)
        untouched(layer);
    for (Stop& register_ : church.stops)
        for (Layer& layer : register_.layers)
            untouched(layer);
    // Sustained, it sits at the soft end of the set, as it piles up under the pedal; its pipes
    // speak at full strength whatever the velocity, the level the others reach at velocity 80.
    for (Layer& layer : church.layers)
        if (layer.component == OrganStop)
            layer.attenuation += 140;
    for (Stop& register_ : church.stops)
        for (Layer& layer : register_.layers)
            if (layer.component == OrganStop)
                layer.attenuation += 140;
    tones.push_back(church);
    tones.push_back(standard("Strings", 12, 48, SynthPicture, "Strings", { "Strings", "Ensemble" }));
    // Its right channel sits 3 dB under its left: 2 dB louder keeps both near the median.
    tones.push_back(standard("Slow Strings", 13, 49, SynthPicture, "Strings", { "Strings", "Pad" }, -20));
    tones.push_back(standard("Choir", 14, 52, SynthPicture, "Choir", { "Choir", "Vocal" }, 55));
    // The pad swells in a little quicker than the General MIDI one, so its first half second is
    // as loud as the other tones'.
    Tone pad = standard("Warm Pad", 15, 89, SynthPicture, "Synth", { "Synth", "Pad" }, 25);
    pad.layers.front().attack = -2400;
    tones.push_back(pad);
    tones.push_back(standard("Acoustic Bass", 16, 32, BassPicture, "Bass", { "Bass", "Acoustic" }));

    Tone accordion;
    accordion.name = "Accordion";
    accordion.id = 17;
    accordion.pluginType = KindAccordion;
    accordion.icon = AccordionPicture;
    accordion.group = "Reed";
    accordion.description = "Accordion whose reeds speak softer when a key is struck again quickly, with the "
                            "air of the closing valve.";
    accordion.tags = { "Reed", "Accordion", "Modelled" };
    accordion.controls = { OffNoiseControl };
    Layer reeds = gm(Reed, 21);
    reeds.repeatSoftening = 80;
    accordion.layers = { reeds, noise(SoundOff, Noise::ReedNoise) };
    soften(accordion, 0);
    tones.push_back(accordion);

    Tone solo;
    solo.name = "Solo Flute";
    solo.id = 18;
    solo.pluginType = KindSolo;
    solo.icon = FlutePicture;
    solo.group = "Solo";
    solo.description = "Monophonic flute: legato transitions with a glide, breath at the start and end of "
                       "each phrase.";
    solo.tags = { "Solo", "Wind", "Mono", "Modelled" };
    solo.controls = { BlowControl };
    solo.layers = { gm(SoloStaccato, 73), soloLegato(73), noise(SoloOn, Noise::BreathOn, 60),
                    noise(SoloOff, Noise::BreathOff, 60) };
    soften(solo, 25);
    tones.push_back(solo);

    Tone bass;
    bass.name = "Synth Bass";
    bass.id = 19;
    bass.pluginType = KindSynthBass;
    bass.icon = SynthPicture;
    bass.group = "Bass";
    bass.description = "Monophonic synth bass: each note cuts the last one and ends when the last key comes up, "
                       "with a key click.";
    bass.tags = { "Bass", "Synth", "Mono", "Modelled" };
    bass.controls = { KeyNoiseControl };
    // The General MIDI bass falls 33 dB while held and its filter closes below the upper keys'
    // fundamentals, silencing them in half a second; a bass line wants its held notes to stay.
    Layer saw = gm(SynthBass, 38);
    saw.sustain = 120;
    saw.filterCutoff = 6000;
    bass.layers = { saw, noise(SynthBassOn, Noise::BassKeyClick, 60) };
    soften(bass, 15);
    tones.push_back(bass);

    Tone metronome;
    metronome.name = "Metronome";
    metronome.id = 20;
    metronome.pluginType = KindMetronome;
    metronome.icon = MetronomePicture;
    metronome.group = "Tools";
    metronome.description = "A click on every note; higher keys click higher.";
    metronome.tags = { "Tools", "Metronome", "Modelled" };
    Layer click = noise(Metronome, Noise::MetronomeClick);
    click.centsPerKey = 50;
    metronome.layers = { click };
    soften(metronome, 0);
    tones.push_back(metronome);

    tones.push_back(stopOrgan("Pipe Organ", 21, 30, KindPipeManual, PipesPicture,
                              "Pipe organ plenum: principals 8', 4' and 2', a 16' bourdon and a mixture, each "
                              "note speaking with its pipe's air as the key is let go.",
                              { "Organ", "Pipe", "Cathedral", "Modelled" },
                              { { "Principal 8", stop(19, 0, 145) },
                                { "Octave 4", stop(19, 12, 145) },
                                { "Flute 8", stop(73, 0, 145) },
                                { "Fifteenth 2", stop(19, 24, 145) },
                                { "Bourdon 16", stop(19, -12, 145) },
                                { "Trumpet 8", stop(56, 0, 145) },
                                { "Mixture", stop(19, 19, 145) } },
                              // Registers 0, 1, 3, 4 and 6 drawn like drawbars.
                              { { 0, 8 }, { 1, 6 }, { 3, 5 }, { 4, 6 }, { 6, 4 } }));
    tones.push_back(transistorOrgan("Combo Organ", 22, 33, KindTransistorManual,
                                    "Transistor combo organ, bright and reedy: 8' and 4' with the IV mixture "
                                    "and its vibrato, for sixties beat, garage and ska.",
                                    { "Organ", "Combo", "Transistor", "Modelled" },
                                    { { Bar8, 8 }, { Bar4, 8 }, { BarIV, 5 }, { ToneS, 5 }, { ToneM, 8 },
                                      { TransistorVibratoOn, 1 }, { TransistorVibratoType, 2 } }));
    tones.push_back(transistorOrgan("Compact Organ", 23, 36, KindTabTransistorManual,
                                    "Transistor organ with tabs: strings at 8' and 4' with the 2 2/3' and "
                                    "the brilliant tab, thin and buzzing, for psychedelic rock and surf.",
                                    { "Organ", "Combo", "Transistor", "Modelled" },
                                    { { TabStrings8, kTabOn }, { TabStrings4, kTabOn }, { Tab223, kTabOn },
                                      { TabBrilliant, kTabOn },
                                      { TransistorVibratoOn, 1 }, { TransistorVibratoType, 0 } }));

    // The levels the sample tones' General MIDI samples give in TimGM6mb, on which the recipe is
    // voiced (the tool prints them as "Level of ...").
    const std::pair<const char*, double> sampleLevels[] = {
        { "Grand Piano", -12.3 }, { "Bright Piano", -18.3 }, { "Honky-Tonk Piano", -17.2 },
        { "Electric Piano", -8.9 }, { "Electric Piano 2", -15.1 }, { "Harpsichord", -14.6 },
        { "Clavinet", -14.0 }, { "Vibraphone", -8.9 }, { "Strings", -14.4 },
        { "Slow Strings", -15.8 }, { "Choir", -12.9 }, { "Warm Pad", -12.0 },
        { "Acoustic Bass", -13.8 }, { "Accordion", -12.2 }, { "Solo Flute", -9.0 },
        { "Synth Bass", -9.2 },
    };
    for (Tone& tone : tones)
    {
        tone.color = colourOf(tone.group);
        for (const auto& [name, level] : sampleLevels)
            if (tone.name == name)
                tone.sampleLevel = level;
    }
    return tones;
}
}

const std::vector<Tone>& getTones()
{
    static const std::vector<Tone> tones = makeTones();
    return tones;
}

std::vector<int> controlledComponents(int controlKind)
{
    switch (controlKind)
    {
        case HammerNoiseControl: return { Hammer };
        case KeyOffNoiseControl: return { KeyOff };
        case DamperNoiseControl: return { PedalOn, PedalOff };
        case StringResonanceControl: return { Resonance };
        case OffNoiseControl: return { EpOff, SoundOff, OffNoise };
        case DamperResoControl: return { Undersound };
        case BlowControl: return { SoloOn, SoloOff };
        case KeyNoiseControl: return { SynthBassOn };
        default: return {};
    }
}
}
