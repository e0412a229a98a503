/*
 * Wraps sample memory in a shared block that is never changed, and copies its count and array
 * pointers into plain fields for readers. adopt builds a new block from owned arrays, and share
 * points at a block another bank holds. Both go through clear, which unlocks pinned memory before
 * the old block is released. lock and unlock pin and unpin the words and low bytes through
 * cMemoryLock, with one flag for each, so repeated calls do nothing.
 */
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
    auto block = std::make_shared<Block>();
    // A null word array counts as empty, whatever count was passed.
    if (!words)
        count = 0;
    block->words = std::move(words);
    block->count = count;
    // Low bytes are kept only when there is at least one per word. With count 0 they are always
    // dropped.
    if (lowBytes && lowByteCount >= count && count > 0)
        block->lowBytes = std::move(lowBytes);
    else if (lowBytes)
        cLog::getInstance().log(3, "Ignoring 24-bit sample data: %u bytes for %u samples", lowByteCount, count);
    share(std::move(block));
}

void cXSampleData::share(std::shared_ptr<const Block> block)
{
    // Unlocks and releases the previous block first, so a pinned range never outlives the array it
    // covers.
    clear();
    m_block = std::move(block);
    if (!m_block)
        return;
    // A block without words reads as empty, whatever its count field holds.
    m_count = m_block->words ? m_block->count : 0;
    m_words = m_block->words.get();
    m_lowBytes = m_count > 0 ? m_block->lowBytes.get() : nullptr;
}

void cXSampleData::clear()
{
    unlock();
    m_block.reset();
    m_words = nullptr;
    m_lowBytes = nullptr;
    m_count = 0;
}

void cXSampleData::lock()
{
    if (m_words != nullptr && !m_wordsLocked)
    {
        // Two bytes per 16-bit word; the low bytes need one byte per word.
        cMemoryLock::lock(m_words, static_cast<size_t>(m_count) * 2u);
        m_wordsLocked = true;
    }
    if (m_lowBytes != nullptr && !m_lowBytesLocked)
    {
        cMemoryLock::lock(m_lowBytes, m_count);
        m_lowBytesLocked = true;
    }
}

void cXSampleData::unlock()
{
    if (m_words != nullptr && m_wordsLocked)
    {
        cMemoryLock::unlock(m_words, static_cast<size_t>(m_count) * 2u);
        m_wordsLocked = false;
    }
    if (m_lowBytes != nullptr && m_lowBytesLocked)
    {
        cMemoryLock::unlock(m_lowBytes, m_count);
        m_lowBytesLocked = false;
    }
}
