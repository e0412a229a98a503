#pragma once

#include <cstdint>
#include <memory>

// A bank's sample memory: the 16-bit sample words of the file and, when the file has them,
// the low bytes that extend each word to 24 bits. Voices read it without copying.
class cXSampleData
{
public:
    cXSampleData();
    cXSampleData(const cXSampleData&) = delete;
    cXSampleData& operator=(const cXSampleData&) = delete;
    virtual ~cXSampleData();

    // Takes over the arrays. lowBytes may be null; it is dropped (with a log line) when it
    // does not cover every word, so a reader never indexes past its end.
    void adopt(std::unique_ptr<int16_t[]> words, uint32_t count, std::unique_ptr<uint8_t[]> lowBytes,
               uint32_t lowByteCount);
    void clear();
    void lock();
    void unlock();

    uint32_t getCount() const { return m_count; }
    const int16_t* getWords() const { return m_words.get(); }
    const uint8_t* getLowBytes() const { return m_lowBytes.get(); }
    bool isWordsLocked() const { return m_wordsLocked; }
    bool isLowBytesLocked() const { return m_lowBytesLocked; }

private:
    uint32_t m_count = 0;
    std::unique_ptr<int16_t[]> m_words;
    std::unique_ptr<uint8_t[]> m_lowBytes;
    bool m_wordsLocked = false;
    bool m_lowBytesLocked = false;
};
