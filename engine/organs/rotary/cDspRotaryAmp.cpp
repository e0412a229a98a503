/*
 * Turns the organ modules' integer amplifier parameters into physical settings for the amplifier
 * chain. Each setAmpPrm call clamps its value, maps it through a table or a scale, passes it to a
 * physical setter and logs the result. A drive step sets both the arctangent gain and an output
 * trim, and the trim times the level becomes the output fade's target. setup gives every filter
 * and fade its sample rate, so it must run before processing; the constructor runs it at the
 * engine rate.
 */
#include "organs/rotary/cDspRotaryAmp.h"

#include <initializer_list>
#include <cmath>

#include "core/runtime/EngineConfig.h"
#include "core/runtime/cLog.h"

namespace
{
constexpr float kLowFrequencies[8] = { 80.0f, 100.0f, 120.0f, 150.0f, 200.0f, 250.0f, 300.0f, 400.0f };
constexpr float kHighFrequencies[8] = { 800.0f, 1000.0f, 1500.0f, 2000.0f, 3000.0f, 4000.0f, 6000.0f, 8000.0f };

int clampInt(int v, int lo, int hi) noexcept
{
    return v < lo ? lo : (v > hi ? hi : v);
}

// Output trim per drive step: runs of equal values, listed as (last index, value).
struct TrimRun
{
    int last;
    float value;
};
// Runs are searched in order, so an index takes the first run whose last index is at or above it:
// index 31 falls in the run ending at 32 and gets 0.30, index 70 falls in the run ending at 80 and
// gets 0.21.
constexpr TrimRun kTrimRuns[] = {
    { 1, 1.0f },    { 2, 0.97f },   { 3, 0.95f },   { 4, 0.90f },   { 5, 0.85f },   { 6, 0.80f },
    { 7, 0.75f },   { 8, 0.70f },   { 9, 0.66f },   { 10, 0.63f },  { 11, 0.60f },  { 12, 0.58f },
    { 13, 0.56f },  { 14, 0.54f },  { 15, 0.52f },  { 16, 0.50f },  { 17, 0.48f },  { 18, 0.46f },
    { 19, 0.44f },  { 20, 0.42f },  { 21, 0.40f },  { 22, 0.39f },  { 23, 0.38f },  { 24, 0.37f },
    { 25, 0.36f },  { 26, 0.35f },  { 27, 0.34f },  { 28, 0.33f },  { 29, 0.32f },  { 30, 0.31f },
    { 32, 0.30f },  { 34, 0.295f }, { 36, 0.29f },  { 38, 0.285f }, { 40, 0.28f },  { 42, 0.275f },
    { 44, 0.27f },  { 46, 0.265f }, { 48, 0.26f },  { 50, 0.255f }, { 52, 0.25f },  { 54, 0.247f },
    { 56, 0.243f }, { 58, 0.24f },  { 60, 0.237f }, { 62, 0.234f }, { 63, 0.227f }, { 64, 0.224f },
    { 65, 0.222f }, { 66, 0.22f },  { 80, 0.21f },  { 91, 0.20f },  { 100, 0.19f },
};
}

cDspRotaryAmp::cDspRotaryAmp() noexcept
{
    setup(g_engineSampleRate);
}

cDspRotaryAmp::~cDspRotaryAmp() = default;

float cDspRotaryAmp::driveTable(int i) noexcept
{
    // Piecewise linear in the index and continuous at each boundary: 21 gives 5, 61 gives 25, 76
    // gives 40, 89 gives 66 and 99 gives 96, then 100 gives 100.
    i = clampInt(i, 0, 100);
    if (i <= 1)
        return 1.0f;
    if (i <= 21)
        return 1.0f + 0.2f * static_cast<float>(i - 1);
    if (i <= 61)
        return 5.0f + 0.5f * static_cast<float>(i - 21);
    if (i <= 76)
        return 25.0f + static_cast<float>(i - 61);
    if (i <= 89)
        return 40.0f + 2.0f * static_cast<float>(i - 76);
    if (i <= 99)
        return 66.0f + 3.0f * static_cast<float>(i - 89);
    return 100.0f;
}

float cDspRotaryAmp::compensationTable(int i) noexcept
{
    i = clampInt(i, 0, 100);
    for (const TrimRun& run : kTrimRuns)
        if (i <= run.last)
            return run.value;
    return 0.19f;
}

float cDspRotaryAmp::fastAtan(float x) noexcept
{
    return std::atan(x);
}

void cDspRotaryAmp::setup(float rate) noexcept
{
    for (cDspBase* part : { static_cast<cDspBase*>(&m_inputFilter), static_cast<cDspBase*>(&m_tone1),
                            static_cast<cDspBase*>(&m_tone2), static_cast<cDspBase*>(&m_lowShelf),
                            static_cast<cDspBase*>(&m_highShelf), static_cast<cDspBase*>(&m_outputGain),
                            static_cast<cDspBase*>(&m_switch) })
        part->setSampleRate(rate);
    // The normaliser brings a full-scale sample out at 1 whatever the gain: atan(25 · 1) ·
    // 1/atan(25) = 1.
    m_driveGain = 25.0f;
    m_driveNormaliser = 1.0f / std::atan(25.0f);
    m_level = 1.0f;
    m_driveCompensation = 0.25f;
    m_inputFilter.setCoefficients(1, 12000.0f, 0.707f, 0.0f);
    m_toneFrequency = 5000.0f;
    m_tone1.setCoefficients(1, m_toneFrequency, 0.707f, 0.0f);
    m_tone2.setCoefficients(1, m_toneFrequency, 0.707f, 0.0f);
    m_lowShelfFrequency = 200.0f;
    m_lowShelfGain = 0.0f;
    m_highShelfFrequency = 1000.0f;
    m_highShelfGain = 0.0f;
    m_lowShelf.setCoefficients(7, m_lowShelfFrequency, 0.707f, m_lowShelfGain);
    m_highShelf.setCoefficients(8, m_highShelfFrequency, 0.707f, m_highShelfGain);
    // The output level fades from 0 to 0.25 (level 1 times compensation 0.25) over 0.022 s. The
    // switch starts and stays at 0, so the amplifier begins switched off and passes its input.
    m_outputGain.setTime(0.022f);
    m_outputGain.setStartValue(0.0f);
    m_outputGain.setTarget(0.25f);
    m_switch.setTime(0.022f);
    m_switch.setStartValue(0.0f);
    m_switch.setTarget(0.0f);
}

void cDspRotaryAmp::clearSound() noexcept
{
    // The input filter is reset outright, but the four settable biquads only lose their sample
    // state, so their coefficient glides carry on.
    m_inputFilter.reset();
    for (cDspBiquadFilter* filter : { &m_tone1, &m_tone2, &m_lowShelf, &m_highShelf })
        filter->clearState();
}

void cDspRotaryAmp::reset() noexcept
{
    m_inputFilter.reset();
    m_tone1.reset();
    m_tone2.reset();
    m_lowShelf.reset();
    m_highShelf.reset();
    // The start value is set to the target first, so after the reset the output level begins at
    // its current target instead of fading up from an older start.
    m_outputGain.setStartValue(m_outputGain.getTarget());
    m_outputGain.reset();
    m_switch.reset();
    m_bypassed = false;
}

void cDspRotaryAmp::bypass() noexcept
{
    m_inputFilter.reset();
    m_tone1.reset();
    m_tone2.reset();
    m_lowShelf.reset();
    m_highShelf.reset();
    // The switch is held at 0, so the dry input passes until setSwitch gives a new target, which
    // process notices in order to leave the bypass.
    m_switch.setStartValue(0.0f);
    m_switch.reset();
    m_bypassed = true;
}

void cDspRotaryAmp::setDriveGain(float gain) noexcept
{
    m_driveGain = gain;
    // driveTable never returns less than 1, so through setAmpPrmDrive this divisor stays at or
    // above atan(1).
    m_driveNormaliser = 1.0f / std::atan(gain);
}

void cDspRotaryAmp::setDriveCompensation(float compensation) noexcept
{
    m_driveCompensation = compensation;
    updateOutputGain();
}

void cDspRotaryAmp::setLevel(float level) noexcept
{
    m_level = level;
    updateOutputGain();
}

void cDspRotaryAmp::setToneFrequency(float hz) noexcept
{
    m_toneFrequency = hz;
    m_tone1.setCoefficients(1, hz, 0.707f, 0.0f);
    m_tone2.setCoefficients(1, hz, 0.707f, 0.0f);
}

void cDspRotaryAmp::setLowShelf(float hz, float db) noexcept
{
    m_lowShelfFrequency = hz;
    m_lowShelfGain = db;
    m_lowShelf.setCoefficients(7, hz, 0.707f, db);
}

void cDspRotaryAmp::setHighShelf(float hz, float db) noexcept
{
    m_highShelfFrequency = hz;
    m_highShelfGain = db;
    m_highShelf.setCoefficients(8, hz, 0.707f, db);
}

void cDspRotaryAmp::setAmpPrmSwitch(int v) noexcept
{
    setSwitch(v > 0);
    cLog::getInstance().log(1, "setAmpPrmSwitch: (%s)", v > 0 ? "ON" : "OFF");
}

void cDspRotaryAmp::setAmpPrmDrive(int v) noexcept
{
    // Gain and trim come from the same step, so heavier drive is trimmed back: step 31 gives gain
    // 10 and trim 0.30, and step 100 gives gain 100 and trim 0.19.
    v = clampInt(v, 1, 100);
    setDriveGain(driveTable(v));
    setDriveCompensation(compensationTable(v));
    cLog::getInstance().log(1, "setAmpPrmDrive: (%d) %.02f", v, static_cast<double>(driveTable(v)));
}

void cDspRotaryAmp::setAmpPrmTone(int v) noexcept
{
    v = clampInt(v, 1, 100);
    // Steps 1 to 100 map to 100 Hz through 10 kHz; step 50 gives the construction value of 5000
    // Hz.
    setToneFrequency(100.0f * static_cast<float>(v));
    cLog::getInstance().log(1, "setAmpPrmTone: (%d) %.02f Hz", v, static_cast<double>(m_toneFrequency));
}

void cDspRotaryAmp::setAmpPrmLevel(int v) noexcept
{
    v = clampInt(v, 0, 100);
    // The output fade then heads for level times trim: level 50 with drive step 31 targets 0.5 ·
    // 0.30 = 0.15.
    setLevel(static_cast<float>(v) * 0.01f);
    cLog::getInstance().log(1, "setAmpPrmLevel: (%d) %d %%", v, v);
}

void cDspRotaryAmp::setAmpPrmLowFreq(int v) noexcept
{
    v = clampInt(v, 0, 7);
    // Only the frequency changes here and the shelf keeps its gain; the gain setters likewise keep
    // the frequency.
    setLowShelf(kLowFrequencies[v], m_lowShelfGain);
    cLog::getInstance().log(1, "setAmpPrmLowFreq: (%d) %.02f Hz", v, static_cast<double>(kLowFrequencies[v]));
}

void cDspRotaryAmp::setAmpPrmLowGain(int v) noexcept
{
    v = clampInt(v, -12, 12);
    setLowShelf(m_lowShelfFrequency, static_cast<float>(v));
    cLog::getInstance().log(1, "setAmpPrmLowGain: (%d) %d dB", v, v);
}

void cDspRotaryAmp::setAmpPrmHighFreq(int v) noexcept
{
    v = clampInt(v, 0, 7);
    setHighShelf(kHighFrequencies[v], m_highShelfGain);
    cLog::getInstance().log(1, "setAmpPrmHighFreq: (%d) %.02f Hz", v, static_cast<double>(kHighFrequencies[v]));
}

void cDspRotaryAmp::setAmpPrmHighGain(int v) noexcept
{
    v = clampInt(v, -12, 12);
    setHighShelf(m_highShelfFrequency, static_cast<float>(v));
    cLog::getInstance().log(1, "setAmpPrmHighGain: (%d) %d dB", v, v);
}
