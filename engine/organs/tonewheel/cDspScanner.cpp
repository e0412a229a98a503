/*
 * An LFO value y sets the delay read point of a tap to base + depth·y. There are two taps, A and
 * B, and m_tapState says which one is heard: 0 reads A, 1 reads B, 2 fades from A to B and 3 fades
 * from B to A. Setters only store values and raise m_changed. A steady state then loads the silent
 * tap with the new values and starts the crossfade toward it. The delayed signal runs through the
 * swept low-pass, is mixed with the dry input through the wet and dry fades, and passes the
 * high-shelf tone filter last.
 */
#include "organs/tonewheel/cDspScanner.h"

#include <initializer_list>

#include "core/runtime/EngineConfig.h"

namespace
{
struct TypeRow
{
    float depth;
    float wet;
    float dry;
    float shelfDb;
};
// One row per type, 0..5, each giving depth in seconds, wet gain, dry gain and shelf dB. Row 6 is
// the fallback: no depth, wet 1, dry 0 and a 0 dB shelf.
constexpr TypeRow kTypes[7] = {
    { 0.00029f, 1.2421f, 0.062105f, 1.0f }, { 0.00029f, 0.413292f, 0.919908f, 4.0f },
    { 0.00057f, 1.2421f, 0.062105f, 1.0f }, { 0.00057f, 0.413292f, 0.919908f, 3.0f },
    { 0.00081f, 1.2421f, 0.12421f, 1.0f },  { 0.00081f, 0.39996f, 0.93324f, 3.0f },
    { 0.0f, 1.0f, 0.0f, 0.0f },
};
constexpr int kSmoothSine = 7;
}

cDspScanner::cDspScanner()
{
    m_lfo.setType(kSmoothSine);
    m_lfo.setUnipolar(1);
    // Uses the wet fade's default rate so every part is configured before the first sample.
    setSampleRate(m_wet.getSampleRate());
}

void cDspScanner::setSampleRate(float rate)
{
    for (cDspBase* part : { static_cast<cDspBase*>(&m_wet), static_cast<cDspBase*>(&m_dry),
                            static_cast<cDspBase*>(&m_crossfade), static_cast<cDspBase*>(&m_delay),
                            static_cast<cDspBase*>(&m_lfo), static_cast<cDspBase*>(&m_sweep),
                            static_cast<cDspBase*>(&m_tone) })
        part->setSampleRate(rate);
    m_wet.setTime(0.052f);
    m_dry.setTime(0.052f);
    m_crossfade.setTime(0.2f);
    m_crossfade.setTarget(0.0f);
    // A rate change also turns modulation back on, returns to tap A and reapplies the type 0
    // settings through setup.
    m_modulation = 1.0f;
    m_tapState = 0;
    setup();
}

cDspScanner::~cDspScanner() = default;

void cDspScanner::setup()
{
    m_delay.setMaxDelayTime(kMaxDelay);
    m_baseDelay = 0.0f;
    m_lfo.setPhase(0.0f);
    m_lfo.setFrequency(kLfoRate);
    m_dry.setTarget(kTypes[0].dry);
    m_wet.setTarget(kTypes[0].wet);
    // setDepth raises m_changed, so unless reset is called first, the first process call moves the
    // new depth in through a crossfade.
    setDepth(kTypes[0].depth);
    m_sweep.setSweepRange(4000.0f, 1800.0f);
    setTone(2.0f);
}

void cDspScanner::setTone(float gainDb) noexcept
{
    m_shelfGain = gainDb;
    m_tone.setCoefficients(8, 1700.0f, 1.0f, gainDb);
}

void cDspScanner::setType(int type) noexcept
{
    // Any value outside 0..5, negative ones included, selects the fallback row.
    const TypeRow& row = kTypes[type >= 0 && type <= 5 ? type : 6];
    m_dry.setTarget(row.dry);
    m_wet.setTarget(row.wet);
    setDepth(row.depth);
    setTone(row.shelfDb);
}

void cDspScanner::clearSound() noexcept
{
    m_delay.clear();
    m_sweep.clearState();
    m_tone.clearState();
}

void cDspScanner::reset() noexcept
{
    m_wet.reset();
    m_dry.reset();
    m_delay.clear();
    m_lfo.reset();
    m_sweep.reset();
    m_tone.reset();
    m_wet.setStartValueToTarget();
    m_dry.setStartValueToTarget();
    m_crossfade.setStartValueToTarget();
    m_tapState = 0;
    m_changed = false;
    // Both taps take the current settings and the pending flag is cleared, so after a reset the
    // delay is heard at once with no crossfade.
    m_tapA = { m_baseDelay, m_depth * m_modulation };
    m_tapB = m_tapA;
}

float cDspScanner::process(float x) noexcept
{
    float y;
    m_lfo.process(&y);
    const float c = m_crossfade.tick();
    float d;
    switch (m_tapState)
    {
    case 0:
        // In a steady state a pending change goes to the silent tap, and the crossfade target
        // flips toward it. A change made during a fade keeps m_changed set and waits until the
        // fade has ended.
        d = read(m_tapA, y);
        if (m_changed)
        {
            m_changed = false;
            m_tapB = { m_baseDelay, m_depth * m_modulation };
            m_crossfade.setTarget(1.0f);
            m_tapState = 2;
        }
        break;
    case 1:
        d = read(m_tapB, y);
        if (m_changed)
        {
            m_changed = false;
            m_tapA = { m_baseDelay, m_depth * m_modulation };
            m_crossfade.setTarget(0.0f);
            m_tapState = 3;
        }
        break;
    default:
        d = (1.0f - c) * read(m_tapA, y) + c * read(m_tapB, y);
        // The fade counts as done once c is within 0.005 of its target. From then on only the new
        // tap is read.
        if (m_tapState == 2 && c > 0.995f)
            m_tapState = 1;
        else if (m_tapState == 3 && c < 0.005f)
            m_tapState = 0;
        break;
    }
    // The input is written after the taps are read, so every read sees only earlier samples.
    m_delay.write(x);
    // The squared LFO value drives the sweep filter, so its cutoff follows the delay's excursion.
    const float l = m_sweep.process(d, y * y);
    const float m = x * m_dry.tick() + l * m_wet.tick();
    return m_tone.process(m);
}

void cDspScanner::stepSilentBlock() noexcept
{
    // Keeps the LFO phase and the delay contents moving through one engine block of silence. The
    // fades, taps and filters are not advanced.
    for (int i = 0; i < kEngineBlockSize; ++i)
    {
        float y;
        m_lfo.process(&y);
        m_delay.write(0.0f);
    }
}
