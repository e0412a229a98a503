#pragma once

#include "core/synth/cSynthVoice.h"
#include "instruments/model/cPluginContainer.h"

class cPluginManualBase;

// An organ model shared by the manuals (upper 0, lower 1, pedal 2) that play one organ. The
// manuals create it on the first registration, feed it keys, controllers and parameters with
// their manual index, and delete it after the last one left. Every call comes on the engine's
// audio thread, apart from prepare and the destructor.
class cPluginCommonBase
{
public:
    cPluginCommonBase() = default;
    cPluginCommonBase(const cPluginCommonBase&) = delete;
    cPluginCommonBase& operator=(const cPluginCommonBase&) = delete;
    virtual ~cPluginCommonBase() = default;

    // Off the audio thread, before the first registration: builds what registering needs for
    // the organ variant (plug-in sub type), so that it allocates nothing then.
    virtual void prepare(unsigned /*sub*/) {}
    virtual void onRegisterCommon(cPluginManualBase*) {}
    virtual void onUnregisterCommon(cPluginManualBase*) {}
    virtual void onRegisterManual(cPluginManualBase*) {}
    virtual void onUnregisterManual(cPluginManualBase*) {}
    virtual void onKeyOn(int, int, int) {}
    virtual void onKeyOff(int, int, int) {}
    virtual void onControlChange(int, int, int) {}
    virtual void onEffectPrmChange(int, int, int) {}
    virtual void onPrmChange(int, int, int) {}
    virtual void onUpdateTuning(int) {}
    virtual void onProgramChange() {}
    virtual void onAllKeyOff(int) {}
    // The manual's sound stopped at once (All Sound Off, or a choke), its keys already up and
    // its voices stopped: once no manual holds a key, the organ's own effect module goes silent
    // with them instead of ringing on.
    virtual void onSoundOff(int) {}
    // Audio thread, after a block: no manual holds a key and the organ's own effect module still
    // rings out what they played. The keys let go last have not ended their notes until it falls
    // silent.
    virtual bool ringsOut() const noexcept { return false; }

    // The organ's own voices (its wheels, oscillators and noises) are shared by the keys that
    // hold them open, so they sound for no note: a key down is sounding anyway.
    static void startOwnVoice(cSynthVoice& voice) noexcept { voice.m_noteKey = -1; }
    // Let go, a voice's fade belongs to the note whose key-up let it go (none when a control
    // did): that note ends with the fade, not when the organ's last key does.
    static void releaseOwnVoice(cSynthVoice& voice, int key, const cPluginContainer* container) noexcept
    {
        voice.m_noteKey = container != nullptr ? container->getNoteInHand() : -1;
        voice.noteOff(key, 64);
    }
};
