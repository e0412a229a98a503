/*
 * Puts the four sections into slots 0 to 3, so idle holds 0 and a trigger runs the attack, then
 * the decay, then the held 0.
 */
#include "organs/tonewheel/cDspPercussionEnvelope.h"

cDspPercussionEnvelope::cDspPercussionEnvelope() noexcept
    : m_idle(this, 0.0f)
    , m_attack(this, kAttackTime, 1.0f, 60.0f)
    , m_decay(this, kSlowDecay, 0.0f, 100.0f)
    , m_end(this, 0.0f)
{
    m_sectionCount = 4;
    m_sections[0] = &m_idle;
    m_sections[1] = &m_attack;
    m_sections[2] = &m_decay;
    m_sections[3] = &m_end;
}
