#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "instruments/model/cPluginKeyboard.h"

class cPluginContainer;
class cPluginInterface;

// The keyboard a pipe node owns.
class cPluginPipeKeyboard : public cPluginKeyboard
{
};

// A channel's chain of instruments, oldest first. Only the newest takes new notes; older ones
// play out the keys and pedal holds they had when a newer one was pushed, and are then purged.
class cPluginPipe
{
public:
    // Controllers 123 (All Notes Off) to 127 (the mode messages) let every held key up first.
    static constexpr int kAllNotesOff = 123;
    // The note-off velocity of a key let up without one of its own.
    static constexpr int kKeyUpVelocity = 64;

    cPluginPipe();
    cPluginPipe(const cPluginPipe&) = delete;
    cPluginPipe& operator=(const cPluginPipe&) = delete;
    virtual ~cPluginPipe();

    void setContainer(cPluginContainer* container) { m_container = container; }
    void removeContainer(cPluginContainer* container);
    cPluginContainer* getContainer() const noexcept { return m_container; }

    // Takes ownership of the instrument (which may be null: the older nodes are then only
    // closed).
    void pushPlugin(cPluginInterface* plugin);
    void noteOn(int key, int velocity);
    void noteOff(int key, int velocity);
    // Every instrument lets the key (as received) go at once, held or only sounding on under a
    // pedal, and the container silences its voices.
    void chokeNote(int key);
    // Every instrument ends the key's note that the pedals hold after its key went up
    // (cPluginInterface::releasePedalHold); key as received.
    void releasePedalHold(int key);
    // The instruments' sostenuto, already down, takes the key held down (as received).
    void holdBySostenuto(int key);
    void controlChange(int controller, int value);
    // A mode message (126, 127) that lets no held key up: the keys another player holds on the
    // channel sound on (cPluginInterface::changeModeKeepingKeys).
    void changeModeKeepingKeys(int controller, int value);
    // To the newest instrument only: one that joined after the controller moved.
    void controlNewest(int controller, int value);
    void setEffectParameter(int id, int value);
    void setControl(int index, int value);
    void updateTuning();
    void programChange();
    // Every instrument's held keys (cPluginInterface::addHeldKeys).
    void addHeldKeys(uint64_t (&keys)[2]) const noexcept;
    void clear();
    void reset() { clear(); }
    void disposePlugin(cPluginInterface* plugin);

    unsigned getNodeCount() const noexcept { return static_cast<unsigned>(m_nodes.size()); }
    // Oldest first; null past the end.
    cPluginInterface* getPlugin(unsigned index) const noexcept;
    const cPluginPipeKeyboard* getKeyboard(unsigned index) const noexcept;

private:
    struct Node
    {
        cPluginPipeKeyboard keyboard;
        cPluginInterface* plugin = nullptr;
    };

    void purge();
    // Each node's held keys, oldest first, as note-offs to its instrument.
    void releaseHeldKeys();
    // A node from the spares made with the pipe, or a new one past them.
    std::unique_ptr<Node> takeNode();

    cPluginContainer* m_container = nullptr;
    std::vector<std::unique_ptr<Node>> m_nodes;
    std::vector<std::unique_ptr<Node>> m_spareNodes;
};
