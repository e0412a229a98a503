/*
 * Logs a zone's key and velocity ranges at log level 1, and skips both calls when that level is
 * off.
 */
#include "bank/model/cXZone.h"

#include "core/runtime/cLog.h"

void cXZone::dump() const
{
    cLog& log = cLog::getInstance();
    if (!log.isEnabled(1))
        return;
    log.log(1, "Found Zone Note Limit: (%d,%d)", m_lowKey, m_highKey);
    log.log(1, "Found Zone Velo Limit: (%d,%d)", m_lowVelocity, m_highVelocity);
}
