#pragma once

#include <cstdint>
#include <memory>

// A bank's sample memory: the 16-bit sample words of the file and, when the file has them,
// the low bytes that extend each word to 24 bits. Voices read it without copying. The words
// live in a read-only block that banks read from the same file share (cXSampleStore); the
// block goes with the last bank that holds it.
class cXSampleData
{
public:
    // The sample memory itself, never changed once made.
    struct Block
    {
        std::unique_ptr<int16_t[]> words;
        std::unique_ptr<uint8_t[]> lowBytes;
        uint32_t count = 0;
    };

    cXSampleData();
    cXSampleData(const cXSampleData&) = delete;
    cXSampleData& operator=(const cXSampleData&) = delete;
    virtual ~cXSampleData();

    // Takes over the arrays. lowBytes may be null; it is dropped (with a log line) when it
    // does not cover every word, so a reader never indexes past its end.
    void adopt(std::unique_ptr<int16_t[]> words, uint32_t count, std::unique_ptr<uint8_t[]> lowBytes,
               uint32_t lowByteCount);
    // Reads from a block another bank holds too.
    void share(std::shared_ptr<const Block> block);
    void clear();
    void lock();
    void unlock();

    uint32_t getCount() const { return m_count; }
    const int16_t* getWords() const { return m_words; }
    const uint8_t* getLowBytes() const { return m_lowBytes; }
    const std::shared_ptr<const Block>& getBlock() const { return m_block; }
    bool isWordsLocked() const { return m_wordsLocked; }
    bool isLowBytesLocked() const { return m_lowBytesLocked; }

private:
    std::shared_ptr<const Block> m_block;
    // The block's arrays, read by every voice start without going through the block.
    uint32_t m_count = 0;
    const int16_t* m_words = nullptr;
    const uint8_t* m_lowBytes = nullptr;
    bool m_wordsLocked = false;
    bool m_lowBytesLocked = false;
};
