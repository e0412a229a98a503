/*
 * Empties a voice zone's ranges and lists so it can be reused, and logs the zone, its two lists
 * and its sample at log level 1.
 */
#include "bank/model/cXVoiceZone.h"

#include "bank/model/cXSample.h"
#include "core/runtime/cLog.h"

cXVoiceZone::cXVoiceZone() = default;

cXVoiceZone::~cXVoiceZone() = default;

void cXVoiceZone::clear()
{
    resetRanges();
    cXGeneratorList::clear();
    cXModulatorList::clear();
}

void cXVoiceZone::dump() const
{
    cLog& log = cLog::getInstance();
    if (!log.isEnabled(1))
        return;
    log.log(1, "*** New Voice Zone Found ***");
    cXZone::dump();
    cXGeneratorList::dump();
    cXModulatorList::dump();
    // The sample is unset on a fresh zone, so it is logged only when present.
    if (m_sample != nullptr)
        m_sample->dump();
}
