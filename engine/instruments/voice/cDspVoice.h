#pragma once

#include "core/mixer/cDspBusLine.h"
#include "core/runtime/cMcJob.h"
#include "instruments/voice/cDspVoiceWg.h"

#include <cstdint>

class cBlockBuffer;
class cDspMixerBuffer;

// Block-buffer helpers shared by voices, mixer, effects and organs.
void fillBuffer(float* destination, uint32_t count, float value) noexcept;
void addBuffer(float* destination, const float* source, uint32_t count) noexcept;

// One sample voice as a job of the "Polyphony" list: renders one block per engine block into
// the mixer lines of its bus until it has finished. Owned by its logical voice and reused for
// the next note; the list never deletes it.
class cDspVoice : public cMcJob
{
public:
    // Level below which a voice that has left its attack is silent (about -104 dB).
    static constexpr float kSilenceLevel = 6.3826e-6f;

    cDspVoice() noexcept;
    ~cDspVoice() override = default;

    int process(int threadIndex) noexcept override;
    int firstRun(int threadIndex) noexcept override;
    // A block whose filter must run in its transposed form waits for the voices gathered with
    // it: their chains run side by side (cDspVoiceWg::filterDeferred).
    int processDeferring(int threadIndex) noexcept override;
    void runDeferred(cMcJob* const* jobs, int count) noexcept override;
    int finishDeferred(int threadIndex) noexcept override;
    int getType() const noexcept override { return m_type; }
    virtual void reset() noexcept
    {
        m_finished = false;
        m_renderedSamples = 0;
    }

    void setMixer(cDspMixerBuffer* mixer) noexcept { m_mixerBuffer = mixer; }
    void setBusLine(const cDspBusLine& busLine) noexcept { m_busLine = busLine; }

    // Renders one block into the given line blocks; third may be null (two-line render).
    void render(cBlockBuffer* left, cBlockBuffer* right, cBlockBuffer* third) noexcept;

    cDspMixerBuffer* m_mixerBuffer = nullptr;
    bool m_finished = true;
    bool m_releasePending = false;
    cDspBusLine m_busLine;
    int32_t m_renderedSamples = 0;
    int32_t m_type = 0;
    cDspVoiceWg m_generator;

private:
    int run(int threadIndex) noexcept;
    // The end of a block once its samples are in the lines: finished, or 0 to go on.
    void checkEnded() noexcept;
    int afterBlock() noexcept;
};
