/*
 * Plays the staccato zone layer for note-ons struck with the sustain pedal up, keeping one record
 * per strike in a bounded list. attach reads the pedal, controlChange tracks it, and noteOn cuts
 * the key's earlier strikes before it starts the new record; releaseAll sends note-off to every
 * kept voice.
 */
#include "instruments/layers/cPluginComponentStaccato.h"

#include "core/runtime/cLog.h"
#include "instruments/model/cPluginBase.h"
#include "instruments/layers/cPluginLayerVoices.h"

namespace
{
constexpr int kReleaseVelocity = 64;
constexpr int kSustainController = 64;
// Controller values 64 to 127 count as pedal down, and 0 to 63 as up.
constexpr int kPedalDownAbove = 63;
}

// One record beyond the limit: a new strike fills it before the oldest one is given up.
cPluginComponentStaccato::cPluginComponentStaccato() : m_records(kRecordLimit + 1, kRecordLimit + 1) {}

cPluginComponentStaccato::~cPluginComponentStaccato() = default;

void cPluginComponentStaccato::attach(cPluginBase* owner)
{
    m_owner = owner;
    m_records.removeAll();
    // Reads the pedal's present state, so a pedal that is already down when the layer attaches
    // still blocks strikes.
    m_sustain = owner != nullptr && owner->getController(kSustainController) > kPedalDownAbove;
}

void cPluginComponentStaccato::releaseAll() noexcept
{
    m_records.releaseAll(kReleaseVelocity);
}

void cPluginComponentStaccato::controlChange(int controller, int value)
{
    // Only the flag changes: pressing the pedal stops new strikes but leaves playing voices to
    // ring out.
    if (controller == kSustainController)
        m_sustain = value > kPedalDownAbove;
}

void cPluginComponentStaccato::checkPolyphonyOnSameNote(int key, int velocity) noexcept
{
    m_records.takeOffRestruck(key, velocity, kSameNoteVelocityMargin, [this](size_t index) {
        const cStaccatoAllocatedVoice* record = m_records[index];
        cLog::getInstance().log(1, "Plugin Component Staccato Voice OFF (checkPolyphonyOnSameNote): %d(%d)",
                                record->m_key, record->m_velocity);
        m_records.releaseAt(index, kReleaseVelocity);
    });
}

void cPluginComponentStaccato::noteOn(int key, int velocity)
{
    // The pipe passes only keys 0..127 to a note-on.
    if (key < 0 || key > 127)
        return;
    if (m_sustain)
        return;
    // Runs before the owner check and before the new record exists, so only earlier strikes of the
    // key are compared.
    checkPolyphonyOnSameNote(key, velocity);
    if (m_owner == nullptr || m_owner->getProgram() == nullptr)
        return;
    cStaccatoAllocatedVoice* record = m_records.startRecord(
        m_owner, key, velocity, kZoneLayer, cPluginLayerVoices::kDisableSustain, kRecordLimit, kReleaseVelocity);
    if (record == nullptr)
        return;
    record->m_state = KeyStateOn;
    cLog::getInstance().log(1, "Plugin Component Staccato Voice ON: %d(%d)", key, velocity);
}
