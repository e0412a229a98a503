#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "instruments/layers/cLayerRecordList.h"
#include "instruments/layers/cPluginComponent.h"

// One staccato strike: its key, state (always KeyStateOn), velocity and voices.
class cStaccatoAllocatedVoice : public cLayerRecord
{
public:
    int32_t m_state = KeyStateOn;
};

// The staccato layer of the piano: zone layer 5 on every key struck while the sustain pedal is
// up. Its voices play out by themselves; a new strike cuts the key's earlier ones unless they
// were much louder.
class cPluginComponentStaccato : public cPluginComponent
{
public:
    static constexpr int kZoneLayer = 5;
    static constexpr int kSameNoteVelocityMargin = 20;
    // Records kept at most; a full list gives up its oldest record. Each kept record of a key is
    // more than 20 velocity steps louder than the next, so a handful per key is all that
    // playing can build up.
    static constexpr int kRecordLimit = 256;

    cPluginComponentStaccato();
    ~cPluginComponentStaccato() override;

    void attach(cPluginBase* owner) override;
    void detach() override { releaseAll(); }
    void noteOn(int key, int velocity) override;
    void controlChange(int controller, int value) override;
    void allNotesOff() override { releaseAll(); }

    void checkPolyphonyOnSameNote(int key, int velocity) noexcept;

    bool isSustain() const noexcept { return m_sustain; }
    int getRecordCount() const noexcept { return m_records.getCount(); }
    const cStaccatoAllocatedVoice* getRecord(int index) const noexcept { return m_records.getRecord(index); }

private:
    void releaseAll() noexcept;

    cPluginBase* m_owner = nullptr;
    bool m_sustain = false;
    cLayerRecordList<cStaccatoAllocatedVoice> m_records;
};
