/*
 * Checks whether a sample's word range fits inside its sample memory, and logs its header fields
 * at log level 1.
 */
#include "bank/model/cXSample.h"

#include "bank/model/cXSampleData.h"
#include "core/runtime/cLog.h"

cXSample::cXSample() = default;

cXSample::~cXSample() = default;

bool cXSample::isPlayable() const
{
    if (m_data == nullptr || m_data->getWords() == nullptr || m_start < 0 || m_end <= 0)
        return false;
    // Adds in 64 bits so a large start plus end cannot wrap. Start 100 and end 50 pass with 150
    // words and fail with 149.
    return static_cast<int64_t>(m_start) + m_end <= static_cast<int64_t>(m_data->getCount());
}

void cXSample::dump() const
{
    cLog& log = cLog::getInstance();
    // Skips all seven log calls when level 1 is off.
    if (!log.isEnabled(1))
        return;
    log.log(1, "Found Sample \"%s\"", m_name.c_str());
    log.log(1, "Sample Start: %d", m_start);
    log.log(1, "Sample End:   %d", m_end);
    log.log(1, "Sample LoopStart: %d", m_loopStart);
    log.log(1, "Sample LoopEnd:   %d", m_loopEnd);
    log.log(1, "Sample Rate:  %d", m_sampleRate);
    log.log(1, "Sample Key:   %u", static_cast<unsigned>(m_rootKey));
    log.log(1, "Sample Fine:  %d", static_cast<int>(m_fineCorrection));
}
