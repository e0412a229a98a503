/*
 * Adds random key clicks to organ notes. A press click plays at note-on, and each note-on records
 * a key. When the held-key rules finish that record, a fresh random draw decides the release
 * click. The note-off and pedal handling come from the held-key base.
 */
#include "instruments/layers/cPluginComponentOrganClick.h"

#include "core/runtime/cLog.h"
#include "instruments/model/cPluginBase.h"
#include "instruments/layers/cPluginLayerVoices.h"
#include "instruments/layers/cPluginZonePlayer.h"

namespace
{
// Each table is indexed by a random number modulo its length; an entry of 0 means no click.
constexpr int32_t kPressClicks[cPluginComponentOrganClick::kPressClickCount] = {
    0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
    0,   0,   0,   0,   0,   0,   0,   0,   0,   20,  20,  20,  20,  40,  40,  40,  40,
    60,  60,  60,  60,  100, 100, 100, 100, 127, 127, 127, 127, 127, 127, 127,
};
constexpr int32_t kReleaseClicks[cPluginComponentOrganClick::kReleaseClickCount] = {
    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
    0,  20, 20, 20, 20, 20, 20, 40, 40, 40,  40,  40,  40,  100, 100, 100, 100, 100, 127, 127, 127, 127, 127, 127, 127,
};
}

cPluginComponentOrganClick::cPluginComponentOrganClick()
{
    // Called here because createRecord, which the spares are made from, yields cAllocatedOrganKey.
    prepareRecords();
}

int cPluginComponentOrganClick::pressClickVelocity(int random) noexcept
{
    // The unsigned cast gives any int, negative ones included, an index in range; 100 picks index
    // 100 % 49 = 2.
    return kPressClicks[static_cast<uint32_t>(random) % kPressClickCount];
}

int cPluginComponentOrganClick::releaseClickVelocity(int random) noexcept
{
    return kReleaseClicks[static_cast<uint32_t>(random) % kReleaseClickCount];
}

void cPluginComponentOrganClick::noteOn(int key, int velocity)
{
    cPluginBase* owner = getOwner();
    if (owner == nullptr || owner->getProgram() == nullptr)
        return;
    const int click = pressClickVelocity(owner->nextRandom());
    // The record is still made when this click is 0, so the release click can come later on its
    // own draw.
    if (click > 0)
        cPluginLayerVoices::playForKey(owner, key, click, kPressLayer, cPluginZonePlayer::kDisableSustain);
    // Organ-click records never report sounding, so at the limit makeRoom removes the oldest
    // record, and its release click never plays.
    makeRoom();
    auto* record = static_cast<cAllocatedOrganKey*>(acquireRecord());
    record->m_key = key;
    record->m_velocity = velocity;
    record->m_state = KeyStateOn;
    appendRecord(record);
}

void cPluginComponentOrganClick::finishRecord(cHeldKeyRecord& record, int) noexcept
{
    cPluginBase* owner = getOwner();
    if (owner == nullptr || owner->getProgram() == nullptr)
        return;
    // A new draw, independent of the press click; the note-off velocity is not used.
    const int click = releaseClickVelocity(owner->nextRandom());
    if (click <= 0)
        return;
    cPluginLayerVoices::playForKey(owner, record.m_key, click, kReleaseLayer, cPluginZonePlayer::kDisableSustain);
    cLog::getInstance().log(1, "Plugin Component Organ ClickOff on: %d(%d)", record.m_key, click);
}
