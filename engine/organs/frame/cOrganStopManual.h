#pragma once

#include <cstdint>
#include <string>

#include "instruments/model/cPluginShortening.h"

class cSynthVoice;
class cXPreset;

// A held key of a stop manual.
struct cOrganKey
{
    int32_t m_key = 0;
    int32_t m_velocity = 0;
};

// One stop: a bank preset, its volume and whether its voices go through the tremulant.
struct cOrganStop
{
    cXPreset* m_preset = nullptr;
    int32_t m_volume = 127;
    bool m_tremulant = true;
};

// A register (stop knob): on or off, with the palette choosing one of its stops.
struct cOrganRegister
{
    static constexpr int kPaletteCount = 4;
    bool m_on = false;
    int32_t m_palette = 0;
    cOrganStop m_stops[kPaletteCount];
};

// The voices one register started for one key; a pair whose voice no longer carries its serial
// was taken by another note and is skipped.
struct cOrganVoice
{
    static constexpr int kMaxPairs = 16;
    struct Pair
    {
        cSynthVoice* m_voice = nullptr;
        uint32_t m_serial = 0;
    };
    bool m_used = false;
    int32_t m_velocity = 0;
    int32_t m_pairCount = 0;
    Pair m_pairs[kMaxPairs];
};

// The sounding part of a stop organ (classic and pipe): held keys, seven registers of four
// stops each, the voices they started and the shortening that picks stop samples by how soon a
// key is struck again. Every held key sounds the selected stop of every register that is on.
// Subclasses supply the voices and the play volume. All records are fixed-size, so playing
// never allocates.
class cOrganStopManual
{
public:
    static constexpr int kRegisterCount = 7;
    static constexpr int kPaletteCount = cOrganRegister::kPaletteCount;
    static constexpr int kKeyCount = 128;
    static constexpr int kStopLayer = 20;
    static constexpr int kOffNoiseLayer = 21;

    cOrganStopManual() = default;
    cOrganStopManual(const cOrganStopManual&) = delete;
    cOrganStopManual& operator=(const cOrganStopManual&) = delete;
    virtual ~cOrganStopManual() = default;

    // Looks up the 28 stops in the bank of the preset: program number `program`, bank number
    // 4 x register + palette, the preset's font. Without a preset or bank the stops stay as they are.
    void resolveStops(const cXPreset* preset, int program);
    // Empties the held keys and voice records (without releasing voices) and the key times.
    void clearState() noexcept;

    // Keys outside 0..127 and keys already held are ignored.
    void keyOn(int key, int velocity) noexcept;
    void keyOff(int key, int velocity) noexcept;
    // `elapsed`: frames the key has sounded; a register drawn under a held key joins the
    // registers already speaking in the phase it would have had, spoken with the key.
    void stopKeyOn(int key, int velocity, int reg, int shortening, int32_t elapsed = 0) noexcept;
    void stopKeyOff(int key, int velocity, int reg) noexcept;
    void stopKeyRelease(int key, int reg) noexcept { stopKeyOff(key, 64, reg); }
    // `gain`: the noise's level, 0..1, less than whole where the key's note on the register had
    // barely spoken.
    void stopOffNoise(int key, int velocity, int reg, float gain = 1.0f) noexcept;

    // id = register x 10 + sub: 0 on/off, 1 palette, 2..5 palette volumes, 6..9 tremulant flags.
    void setRegisterPrm(int id, int value) noexcept;
    void setRegisterOn(int reg, bool on) noexcept;
    void setPalette(int reg, int palette) noexcept;
    void setTremulant(int reg, bool on, int palette) noexcept;
    void setStopVolume(int reg, int palette, int value) noexcept;
    // Releases every register's voices of every held key with velocity 64; the keys stay held.
    void releaseAllVoices() noexcept;
    // Releases one held key's voices with velocity 64 and forgets it, without off noise.
    void releaseKey(int key) noexcept;
    // As releaseAllVoices, then the held keys are forgotten.
    void releaseAllKeys() noexcept;
    void logRegisters() const noexcept;

    bool isHeld(int key) const noexcept;
    int getHeldCount() const noexcept { return m_heldCount; }
    const cOrganRegister& getRegister(int reg) const noexcept { return m_registers[reg]; }
    // Live voices a register holds for a key (stolen ones not counted).
    int liveVoices(int reg, int key) const noexcept;

    std::string m_name;

protected:
    // A voice for the layer, routed by the tremulant flag, or null when none can be had.
    virtual cSynthVoice* takeVoice(int layer, bool tremulant) noexcept = 0;
    // The engine clock at the key event, in milliseconds; the shortening measures by it.
    virtual int32_t clockMilliseconds() const noexcept = 0;
    // The Plugin Volume value the voices of a stop play at.
    virtual int playVolume(const cOrganStop& stop) const noexcept { return stop.m_volume; }
    // The modulator source re-applied when a sounding stop's volume changes.
    virtual int volumeSource() const noexcept;
    // Whether the stop voices get the engine's default modulators besides their zones' own.
    virtual bool useDefaultModulators() const noexcept { return false; }
    // Gives every live voice of the register its selected stop's play volume.
    void refreshVolumes(int reg) noexcept;
    void restart(int reg) noexcept;

    cOrganRegister m_registers[kRegisterCount];

private:
    int startZones(const cXPreset* preset, int key, int velocity, int zoneVelocity, int layer, bool tremulant,
                   int volume, cOrganVoice* record, int32_t elapsed = 0, float gain = 1.0f) noexcept;
    // How far the register's note on the key had reached its loudest, 0..1 (1 with none).
    float spokenShare(int reg, int key) const noexcept;
    // Frames the longest-sounding live voice of the key has played, 0 for none.
    int32_t keyAge(int key) const noexcept;

    cOrganKey m_held[kKeyCount];
    int m_heldCount = 0;
    cOrganVoice m_voices[kRegisterCount][kKeyCount];
    // Some record was used since the last clearing.
    bool m_recorded = false;
    cPluginShortening m_shortening;
};
