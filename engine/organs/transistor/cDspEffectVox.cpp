/*
 * Mixes the three preamplified manual lines into the shared transistor output chain, one sample at
 * a time. connectLines takes the module's own lines and points both the voices and the module
 * input at them, and giveBackLines returns them before the base class's lines. Parameter ids reach
 * either a preamp's two tone fades or the output chain. In render each line's S tone passes the
 * two low-passes while its M tone is added directly, and the block's peak and steadiness go to
 * m_rest, which decides when whole blocks can be skipped.
 */
#include "organs/transistor/cDspEffectVox.h"

#include <algorithm>

#include "core/runtime/EngineConfig.h"
#include "core/runtime/cLog.h"
#include "organs/transistor/cTransistorKeyboard.h"

namespace
{
constexpr float kDirectGain = 0.376f;
constexpr float kSpeakerLevel = 0.631f;
const char* const kToneLogs[6] = {
    "cDspEffectVox upper Volume S = %f", "cDspEffectVox upper Volume M = %f", "cDspEffectVox lower Volume S = %f",
    "cDspEffectVox lower Volume M = %f", "cDspEffectVox pedal Volume S = %f", "cDspEffectVox pedal Volume M = %f",
};

// Both bounds are inclusive.
int clampTo(int value, int low, int high) noexcept
{
    return value < low ? low : (value > high ? high : value);
}
}

cDspEffectVox::cDspEffectVox() : m_output(kSpeakerLevel)
{
    setName("Vox Continental");
    // Every manual starts with the S tone at 0 and the M tone at 1, so only the bright tone sounds
    // until parameters arrive; both glide over 15 ms.
    for (Preamp& p : m_preamps)
    {
        p.m_s.setTime(0.015f);
        p.m_s.setTarget(0.0f);
        p.m_m.setTime(0.015f);
        p.m_m.setTarget(1.0f);
        p.m_lp1.setCoefficients(1, 380.0f, 0.0f);
        p.m_lp2.setCoefficients(1, 380.0f, 0.0f);
    }
}

cDspEffectVox::~cDspEffectVox()
{
    // The qualified call names this class's version explicitly; inside a destructor a virtual call
    // would not reach a derived override anyway.
    cDspEffectVox::giveBackLines();
}

void cDspEffectVox::giveBackLines() noexcept
{
    m_ownLines.giveBack(m_mixerLine);
    cDspEffect::giveBackLines();
}

void cDspEffectVox::connectLines() noexcept
{
    // If the lines cannot be taken, the voice and input lines are left as they were.
    if (!m_ownLines.take(m_mixerLine))
        return;
    setVoiceLine(m_ownLines.getBusLine(), 0);
    setInputLine(m_ownLines.getBusLine());
}

void cDspEffectVox::reset() noexcept
{
    // Waking first keeps a freshly reset module from being treated as resting.
    m_rest.wake();
    m_ownLines.clear(m_mixerBuffer);
    for (Preamp& p : m_preamps)
    {
        p.m_s.reset();
        p.m_m.reset();
        p.m_lp1.reset();
        p.m_lp2.reset();
    }
    m_output.reset();
}

float cDspEffectVox::getToneTarget(int manual, int tone) const noexcept
{
    // Out-of-range manuals read the nearest one; tone 0 is S and any other value is M.
    const Preamp& p = m_preamps[clampTo(manual, 0, 2)];
    return tone == 0 ? p.m_s.getTarget() : p.m_m.getTarget();
}

void cDspEffectVox::setEffectPrm(int id, int value) noexcept
{
    m_rest.wake();
    // Ids pair up as S, M per manual: id 1004 gives index 3, manual 3 / 2 = 1 (lower) and, being
    // odd, the M fade. The step value is clamped to 0..8 before indexing the level table.
    if (id >= 1001 && id <= 1006)
    {
        const int index = id - 1001;
        const float gain = kTransistorStepLevels[clampTo(value, 0, 8)];
        Preamp& p = m_preamps[index / 2];
        (index % 2 == 0 ? p.m_s : p.m_m).setTarget(gain);
        cLog::getInstance().log(1, kToneLogs[index], static_cast<double>(gain));
    }
    else if (id == 1007)
        m_output.setExpression(value);
    else if (id == 1008)
        m_output.setExpressionFloor(value);
    else if (id == 1009)
        m_output.setSendLevel(value);
    else if (id == 1010)
        m_output.setVibratoOn(value);
    else if (id == 1011)
        m_output.setVibratoType(value);
    else if (id >= 1012 && id <= 1022)
        m_output.setCabinet(id - 1012, value);
    else if (id == 1023)
        m_output.setRotaryType(value);
    else if (id >= 1024 && id <= 1031)
        m_output.setAmp(id - 1024, value);
    else if (id == cDspTransistorOutput::kSoundOffId)
        m_output.fadeOut();
    else if (id == cDspTransistorOutput::kKeysUpId)
        m_rest.startRingOut();
}

// Steady only once all six tone fades have reached their targets and the output chain is steady
// too.
bool cDspEffectVox::isSteady() const noexcept
{
    for (const Preamp& p : m_preamps)
        if (!p.m_s.isSteady() || !p.m_m.isSteady())
            return false;
    return m_output.isSteady();
}

void cDspEffectVox::render(cBlockBuffer** inputs, cBlockBuffer** outputs) noexcept
{
    const bool silentInput = m_silentCount != 0;
    // A skipped block still steps the output chain so its modulation keeps moving.
    if (m_rest.staysAtRest(silentInput))
    {
        onSkippedBlock();
        return;
    }
    const float* in[kLineCount];
    float* out[3];
    // Missing inputs read as silence; a missing output buffer ends the block without updating the
    // rest count.
    if (!cDspTransistorOutput::openBlock(inputs, kLineCount, in, outputs, out))
        return;
    m_output.updateSpeed();
    float peak = 0.0f;
    for (int i = 0; i < kEngineBlockSize; ++i)
    {
        float m = 0.0f;
        for (int k = 0; k < kLineCount; ++k)
        {
            Preamp& p = m_preamps[k];
            const float x = in[k][i];
            const float s = p.m_s.tick();
            const float g = p.m_m.tick();
            // The same input feeds both tones: S through both 380 Hz low-passes in series, M
            // straight through scaled by kDirectGain.
            m += p.m_lp2.process(p.m_lp1.process(x * s)) + x * g * kDirectGain;
        }
        peak = std::max(peak, m_output.process(m, out[0], out[1], out[2], i));
    }
    // When endBlock reports true, the preamp filters' stored signal is dropped too; the tone fades
    // are not touched.
    if (m_output.endBlock())
        for (Preamp& p : m_preamps)
        {
            p.m_lp1.clearState();
            p.m_lp2.clearState();
        }
    m_rest.count(silentInput, peak, isSteady(), m_sampleRate);
}
