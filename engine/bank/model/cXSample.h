#pragma once

#include <cstdint>
#include <string>

class cXSampleData;

// One sample of a bank. Start indexes the bank's sample memory; end and the loop points are
// relative to start, so a voice plays words [start, start + end).
class cXSample
{
public:
    cXSample();
    virtual ~cXSample();

    const std::string& getName() const { return m_name; }
    void setName(const std::string& name) { m_name = name; }

    int32_t getStart() const { return m_start; }
    int32_t getEnd() const { return m_end; }
    int32_t getLoopStart() const { return m_loopStart; }
    int32_t getLoopEnd() const { return m_loopEnd; }
    int32_t getSampleRate() const { return m_sampleRate; }
    uint8_t getRootKey() const { return m_rootKey; }
    int8_t getFineCorrection() const { return m_fineCorrection; }
    uint16_t getLink() const { return m_link; }
    uint16_t getType() const { return m_type; }
    const cXSampleData* getData() const { return m_data; }

    void setStart(int32_t start) { m_start = start; }
    void setEnd(int32_t end) { m_end = end; }
    void setLoopStart(int32_t loopStart) { m_loopStart = loopStart; }
    void setLoopEnd(int32_t loopEnd) { m_loopEnd = loopEnd; }
    void setSampleRate(int32_t rate) { m_sampleRate = rate; }
    void setRootKey(uint8_t key) { m_rootKey = key; }
    void setFineCorrection(int8_t cents) { m_fineCorrection = cents; }
    void setLink(uint16_t link) { m_link = link; }
    void setType(uint16_t type) { m_type = type; }
    void setData(const cXSampleData* data) { m_data = data; }

    // True when the sample has words to play and all of them lie inside its sample memory.
    bool isPlayable() const;

    void dump() const;

private:
    std::string m_name;
    int32_t m_start = 0;
    int32_t m_end = 0;
    int32_t m_loopStart = 0;
    int32_t m_loopEnd = 0;
    int32_t m_sampleRate = 0;
    uint8_t m_rootKey = 0;
    int8_t m_fineCorrection = 0;
    uint16_t m_link = 0;
    uint16_t m_type = 0;
    const cXSampleData* m_data = nullptr;
};
