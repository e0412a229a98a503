#pragma once

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "effects/insert/cEfxBlock.h"

// One insert-effect slot holding one effect type at a chosen sample rate, played block by block
// with a generated stereo input; the wet mix (switch on, full output level) is collected.
class EfxSlotRig
{
public:
    using Prms = std::vector<std::pair<int, int>>;
    // Sample at frame n of channel c (0 left, 1 right).
    using Source = std::function<float(long n, int c)>;

    // The type's defaults go first (as a bank or the host sends them), then the given values;
    // withDefaults false sends only the given values.
    EfxSlotRig(int type, float sampleRate, const Prms& prms = {}, bool withDefaults = true);
    ~EfxSlotRig();

    EfxSlotRig(const EfxSlotRig&) = delete;
    EfxSlotRig& operator=(const EfxSlotRig&) = delete;

    // Renders frames (rounded up to whole blocks) and appends them to left and right.
    void render(const Source& source, long frames);
    // Renders without keeping the output (settling time).
    void skip(const Source& source, long frames);
    void setPrm(int id, int value) noexcept { m_slot->setPrm(id, value); }

    cEfxBlock& slot() noexcept { return *m_slot; }
    float rate() const noexcept { return m_rate; }
    long position() const noexcept { return m_position; }

    std::vector<float> left;
    std::vector<float> right;

    static float silence(long, int) { return 0.0f; }
    static float one(long, int) { return 1.0f; }
    // A unit sine of the given frequency on both channels.
    static Source tone(double hz, double sampleRate);

private:
    void renderBlock(const Source& source, bool keep);

    float m_rate;
    float m_savedRate;
    std::unique_ptr<cEfxBlock> m_slot;
    long m_position = 0;
};
