#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <string>
#include <tuple>
#include <vector>

#include "bankwriter/Sf2Writer.h"
#include "demo/DemoRecipe.h"

class cXfont;
class cXPreset;
class cXSample;

// Builds the demo bank from the recipe: one preset per tone (program = the tone's id, bank 0)
// whose global zone sets the instrument kind and the sound controls, and one instrument per
// component layer. A layer taken from the General MIDI bank gets every zone of that program,
// flattened (preset offsets added onto the instrument values) and retagged with the layer's
// component type and tuned to equal temperament by the measured pitch of its sample; a noise
// layer gets the synthesised sample, spread over the keyboard; the tone-wheel layer one looped
// sine for every key. Every zone of a layer that a sound control names carries a modulator from
// that control's controller to its level, and a layer that softens on quick repeats one from
// the voice's shortening.
//
// A large General MIDI bank holds more zones a program than the format's 16-bit record indices
// leave room for once every layer has a copy, so the copies are kept small: the generators that
// a layer's zones share go to its instrument's global zone, once, and layers that come out the
// same (a register that the organs draw in more than one place) play one instrument.
class DemoBank
{
public:
    explicit DemoBank(const cXfont& generalMidi);

    // The bank's bytes; empty with `error` set when a tone's source program is missing.
    std::vector<uint8_t> build(const std::vector<demo::Tone>& tones, std::string& error);
    // Each voiced tone's level from its samples and the correction made to it, once built.
    const std::vector<std::string>& levels() const { return m_levels; }
    // What the voicing left as the bank's samples have it and why (one line each), once built.
    const std::vector<std::string>& exceptions() const { return m_exceptions; }
    // Levels in dB by which tones are made louder (or softer, below 0) on top of their voicing,
    // from what they were heard to play, and by which their right channel's zones are made
    // louder than their left channel's (a zone in the middle keeps the level, one panned part
    // way takes that part); set before `build`.
    void setTrims(std::map<std::string, double> trims, std::map<std::string, double> balances = {})
    {
        m_trims = std::move(trims);
        m_balances = std::move(balances);
    }

private:
    // One preset of the given layers (with the modulators of the tone's sound controls), with the
    // tone's kind and settings in its global zone when `withKind`; its index, or -1 with `error` set.
    int addPreset(const std::string& toneName, const std::string& presetName, const std::vector<demo::Layer>& layers,
                  int program, int bank, const demo::Tone& tone, bool withKind, std::string& error);
    // The layer's zones into `instrument`.
    bool addLayer(const std::string& toneName, const demo::Layer& layer, sf2::Instrument& instrument,
                  std::string& error);
    // Calls visit(zone, generators, lowKey, highKey, lowVelocity, highVelocity) for each playable
    // zone of a preset, with the generators a voice plays it with and the ranges both zones share.
    template <typename Visit>
    static void forEachPlayedZone(const cXPreset& source, Visit&& visit);
    bool copyProgram(const demo::Layer& layer, sf2::Instrument& instrument, std::string& error);
    void addNoise(const demo::Layer& layer, sf2::Instrument& instrument);
    void addWheel(const demo::Layer& layer, sf2::Instrument& instrument);
    void addTransistorWave(const demo::Layer& layer, sf2::Instrument& instrument);
    // The bank's index of the instrument: one already written with the same zones, or a new one.
    int placeInstrument(sf2::Instrument instrument);
    // Where an organ pipe's copy goes on after its speech, and the loop it holds there (words of
    // the recorded sample): `keep` words of speech, then the words from `loopStart`, looped over
    // `loopLength` words that hold `periods` periods (0: the recorded loop, kept whole). A loop
    // of 0 words leaves the sample as it is.
    struct PipeCut
    {
        int keep = 0, loopStart = 0, loopLength = 0, periods = 0;
    };
    // The cut for a pipe of the given period, its loop taken from the `part`th of `parts`
    // stretches of the recorded loop; the zone takes the sample to sound `claimedHz`, and its
    // tuning adds `extraCents`.
    static PipeCut pipeCut(const cXSample& sample, double periodWords, int part, int parts, double claimedHz,
                           double extraCents);
    // Where an organ pipe's copy sounds its held partials in phases set by their pitch alone:
    // its loop holds `periods` periods, its fundamental is the unison's `harmonic`th partial (its
    // octaves aside), and a voice starts it at `startWord`; a `lowPass` cutoff (in partials of
    // its fundamental) is voiced into its partials. No periods: the recording's phases.
    struct InPhase
    {
        int periods = 0, harmonic = 0, startWord = 0;
        double lowPass = 0.0;
    };
    // False, the copy untouched, where its loop is too short or would peak over full scale.
    static bool setPartialPhases(sf2::Sample& copy, const InPhase& inPhase);
    // The sample's copy; with a `cut` an organ pipe's: its speech, then the loop the cut chose,
    // each seam cross-faded. Its offset is read over `offsetWindow` words; it plays at `rate`.
    int copySample(const cXSample& sample, int offsetWindow, const PipeCut& cut, const InPhase& inPhase, int rate);
    // Cents that take the zone's held note to equal temperament: read between the period its
    // partials share and its fundamental's own partial, or by that partial alone for a struck
    // string or bar (`stretched`).
    double tuningCorrection(const cXSample& sample, int rootKey, double tuneCents, int playedKey, bool stretched);
    void addModulators(sf2::Zone& zone) const;

    void note(const std::string& line);
    // The level the tone's General MIDI layers (but an organ's stops) give from their samples,
    // as `demo::Tone::sampleLevel` measures it; 0 when they give none.
    double sampleLevel(const std::vector<demo::Layer>& layers) const;

    const cXfont& m_gm;
    std::string m_tone; // the tone being added
    // Centibels the whole tone being added is made softer by (its bank's sample level and its
    // trim), over each layer's voicing as the file can hold it.
    int m_toneMove = 0;
    std::vector<std::string> m_exceptions;
    std::vector<std::string> m_levels;
    std::map<std::string, double> m_trims;
    std::map<std::string, double> m_balances;
    sf2::Sf2Writer m_writer;
    std::map<std::tuple<const cXSample*, int, int, int, int, int, int, double, int>, int> m_copiedSamples;
    std::map<std::pair<const cXSample*, int>, PipeCut> m_pipeCuts; // by sample and footage
    std::map<std::vector<uint16_t>, int> m_placedInstruments; // by their zones' records
    std::map<std::tuple<const cXSample*, int, long, int, bool>, double> m_corrections;
    std::vector<sf2::Modulator> m_modulators; // of the layer being added
    std::map<demo::Noise, int> m_noiseSamples;
    int m_wheelSample = -1;
    struct TransistorZone
    {
        int sample, lowKey, highKey;
    };
    std::vector<TransistorZone> m_transistorSamples;
};
