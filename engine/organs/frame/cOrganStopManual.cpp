/*
 * Keeps the held keys of an organ manual and, for each register and key, a record of the voices it
 * started, so registers can be switched, re-paletted or re-voiced while keys are down. keyOn and
 * keyOff keep the held list and fan out to stopKeyOn and stopKeyOff for every register. stopKeyOn
 * starts the current stop's zones through startZones and records voice and serial pairs. Later
 * calls act only on pairs whose voice still carries the recorded serial, because a voice may since
 * have gone to another note. Register changes replay the held keys: switching on starts them with
 * their key's age, and switching off releases them.
 */
#include "organs/frame/cOrganStopManual.h"

#include <algorithm>

#include "bank/model/cXModulatorSource.h"
#include "bank/model/cXPreset.h"
#include "bank/model/cXProgram.h"
#include "bank/model/cXZoneIterator.h"
#include "bank/model/cXfont.h"
#include "core/runtime/cLog.h"
#include "core/synth/cSynthVoice.h"
#include "instruments/layers/cPluginComponentSoundOffNoise.h"
#include "instruments/layers/cPluginSpokenNotes.h"

namespace
{
bool validKey(int key) noexcept
{
    return key >= 0 && key < cOrganStopManual::kKeyCount;
}
}

int cOrganStopManual::volumeSource() const noexcept
{
    return cXModulatorSource::kPluginVolume;
}

void cOrganStopManual::resolveStops(const cXPreset* preset, int program)
{
    if (preset == nullptr || preset->getBank() == nullptr)
        return;
    // For register r and palette p the stop is the preset at bank kPaletteCount*r+p under the
    // given program; with 4 palettes, register 2 palette 1 is bank 9. A stop that is not found
    // stays null and is skipped at key on.
    cXProgram key = preset->getProgram();
    key.setProgram(program);
    for (int r = 0; r < kRegisterCount; ++r)
        for (int p = 0; p < kPaletteCount; ++p)
        {
            key.setBank(kPaletteCount * r + p);
            m_registers[r].m_stops[p].m_preset = preset->getBank()->findPreset(key);
        }
}

void cOrganStopManual::clearState() noexcept
{
    m_heldCount = 0;
    // The records span hundreds of kilobytes and setting up runs on the audio thread: a manual
    // that never recorded a voice is not walked.
    if (m_recorded)
        for (auto& row : m_voices)
            for (cOrganVoice& record : row)
                record.m_used = false;
    m_recorded = false;
    // The shortening stamps are cleared too, so the first key on after a reset reads no earlier
    // release.
    m_shortening.resetStamps();
}

bool cOrganStopManual::isHeld(int key) const noexcept
{
    for (int i = 0; i < m_heldCount; ++i)
        if (m_held[i].m_key == key)
            return true;
    return false;
}

int cOrganStopManual::liveVoices(int reg, int key) const noexcept
{
    if (reg < 0 || reg >= kRegisterCount || !validKey(key) || !m_voices[reg][key].m_used)
        return 0;
    const cOrganVoice& record = m_voices[reg][key];
    int live = 0;
    // Counts only voices still on this record's note (serial unchanged) and still busy.
    for (int i = 0; i < record.m_pairCount; ++i)
        if (record.m_pairs[i].m_voice->getSerial() == record.m_pairs[i].m_serial && record.m_pairs[i].m_voice->isBusy())
            ++live;
    return live;
}

void cOrganStopManual::keyOn(int key, int velocity) noexcept
{
    // An already held key is ignored, so a repeated note on neither adds a second held entry nor
    // starts the registers twice.
    if (!validKey(key) || isHeld(key))
        return;
    m_held[m_heldCount++] = { key, velocity };
    // Derived from the key's last release stamp and the present clock. It reaches startZones as
    // the zone velocity.
    const int shortening = m_shortening.update(key, clockMilliseconds());
    for (int r = 0; r < kRegisterCount; ++r)
        stopKeyOn(key, velocity, r, shortening);
}

void cOrganStopManual::keyOff(int key, int velocity) noexcept
{
    if (!validKey(key))
        return;
    int index = -1;
    for (int i = 0; i < m_heldCount; ++i)
        if (m_held[i].m_key == key)
            index = i;
    if (index < 0)
        return;
    // Shifts the later entries down, keeping the held keys in press order.
    for (int i = index + 1; i < m_heldCount; ++i)
        m_held[i - 1] = m_held[i];
    --m_heldCount;
    for (int r = 0; r < kRegisterCount; ++r)
    {
        // Taken before the release: a pipe let go before it spoke lets out as little air.
        const float gain = cPluginSpokenNotes::noiseGain(spokenShare(r, key));
        stopKeyOff(key, velocity, r);
        stopOffNoise(key, velocity, r, gain);
    }
    // Recorded after the release so that the next keyOn of this key can measure the gap.
    m_shortening.stamp(key, clockMilliseconds());
}

int32_t cOrganStopManual::keyAge(int key) const noexcept
{
    // The greatest age among the key's live voices over every register, or 0 when none sounds. A
    // register switched on under a held key gets it as its elapsed start.
    int32_t age = 0;
    for (const auto& row : m_voices)
    {
        const cOrganVoice& record = row[key];
        if (!record.m_used)
            continue;
        for (int i = 0; i < record.m_pairCount; ++i)
        {
            const cOrganVoice::Pair& pair = record.m_pairs[i];
            if (pair.m_voice->getSerial() == pair.m_serial && pair.m_voice->isBusy())
                age = std::max(age, pair.m_voice->getAge());
        }
    }
    return age;
}

float cOrganStopManual::spokenShare(int reg, int key) const noexcept
{
    const cOrganVoice& record = m_voices[reg][key];
    // With no record, the share counts as fully spoken, so the off noise plays at full gain.
    if (!record.m_used)
        return 1.0f;
    // The pairs are copied into voice references for reachedShare; there are never more than
    // kMaxPairs of them.
    cPluginVoiceRef voices[cOrganVoice::kMaxPairs];
    for (int i = 0; i < record.m_pairCount; ++i)
    {
        voices[i].m_voice = record.m_pairs[i].m_voice;
        voices[i].m_serial = record.m_pairs[i].m_serial;
    }
    return cPluginComponentSoundOffNoise::reachedShare(voices, record.m_pairCount);
}

int cOrganStopManual::startZones(const cXPreset* preset, int key, int velocity, int zoneVelocity, int layer,
                                 bool tremulant, int volume, cOrganVoice* record, int32_t elapsed, float gain) noexcept
{
    cLog& log = cLog::getInstance();
    cXZoneIterator zones(preset, key, zoneVelocity, layer);
    zones.setUseDefaultModulators(useDefaultModulators());
    int started = 0;
    for (zones.first(); !zones.isEnd(); zones.next())
    {
        // A recorded voice must be releasable later, so no more start than the record keeps.
        if (record != nullptr && record->m_pairCount >= cOrganVoice::kMaxPairs)
            break;
        if (log.isEnabled(1))
            log.log(1, "Found Voice: preset %d, instrument %d", zones.getPresetZoneIndex(),
                    zones.getInstrumentZoneIndex());
        cSynthVoice* voice = takeVoice(layer, tremulant);
        // No free voice: the remaining zones are not started.
        if (voice == nullptr)
            break;
        voice->setLayer(layer);
        // Only recorded stop voices take the zone velocity as an override; off noises keep the
        // played velocity.
        if (record != nullptr)
            voice->setVelocityOverride(zoneVelocity);
        voice->setPluginVolume(volume);
        voice->setElapsedStart(elapsed);
        voice->noteOn(key, velocity, zones);
        if (record != nullptr)
            record->m_pairs[record->m_pairCount++] = { voice, voice->getSerial() };
        else
            voice->resetDamper();
        // A gain of 1 leaves the line gains untouched; below it, all three lines are scaled alike.
        if (gain < 1.0f)
            voice->applyLineGains(gain, gain, gain);
        ++started;
    }
    return started;
}

void cOrganStopManual::stopKeyOn(int key, int velocity, int reg, int shortening, int32_t elapsed) noexcept
{
    if (reg < 0 || reg >= kRegisterCount || !validKey(key))
        return;
    const cOrganRegister& r = m_registers[reg];
    const cOrganStop& stop = r.m_stops[r.m_palette];
    if (!r.m_on || stop.m_preset == nullptr)
        return;
    cOrganVoice& record = m_voices[reg][key];
    // A register sounds a key once; a stale record is released first.
    if (record.m_used)
        stopKeyOff(key, record.m_velocity, reg);
    // Emptied after any stale release, so the new note's pairs start at slot 0.
    record.m_pairCount = 0;
    record.m_velocity = velocity;
    // The shortening goes in as the zone velocity, which picks the zones and becomes the voices'
    // override, while velocity itself drives noteOn.
    if (startZones(stop.m_preset, key, velocity, shortening, kStopLayer, stop.m_tremulant, playVolume(stop), &record,
                   elapsed) == 0)
        return;
    // The record is marked only when a voice started; if none did it stays unused, and a later
    // stopKeyOff does nothing.
    record.m_used = true;
    // Tells clearState that the records must be walked.
    m_recorded = true;
    cLog& log = cLog::getInstance();
    if (log.isEnabled(1))
        log.log(1, "Plugin Component Organ Stop KeyOn: %d(%d)(%d)(sh=%d)", key, velocity, reg, shortening);
}

void cOrganStopManual::stopKeyOff(int key, int velocity, int reg) noexcept
{
    if (reg < 0 || reg >= kRegisterCount || !validKey(key))
        return;
    cOrganVoice& record = m_voices[reg][key];
    if (!record.m_used)
        return;
    for (int i = 0; i < record.m_pairCount; ++i)
    {
        cOrganVoice::Pair& pair = record.m_pairs[i];
        // A voice whose serial changed now plays another note, so it must not get this note off.
        if (pair.m_voice->getSerial() == pair.m_serial)
            pair.m_voice->noteOff(key, velocity);
    }
    record.m_used = false;
    record.m_pairCount = 0;
    cLog& log = cLog::getInstance();
    if (log.isEnabled(1))
        log.log(1, "Plugin Component Organ Stop KeyStateOff: %d(%d)(%d)", key, velocity, reg);
}

void cOrganStopManual::stopOffNoise(int key, int velocity, int reg, float gain) noexcept
{
    if (reg < 0 || reg >= kRegisterCount || !validKey(key))
        return;
    const cOrganRegister& r = m_registers[reg];
    const cOrganStop& stop = r.m_stops[r.m_palette];
    if (!r.m_on || stop.m_preset == nullptr)
        return;
    // Off noises play on the dry line and end by themselves: they are not recorded.
    startZones(stop.m_preset, key, velocity, velocity, kOffNoiseLayer, false, playVolume(stop), nullptr, 0, gain);
    cLog& log = cLog::getInstance();
    if (log.isEnabled(1))
        log.log(1, "Plugin Component Organ Stop Off Noise on: %d(%d) at %.3f", key, velocity, static_cast<double>(gain));
}

void cOrganStopManual::setRegisterPrm(int id, int value) noexcept
{
    // For id >= 0 the register is id/10 and the sub-id is id%10. Sub-id 0 is on/off and 1 the
    // palette; 2 to 5 set the volume of palette sub-2, and 6 to 9 the tremulant of palette sub-6.
    // So id 37 sets register 3's tremulant for palette 1.
    const int reg = id / 10;
    if (reg >= kRegisterCount || id < 0)
        return;
    const int sub = id - 10 * reg;
    cLog& log = cLog::getInstance();
    if (sub == 0)
    {
        log.log(1, "Register[%d]: %d (onoff)", reg, value);
        setRegisterOn(reg, value != 0);
    }
    else if (sub == 1)
    {
        log.log(1, "Register[%d]: %d (palette)", reg, value);
        if (value >= 0 && value < kPaletteCount)
            setPalette(reg, value);
    }
    else if (sub <= 5)
    {
        log.log(1, "Register[%d]: %d (volume%d)", reg, value, sub - 2);
        setStopVolume(reg, sub - 2, value);
    }
    else
    {
        log.log(1, "Register[%d]: %d (tremulant%d)", reg, value, sub - 6);
        setTremulant(reg, value != 0, sub - 6);
    }
    logRegisters();
}

void cOrganStopManual::setRegisterOn(int reg, bool on) noexcept
{
    // An unchanged state returns early, so held keys are not restarted.
    if (reg < 0 || reg >= kRegisterCount || m_registers[reg].m_on == on)
        return;
    m_registers[reg].m_on = on;
    for (int i = 0; i < m_heldCount; ++i)
    {
        if (on)
            stopKeyOn(m_held[i].m_key, m_held[i].m_velocity, reg, 1, keyAge(m_held[i].m_key));
        else
            stopKeyOff(m_held[i].m_key, m_held[i].m_velocity, reg);
    }
}

void cOrganStopManual::restart(int reg) noexcept
{
    // Off then on, so held keys restart with the register's new settings.
    setRegisterOn(reg, false);
    setRegisterOn(reg, true);
}

void cOrganStopManual::setPalette(int reg, int palette) noexcept
{
    if (reg < 0 || reg >= kRegisterCount || palette < 0 || palette >= kPaletteCount)
        return;
    cOrganRegister& r = m_registers[reg];
    if (r.m_palette == palette)
        return;
    // A register that is off just stores the palette; the next switch-on uses it.
    if (!r.m_on)
    {
        r.m_palette = palette;
        return;
    }
    // The held keys are released on the old stop's voices before the palette changes, then started
    // on the new stop.
    setRegisterOn(reg, false);
    r.m_palette = palette;
    setRegisterOn(reg, true);
}

void cOrganStopManual::setTremulant(int reg, bool on, int palette) noexcept
{
    if (reg < 0 || reg >= kRegisterCount || palette < 0 || palette >= kPaletteCount)
        return;
    cOrganRegister& r = m_registers[reg];
    if (r.m_stops[palette].m_tremulant == on)
        return;
    r.m_stops[palette].m_tremulant = on;
    // The tremulant picks the bus when a voice starts, so sounding voices are restarted, but only
    // when the changed palette is the one playing.
    if (r.m_on && r.m_palette == palette)
        restart(reg);
}

void cOrganStopManual::setStopVolume(int reg, int palette, int value) noexcept
{
    if (reg < 0 || reg >= kRegisterCount || palette < 0 || palette >= kPaletteCount)
        return;
    // Values are clamped to 0 to 127 before comparing, so an out-of-range value equal after
    // clamping changes nothing.
    value = value < 0 ? 0 : (value > 127 ? 127 : value);
    cOrganRegister& r = m_registers[reg];
    if (r.m_stops[palette].m_volume == value)
        return;
    r.m_stops[palette].m_volume = value;
    if (r.m_on && r.m_palette == palette)
        refreshVolumes(reg);
}

void cOrganStopManual::refreshVolumes(int reg) noexcept
{
    const cOrganRegister& r = m_registers[reg];
    const int volume = playVolume(r.m_stops[r.m_palette]);
    for (cOrganVoice& record : m_voices[reg])
    {
        if (!record.m_used)
            continue;
        for (int i = 0; i < record.m_pairCount; ++i)
        {
            cOrganVoice::Pair& pair = record.m_pairs[i];
            if (pair.m_voice->getSerial() != pair.m_serial)
                continue;
            pair.m_voice->setPluginVolume(volume);
            // The voice re-applies what volumeSource drives; the classic component overrides that
            // source to 2.
            pair.m_voice->controllerChanged(volumeSource());
        }
    }
}

void cOrganStopManual::releaseAllVoices() noexcept
{
    // Releases voices for the held keys only and leaves the held list intact; releaseAllKeys then
    // empties it.
    for (int r = 0; r < kRegisterCount; ++r)
        for (int i = 0; i < m_heldCount; ++i)
            stopKeyRelease(m_held[i].m_key, r);
}

void cOrganStopManual::releaseKey(int key) noexcept
{
    int index = -1;
    for (int i = 0; i < m_heldCount; ++i)
        if (m_held[i].m_key == key)
            index = i;
    if (index < 0)
        return;
    for (int i = index + 1; i < m_heldCount; ++i)
        m_held[i - 1] = m_held[i];
    --m_heldCount;
    // Unlike keyOff, this plays no off noise and stamps no release time.
    for (int r = 0; r < kRegisterCount; ++r)
        stopKeyRelease(key, r);
}

void cOrganStopManual::releaseAllKeys() noexcept
{
    releaseAllVoices();
    m_heldCount = 0;
}

void cOrganStopManual::logRegisters() const noexcept
{
    cLog& log = cLog::getInstance();
    if (!log.isEnabled(1))
        return;
    // One char per register plus a zeroed terminator: 'I' or 'O' for on or off, and the palette as
    // a letter from 'A'.
    char tabs[kRegisterCount + 1] = {};
    char palettes[kRegisterCount + 1] = {};
    for (int r = 0; r < kRegisterCount; ++r)
    {
        tabs[r] = m_registers[r].m_on ? 'I' : 'O';
        palettes[r] = static_cast<char>('A' + m_registers[r].m_palette);
    }
    log.log(1, "Register: %s (tab)", tabs);
    log.log(1, "Register: %s (pal)", palettes);
}
