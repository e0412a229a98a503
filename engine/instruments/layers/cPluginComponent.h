#pragma once

#include <cstdint>

class cPluginBase;
class cSynthVoice;

// Key states of a held-key layer's records. A finished key has no record; there is no stored
// off state.
enum : int32_t
{
    KeyStateOn = 1,
    KeyStateSustained = 2,
    KeyStateSostenuto = 3,
    KeyStateSostenutoSustained = 4,
};

// A voice a layer started, with the serial it got at that start. The pool may hand the voice to
// another note; its serial then differs and the layer leaves it alone.
class cPluginVoiceRef
{
public:
    cPluginVoiceRef() noexcept = default;
    explicit cPluginVoiceRef(cSynthVoice* voice) noexcept;

    // The voice still plays the note this reference was taken for.
    bool isOwn() const noexcept;
    // Note-off to the voice while it is still this layer's own.
    void release(int key, int velocity) const noexcept;

    cSynthVoice* m_voice = nullptr;
    uint32_t m_serial = 0;
};

// One note-handling layer of a component-based instrument. The owner calls attach right after
// building it and detach before deleting it, and hands it every note, controller and control in
// component order; allNotesOff comes with All Sound Off and forgets every note. Keys are MIDI keys; note-off keys may lie outside 0..127
// (a key shift can put a note there) and must then have no effect.
class cPluginComponent
{
public:
    cPluginComponent() = default;
    cPluginComponent(const cPluginComponent&) = delete;
    cPluginComponent& operator=(const cPluginComponent&) = delete;
    virtual ~cPluginComponent() = default;

    virtual void attach(cPluginBase*) {}
    virtual void detach() {}
    virtual void noteOn(int, int) {}
    virtual void noteOff(int, int) {}
    virtual void controlChange(int, int) {}
    // The key went up earlier and no pedal holds it any more, though the channel's pedals may
    // still be down (another keyboard's): a note they kept sounding ends as at a pedal's lift.
    virtual void releasePedalHold(int) {}
    // The sostenuto pedal, already down, takes the key held down now as if it had gone down
    // while the key was held: another keyboard's sostenuto went down on the channel first.
    virtual void holdBySostenuto(int) {}
    // A host's choke of the key, after its note-off and the end of any pedal's hold on it have
    // come: whatever the strike started on other keys' strings stops now.
    virtual void chokeNote(int) {}
    virtual void setControl(int, int) {}
    virtual void allNotesOff() {}
};
