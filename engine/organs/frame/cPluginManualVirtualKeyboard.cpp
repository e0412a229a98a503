/*
 * Keeps a manual's sounding keys in an ordered table, one entry per key, whose state says what
 * keeps the key sounding, and folds the sustain and sostenuto pedals into that state. MIDI key and
 * controller messages enter through keyOn, keyOff and controlChange. The table and the per-key
 * sostenuto marks change first. The delegate then hears onVirtualKeyOn only when a key enters the
 * table and onVirtualKeyOff only when it leaves it. Without a delegate the table still changes and
 * nobody is told. attachDelegate should come first, since it empties the table and reads the
 * pedals from the delegate's controllers.
 */
#include "organs/frame/cPluginManualVirtualKeyboard.h"

#include <cstring>

#include "core/runtime/cLog.h"
#include "organs/frame/cPluginManualVirtualKeyboardDelegate.h"

namespace
{
// Formats and writes at level 1 only when that level is enabled; every message here takes two
// integers, and unused ones are passed as 0.
void info(const char* format, int a, int b)
{
    cLog& log = cLog::getInstance();
    if (log.isEnabled(1))
        log.log(1, format, a, b);
}
}

void cPluginManualVirtualKeyboard::attachDelegate(cPluginManualVirtualKeyboardDelegate* delegate)
{
    // Pedals and marks start up, and setting m_count to 0 drops every key without sending an off
    // to either the old or the new delegate.
    m_sustain = false;
    m_sostenuto = false;
    std::memset(m_sostenutoMarks, 0, sizeof(m_sostenutoMarks));
    m_delegate = delegate;
    m_count = 0;
    if (delegate == nullptr)
        return;
    // A null controller array leaves both pedals up; otherwise values of 64 and above count as
    // down, matching controlChange, e.g. controller 64 at 64 means sustain down and at 63 means
    // up.
    if (const uint8_t* controls = delegate->getControlValues())
    {
        m_sustain = controls[64] > 63;
        m_sostenuto = controls[66] > 63;
    }
}

void cPluginManualVirtualKeyboard::detachDelegate(cPluginManualVirtualKeyboardDelegate* delegate)
{
    // Only the attached delegate can detach; a pointer to any other delegate leaves the current
    // one in place.
    if (m_delegate == delegate)
        m_delegate = nullptr;
}

int cPluginManualVirtualKeyboard::find(int key) const noexcept
{
    // Linear search over the first m_count entries, giving -1 when the key is not kept.
    for (int i = 0; i < m_count; ++i)
        if (m_keys[i].m_key == key)
            return i;
    return -1;
}

int cPluginManualVirtualKeyboard::getKeyState(int key) const noexcept
{
    const int i = find(key);
    return i < 0 ? 0 : m_keys[i].m_state;
}

void cPluginManualVirtualKeyboard::removeAt(int index) noexcept
{
    // Shifts the later entries down one place, so the entry at index is overwritten and the table
    // stays in strike order.
    for (int i = index + 1; i < m_count; ++i)
    {
        m_keys[i - 1].m_key = m_keys[i].m_key;
        m_keys[i - 1].m_state = m_keys[i].m_state;
    }
    --m_count;
}

void cPluginManualVirtualKeyboard::virtualKeyOn(int key, int velocity)
{
    info("manual keyboard VIRTUAL key on: %d, %d", key, velocity);
    if (m_delegate != nullptr)
        m_delegate->onVirtualKeyOn(key, velocity);
}

void cPluginManualVirtualKeyboard::virtualKeyOff(int key, int velocity)
{
    info("manual keyboard VIRTUAL key off: %d, %d", key, velocity);
    if (m_delegate != nullptr)
        m_delegate->onVirtualKeyOff(key, velocity);
}

void cPluginManualVirtualKeyboard::keyOn(int key, int velocity)
{
    info("manual keyboard MIDI key on: %d, %d", key, velocity);
    if (key < 0 || key >= kKeyCount)
        return;
    const int i = find(key);
    // A key already in the table, for example one held by a pedal and struck again, returns to kOn
    // without a second onVirtualKeyOn, and its sostenuto mark stays.
    if (i >= 0)
    {
        m_keys[i].m_state = cPluginManualVirtualKey::kOn;
        return;
    }
    // A key occurs once, so the table of 128 never overflows.
    m_keys[m_count].m_key = key;
    m_keys[m_count].m_state = cPluginManualVirtualKey::kOn;
    ++m_count;
    // The delegate is told after the entry exists, so a callback that reads getKeyState sees kOn.
    virtualKeyOn(key, velocity);
}

void cPluginManualVirtualKeyboard::keyOff(int key, int velocity)
{
    info("manual keyboard MIDI key off: %d, %d", key, velocity);
    const int i = find(key);
    // Only a key that is physically down ends here; an unknown key or one already held by a pedal
    // ignores the repeated key-off.
    if (i < 0 || m_keys[i].m_state != cPluginManualVirtualKey::kOn)
        return;
    const bool isMarked = marked(key);
    // A marked key under both pedals becomes kSostenutoSustained, so lifting either pedal alone
    // leaves it held by the other.
    if (m_sustain)
    {
        m_keys[i].m_state = isMarked ? cPluginManualVirtualKey::kSostenutoSustained : cPluginManualVirtualKey::kSustained;
        info(isMarked ? "cPluginManualVirtualKeyboard KeyStateSostenutoSustained: %d(%d)"
                      : "cPluginManualVirtualKeyboard KeyStateSustained: %d(%d)",
             key, velocity);
    }
    else if (isMarked)
    {
        m_keys[i].m_state = cPluginManualVirtualKey::kSostenuto;
        info("cPluginManualVirtualKeyboard KeyStateSostenuto: %d(%d)", key, velocity);
    }
    else
    {
        // Neither pedal holds the key, so its entry leaves the table before the delegate hears the
        // off.
        removeAt(i);
        virtualKeyOff(key, velocity);
        info("cPluginManualVirtualKeyboard KeyStateOff: %d(%d)", key, velocity);
    }
}

void cPluginManualVirtualKeyboard::releasePedalHold(int key)
{
    if (key < 0 || key >= kKeyCount)
        return;
    // A later strike is caught by the sostenuto only if its own keyboard's pedal catches it.
    m_sostenutoMarks[key] = 0;
    const int i = find(key);
    // A key that is still down stays in the table as kOn, now unmarked, so a later key-off with
    // only the sostenuto down ends it.
    if (i < 0 || m_keys[i].m_state == cPluginManualVirtualKey::kOn)
        return;
    removeAt(i);
    virtualKeyOff(key, 64);
    info("cPluginManualVirtualKeyboard KeyStateOff: %d(%d)", key, 64);
}

void cPluginManualVirtualKeyboard::holdBySostenuto(int key)
{
    const int i = find(key);
    // The pedal must be down, and the key kept, down and not yet marked; otherwise nothing
    // changes.
    if (!m_sostenuto || i < 0 || m_keys[i].m_state != cPluginManualVirtualKey::kOn || marked(key))
        return;
    m_sostenutoMarks[key] = 1;
    info("cPluginManualVirtualKeyboard Sostenuto ON: %d", key, 0);
}

void cPluginManualVirtualKeyboard::controlChange(int controller, int value)
{
    info("manual keyboard control change: %d, %d", controller, value);
    switch (controller)
    {
    case 64:
        // Values 64..127 mean pedal down, 0..63 mean up.
        setSustain(value >= 64);
        break;
    case 66:
        setSostenuto(value >= 64);
        break;
    case 121:
        // Reset All Controllers lets both pedals up, as controllers 64 and 66 at 0 would.
        if (value == 0)
        {
            setSustain(false);
            setSostenuto(false);
        }
        break;
    case 120:
        // Every kept key ends at once, whatever holds it; the pedal flags stay as they are.
        allKeysOff();
        break;
    default:
        // All Notes Off and the mode messages that imply it let every key up as its key-off
        // would, so the pedals hold what they held.
        if (controller >= 123 && controller <= 127)
            releaseKeys();
        break;
    }
}

void cPluginManualVirtualKeyboard::setSustain(bool down)
{
    // Repeated values are ignored, so pedal messages that stay on the same side of the threshold
    // do nothing.
    if (down == m_sustain)
        return;
    m_sustain = down;
    // Pressing the sustain changes no key; only keys released afterwards become sustained.
    if (!down)
        endPedalHold(cPluginManualVirtualKey::kSustained, cPluginManualVirtualKey::kSostenuto,
                     "cPluginManualVirtualKeyboard KeyStateSostenuto: %d(%d)");
}

void cPluginManualVirtualKeyboard::setSostenuto(bool down)
{
    if (down == m_sostenuto)
        return;
    m_sostenuto = down;
    if (down)
    {
        // Pressing the sostenuto marks only the keys down now (kOn); keys held by the sustain
        // alone are not caught.
        for (int i = 0; i < m_count; ++i)
            if (m_keys[i].m_state == cPluginManualVirtualKey::kOn)
            {
                m_sostenutoMarks[m_keys[i].m_key] = 1;
                info("cPluginManualVirtualKeyboard Sostenuto ON: %d", m_keys[i].m_key, 0);
            }
        return;
    }
    // Ends the keys the sostenuto alone held and turns kSostenutoSustained into kSustained; after
    // that walk every mark is cleared, so caught keys that are still down become ordinary again.
    endPedalHold(cPluginManualVirtualKey::kSostenuto, cPluginManualVirtualKey::kSustained,
                 "cPluginManualVirtualKeyboard KeyStateSustained: %d(%d)");
    std::memset(m_sostenutoMarks, 0, sizeof(m_sostenutoMarks));
}

void cPluginManualVirtualKeyboard::endPedalHold(int released, int remaining, const char* remainingLog)
{
    // One walk in order: keys the pedal alone held end; keys both pedals held keep the other.
    for (int i = 0; i < m_count;)
    {
        cPluginManualVirtualKey& k = m_keys[i];
        if (k.m_state == released)
        {
            const int key = k.m_key;
            removeAt(i);
            virtualKeyOff(key, 64);
            info("cPluginManualVirtualKeyboard KeyStateOff: %d(%d)", key, 64);
            // The next entry has moved into index i, so i must not advance. For example, with [60
            // kSustained, 64 kSostenutoSustained, 67 kOn] and the sustain lifted, 60 ends, 64 (now
            // at index 0) becomes kSostenuto and 67 is untouched.
            continue;
        }
        if (k.m_state == cPluginManualVirtualKey::kSostenutoSustained)
        {
            k.m_state = remaining;
            info(remainingLog, k.m_key, 64);
        }
        ++i;
    }
}

void cPluginManualVirtualKeyboard::allKeysOff()
{
    // Taken off the table first, so a delegate that calls back finds a consistent keeper.
    int keys[kKeyCount];
    const int count = m_count;
    for (int i = 0; i < count; ++i)
        keys[i] = m_keys[i].m_key;
    // Marks are cleared too; the delegate then hears the offs in strike order.
    m_count = 0;
    std::memset(m_sostenutoMarks, 0, sizeof(m_sostenutoMarks));
    for (int i = 0; i < count; ++i)
        virtualKeyOff(keys[i], 64);
}

void cPluginManualVirtualKeyboard::releaseKeys()
{
    for (int i = 0; i < m_count;)
    {
        const int count = m_count;
        // keyOff may remove the entry or only change its state; entries held by a pedal are
        // skipped.
        if (m_keys[i].m_state == cPluginManualVirtualKey::kOn)
            keyOff(m_keys[i].m_key, 64);
        // A key that ended left the table; the next one moved into its place.
        if (m_count == count)
            ++i;
    }
}

void cPluginManualVirtualKeyboard::chokeKey(int key)
{
    // Unlike keyOff, this ends a key in any state, and the delegate hears the off after the
    // removal.
    const int i = find(key);
    if (i < 0)
        return;
    removeAt(i);
    virtualKeyOff(key, 64);
    info("cPluginManualVirtualKeyboard KeyStateOff: %d(%d)", key, 64);
}
