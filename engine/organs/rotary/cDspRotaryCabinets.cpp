/*
 * Holds both speaker models and points m_current at the one for the chosen kind. build must run
 * first; after that, select only moves the pointer and allocates nothing.
 */
#include "organs/rotary/cDspRotaryCabinets.h"

#include "organs/rotary/cDspRotarySpeaker3.h"
#include "organs/rotary/cDspRotarySpeaker4.h"

cDspRotaryCabinets::cDspRotaryCabinets() = default;
cDspRotaryCabinets::~cDspRotaryCabinets() = default;

void cDspRotaryCabinets::build(float rate)
{
    m_model3 = std::make_unique<cDspRotarySpeaker3>(rate);
    m_model4 = std::make_unique<cDspRotarySpeaker4>(rate);
    m_current = m_kind == 1 ? static_cast<cDspRotarySpeakerBase*>(m_model4.get()) : m_model3.get();
}

bool cDspRotaryCabinets::select(int kind) noexcept
{
    if ((kind != 0 && kind != 1) || kind == m_kind)
        return false;
    m_kind = kind;
    m_current = kind == 1 ? static_cast<cDspRotarySpeakerBase*>(m_model4.get()) : m_model3.get();
    return true;
}
