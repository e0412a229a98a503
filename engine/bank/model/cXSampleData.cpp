#include "bank/model/cXSampleData.h"

#include "bank/model/cMemoryLock.h"
#include "core/runtime/cLog.h"

cXSampleData::cXSampleData() = default;

cXSampleData::~cXSampleData()
{
    clear();
}

void cXSampleData::adopt(std::unique_ptr<int16_t[]> words, uint32_t count, std::unique_ptr<uint8_t[]> lowBytes,
                         uint32_t lowByteCount)
{
    clear();
    if (!words)
        count = 0;
    m_words = std::move(words);
    m_count = count;
    if (lowBytes && lowByteCount >= count && count > 0)
        m_lowBytes = std::move(lowBytes);
    else if (lowBytes)
        cLog::getInstance().log(3, "Ignoring 24-bit sample data: %u bytes for %u samples", lowByteCount, count);
}

void cXSampleData::clear()
{
    if (m_words && m_wordsLocked)
        cMemoryLock::unlock(m_words.get(), static_cast<size_t>(m_count) * 2u);
    if (m_lowBytes && m_lowBytesLocked)
        cMemoryLock::unlock(m_lowBytes.get(), m_count);
    m_words.reset();
    m_lowBytes.reset();
    m_count = 0;
    m_wordsLocked = false;
    m_lowBytesLocked = false;
}

void cXSampleData::lock()
{
    if (m_words && !m_wordsLocked)
    {
        cMemoryLock::lock(m_words.get(), static_cast<size_t>(m_count) * 2u);
        m_wordsLocked = true;
    }
    if (m_lowBytes && !m_lowBytesLocked)
    {
        cMemoryLock::lock(m_lowBytes.get(), m_count);
        m_lowBytesLocked = true;
    }
}

void cXSampleData::unlock()
{
    if (m_words && m_wordsLocked)
    {
        cMemoryLock::unlock(m_words.get(), static_cast<size_t>(m_count) * 2u);
        m_wordsLocked = false;
    }
    if (m_lowBytes && m_lowBytesLocked)
    {
        cMemoryLock::unlock(m_lowBytes.get(), m_count);
        m_lowBytesLocked = false;
    }
}
