#pragma once

#include <cstdint>
#include <string>

#include "core/mixer/cDspBusLine.h"
#include "core/runtime/cMcJob.h"

class cBlockBuffer;
class cDspMixerBuffer;
class cDspMixerLine;

// An effect module: the job that carries one instrument's voices (or the reverb send) from the
// mixer lines they write, through the instrument's effect chain, onto the engine's output lines.
// The base wires, mixes and fetches the lines and decides when a released module may finish;
// subclasses render.
class cDspEffect : public cMcJob
{
public:
    static constexpr int kBufferTableSize = 32;
    static constexpr float kMaxTailTime = 120.0f;

    enum State
    {
        kStateRunning = 0,
        kStateStopping = 1,
        kStateTail = 2,
        kStateFinished = 3,
    };

    struct Prm
    {
        int id;
        int value;
    };

    cDspEffect();
    ~cDspEffect() override;

    int process(int threadIndex) noexcept override;
    int firstRun(int threadIndex) noexcept override;

    // Reads the filled input buffers (entries may be null) and adds into the output buffers.
    virtual void render(cBlockBuffer** inputs, cBlockBuffer** outputs) noexcept = 0;
    // Clears filters, ramps and lines before the first block.
    virtual void reset() noexcept = 0;
    // Forgets what the module still rings of what it was given (delay lines, reverb tanks),
    // leaving its settings and gains where they are: from its next block only new input sounds.
    virtual void clearTail() noexcept {}
    // Takes the module's own lines from the allocator and sets its voice and input lines.
    virtual void connectLines() noexcept = 0;
    // connectLines, keeping nothing when the mixer had too few lines left: the module then
    // renders nothing, and a line it held could only starve the next module.
    void connectAllLinesOrNone() noexcept;
    virtual void setEffectPrm(int id, int value) noexcept = 0;
    // Running becomes stopping; returns the state before the call.
    virtual int stop() noexcept;
    virtual void setFinished() noexcept;
    virtual bool isFinished() const noexcept;
    virtual std::string getName() const;
    // Seconds the module keeps sounding once its inputs fell silent.
    virtual float getTailTime() const noexcept;
    // Whether the module's last block skipped its processing: its input silent and its tail
    // died out. Such a module costs next to nothing until input comes back.
    virtual bool isResting() const noexcept { return false; }
    // Whether the module's last block still sounded what the voices it carries left behind (an
    // organ's amplifier and cabinet ringing out).
    virtual bool isRinging() const noexcept { return false; }
    // Gives its mixer lines back to the allocator (the destructor then gives nothing).
    void onRemoved() noexcept override;

    void setMixerBuffer(cDspMixerBuffer* mixerBuffer) noexcept { m_mixerBuffer = mixerBuffer; }
    void setMixerLine(cDspMixerLine* mixerLine) noexcept { m_mixerLine = mixerLine; }
    void setOutputLine(const cDspBusLine& line) noexcept { m_outputLine = line; }
    void setInputLine(const cDspBusLine& line) noexcept { m_inputLine = line; }
    void setAuxLine(const cDspBusLine& line) noexcept { m_auxLine = line; }
    // Index 0 or 1; any other index is ignored.
    void setVoiceLine(const cDspBusLine& line, int index) noexcept;
    void setVoiceLines(const cDspBusLine& line) noexcept;
    // Voice line 0 or 1; any other index gives a bus line that names no mixer line.
    const cDspBusLine& getVoiceLine(int index) const noexcept;
    void setName(const std::string& name) { m_name = name; }
    void setEffectPrms(const Prm* prms, int count) noexcept;

    const cDspBusLine& getOutputLine() const noexcept { return m_outputLine; }
    const cDspBusLine& getInputLine() const noexcept { return m_inputLine; }
    const cDspBusLine& getAuxLine() const noexcept { return m_auxLine; }
    int getState() const noexcept { return m_state; }
    // A block the engine skipped because nothing could sound: counted as the silent block it
    // would have rendered, so a later release still knows how long its input has been quiet.
    void countSkippedBlock() noexcept
    {
        if (m_silentCount < UINT32_MAX)
            ++m_silentCount;
        onSkippedBlock();
    }

    // Set by the creator of a module that several instruments share: its owner then neither
    // stops nor deletes it.
    bool m_shared = false;

protected:
    // Gives back every line the module took and forgets them; a module with lines of its own
    // beyond the pair gives those back too.
    virtual void giveBackLines() noexcept;

    // A resting module whose parts keep moving in silence (rotors, sweeps) steps them by the
    // skipped block here, as its own render does at rest.
    virtual void onSkippedBlock() noexcept {}

    // For modules that mix their voices on a stereo pair of lines of their own: takes the pair
    // once (connecting twice takes no second pair) and makes it both voice lines and the input
    // line. The base destructor gives the pair back.
    void connectOwnLinePair() noexcept;
    // Clears the filled flags of the own pair, as far as it was taken.
    void clearOwnLinePair() noexcept;

    int m_state = kStateRunning;
    std::string m_name;
    float m_sampleRate;
    cDspMixerBuffer* m_mixerBuffer = nullptr;
    cDspMixerLine* m_mixerLine = nullptr;
    cDspBusLine m_outputLine;
    cDspBusLine m_inputLine;
    cDspBusLine m_auxLine;
    cBlockBuffer* m_inputBuffers[kBufferTableSize] = {};
    cBlockBuffer* m_outputBuffers[kBufferTableSize] = {};
    uint32_t m_tailCountdown = 0;
    uint32_t m_silentCount = 0;
    bool m_finished = false;
    cDspBusLine m_voiceLine0;
    cDspBusLine m_voiceLine1;

private:
    int m_ownLineLeft = -1;
    int m_ownLineRight = -1;

    bool isWired() const noexcept;
    void startTail() noexcept;
    void stepTail() noexcept;
};
