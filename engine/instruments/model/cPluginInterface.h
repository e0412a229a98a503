#pragma once

#include <cstdint>

class cPluginContainer;

// What a channel's instrument pipe sees of an instrument model: notes, controllers, effect
// parameters and controls, tuning and program-change notices. All calls come on the audio
// thread, from the channel that owns the pipe, except prepare and the destructor.
class cPluginInterface
{
public:
    cPluginInterface() = default;
    cPluginInterface(const cPluginInterface&) = delete;
    cPluginInterface& operator=(const cPluginInterface&) = delete;
    virtual ~cPluginInterface() = default;

    // Builds, off the audio thread, what connecting needs for a preset of the organ variant
    // (plug-in sub type) `sub`, so that connecting allocates nothing. Optional: an instrument
    // connected unprepared builds itself then.
    virtual void prepare(unsigned /*sub*/) {}
    virtual void connect(cPluginContainer* container) = 0;
    virtual void disconnect(cPluginContainer* container) = 0;
    virtual void reset() = 0;
    // Key 0..127, already key-shifted.
    virtual void noteOn(int key, int velocity) = 0;
    // Key as played at note on; may lie outside 0..127 when the key shift pushed it there.
    virtual void noteOff(int key, int velocity) = 0;
    // The key stops at once, whatever pedal holds it (a host's choke); key as for noteOff. The
    // channel then stops the key's voices and whatever this call started, so by default the
    // key goes up as on a note-off.
    virtual void chokeNote(int key) { noteOff(key, 64); }
    // The key went up earlier and no pedal holds it any more, though the channel's pedals may
    // still be down (another keyboard's, heard on this one channel): whatever note of the key
    // they keep sounding ends as at a pedal's lift. Key as for noteOff.
    virtual void releasePedalHold(int /*key*/) {}
    // The sostenuto pedal, already down, takes the key held down now as if it had gone down while
    // the key was held (another keyboard's sostenuto went down first). Key as for noteOff.
    virtual void holdBySostenuto(int /*key*/) {}
    virtual void controlChange(int controller, int value) = 0;
    // A mode message (126, 127) without the All Notes Off it implies: the keys held down stay
    // down and sound on; only an instrument with modes of its own takes the new one.
    virtual void changeModeKeepingKeys(int /*controller*/, int /*value*/) {}
    virtual void setEffectParameter(int id, int value) = 0;
    // Control index 0..99.
    virtual void setControl(int index, int value) = 0;
    virtual void updateTuning() = 0;
    virtual void onProgramChange() = 0;
    // Between renders: raises bit k of keys[k / 64] for every key k (as the channel received it)
    // that the instrument sounds without a voice started for that key, as an organ's manual sounds
    // every key it holds down or a pedal holds. The voices' own keys the channel finds itself.
    virtual void addHeldKeys(uint64_t (& /*keys*/)[2]) const noexcept {}
};
