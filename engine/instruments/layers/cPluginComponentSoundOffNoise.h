#pragma once

#include <cstdint>
#include <vector>

#include "instruments/layers/cPluginComponentHeldVoices.h"
#include "instruments/layers/cPluginLayerVoices.h"

// A key whose sound-off noise is still to come: key, note-on velocity, state and the voices the
// key layers started for the strike, to tell how far the note had spoken when it stops.
class cAllocatedKey : public cHeldKeyRecord
{
public:
    static constexpr int kNoteVoices = cPluginLayerVoices::kCapacity;

    void clear() noexcept override
    {
        m_velocity = 0;
        m_noteVoiceCount = 0;
    }

    int32_t m_velocity = 0;
    int32_t m_noteVoiceCount = 0;
    cPluginVoiceRef m_noteVoices[kNoteVoices];
};

// The noise a pipe or reed makes when its sound stops: zone layer 11, played with the note-on
// velocity when the key's sound ends (at note-off, or when a pedal lets it go), as much softer
// as the note was short of its full sound then (a reed let go before it spoke lets out little
// air), so it never outsounds a short or soft note.
class cPluginComponentSoundOffNoise : public cPluginComponentHeldVoices
{
public:
    static constexpr int kZoneLayer = 11;

    cPluginComponentSoundOffNoise();
    ~cPluginComponentSoundOffNoise() override = default;

    void detach() override { dropAll(); }
    void noteOn(int key, int velocity) override;
    void allNotesOff() override { dropAll(); }

    // The share, 0..1, of its full level the note on those voices has reached by now: their
    // envelopes' attack and their samples' rise up to the loop, the voices still the note's own
    // summed. 1 when none is.
    static float spokenShare(const cPluginVoiceRef* voices, int count) noexcept;
    // The share, 0..1, of its loudest the note on those voices has reached by now: their
    // envelopes' attack and the loudest of their samples read so far against the loudest they
    // hold (up to the loop's end, or the end of one without a loop: a struck string's is mostly
    // at its start), the voices still the note's own summed. 1 when none is.
    static float reachedShare(const cPluginVoiceRef* voices, int count) noexcept;
    // The newest strike's voices of the key in the owner's held-key layers other than `self`,
    // at most `room` of them into `voices`; returns how many.
    static int takeNoteVoices(const cPluginBase* owner, const cPluginComponent* self, int key, cPluginVoiceRef* voices,
                              int room) noexcept;

protected:
    cHeldKeyRecord* createRecord() override { return new cAllocatedKey(); }
    void finishRecord(cHeldKeyRecord& record, int velocity) noexcept override;

private:
    std::vector<cPluginVoiceRef> m_started;
};
