/*
 * Four-band stereo equalizer whose integer parameter values are mapped through lookup tables to
 * shelf and peaking biquad settings. setPrm clamps a value with the type's parameter table and
 * stores the derived frequency, gain or Q. It then calls updateBand, which recomputes that band's
 * left filter and copies its coefficients to the right one. process runs each channel's four
 * filters in series in Band order. init must run before processing so every band holds
 * coefficients, while clear only zeroes filter state and keeps the settings.
 */
#include "effects/types/tone/cEfxEqualizer.h"

#include "core/runtime/cLog.h"
#include "effects/insert/cEfxType.h"

namespace
{
constexpr float kLowTable[] = { 40, 60, 80, 100, 120, 150, 200, 250, 300, 400 };
constexpr float kHighTable[] = { 400, 600, 800, 1000, 1500, 2000, 3000, 4000, 6000, 8000 };
constexpr float kMidTable[] = { 100, 150, 200, 250, 300, 350, 400, 450, 500, 550, 600, 650,
                                700, 750, 800, 850, 900, 950, 1000, 1500, 2000, 3000, 4000 };
constexpr float kQTable[] = { 0.5f, 0.7f, 1.0f, 2.0f, 4.0f, 8.0f, 12.0f };
constexpr float kShelfQ = 0.707f;
constexpr unsigned kPeaking = 6;
constexpr unsigned kLowShelfType = 7;
constexpr unsigned kHighShelfType = 8;

// Clamps the index into 0..N-1, so an out-of-range value takes the nearest end entry: kQTable with
// index 9 gives 12.0, and with -1 it gives 0.5.
template <int N>
float entry(const float (&table)[N], int index) noexcept
{
    return table[index < 0 ? 0 : (index >= N ? N - 1 : index)];
}
}

cEfxEqualizer::cEfxEqualizer()
{
    setName("STEREO EQUALIZER");
}

cEfxEqualizer::~cEfxEqualizer() = default;

const cEfxPrm* cEfxEqualizer::getPrm(int index)
{
    return cEfxType::getPrm(kType, index);
}

// Frequency values are offset by 2 before lookup, so low value 0 reads kLowTable[2], 80 Hz, and
// value -2 reads the first entry, 40 Hz. The Q lookup has no offset, so Q value 1 gives 0.7.
float cEfxEqualizer::lowFrequencyOf(int value) noexcept { return entry(kLowTable, value + 2); }
float cEfxEqualizer::highFrequencyOf(int value) noexcept { return entry(kHighTable, value + 2); }
float cEfxEqualizer::midFrequencyOf(int value) noexcept { return entry(kMidTable, value + 2); }
float cEfxEqualizer::midQOf(int value) noexcept { return entry(kQTable, value); }

// Recomputes all four filters after resetting the fields, so the coefficients match the stored
// defaults.
void cEfxEqualizer::init()
{
    m_lowFrequency = 200.0f;
    m_lowGain = 0.0f;
    m_highFrequency = 1000.0f;
    m_highGain = 0.0f;
    m_mid1Frequency = 400.0f;
    m_mid1Gain = 0.0f;
    m_mid1Q = 0.707f;
    m_mid2Frequency = 600.0f;
    m_mid2Gain = 0.0f;
    m_mid2Q = 0.707f;
    updateBand(kLowShelf);
    updateBand(kHighShelf);
    updateBand(kMid1);
    updateBand(kMid2);
}

// Zeroes the filter state of both channels but keeps coefficients and settings, so processing can
// resume without init.
void cEfxEqualizer::clear() noexcept
{
    for (cDspBiquadFilter& f : m_left)
        f.reset();
    for (cDspBiquadFilter& f : m_right)
        f.reset();
}

float cEfxEqualizer::getFrequency(Band band) const noexcept
{
    // The array order must follow the Band enumerators (low 0, mid1 1, mid2 2, high 3), because
    // the band value indexes it directly.
    const float values[] = { m_lowFrequency, m_mid1Frequency, m_mid2Frequency, m_highFrequency };
    return values[band];
}

float cEfxEqualizer::getGain(Band band) const noexcept
{
    const float values[] = { m_lowGain, m_mid1Gain, m_mid2Gain, m_highGain };
    return values[band];
}

float cEfxEqualizer::getQ(Band band) const noexcept
{
    // The shelves use the fixed kShelfQ; only the two mid bands have a settable Q.
    const float values[] = { kShelfQ, m_mid1Q, m_mid2Q, kShelfQ };
    return values[band];
}

void cEfxEqualizer::updateBand(Band band) noexcept
{
    // Only the left filter is computed and the right one copies it, so both channels stay
    // identical for the cost of one coefficient calculation.
    const unsigned types[] = { kLowShelfType, kPeaking, kPeaking, kHighShelfType };
    m_left[band].setCoefficients(types[band], getFrequency(band), getQ(band), getGain(band));
    m_right[band].copyCoefficients(m_left[band]);
}

void cEfxEqualizer::process(const float* inLeft, const float* inRight, float* outLeft,
                            float* outRight, int count) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        float l = inLeft[i];
        float r = inRight[i];
        // Each sample passes low shelf, mid 1, mid 2 and high shelf in turn, and each filter keeps
        // its own per-channel state.
        for (int b = 0; b < kBandCount; ++b)
            l = m_left[b].process(l);
        for (int b = 0; b < kBandCount; ++b)
            r = m_right[b].process(r);
        outLeft[i] = l;
        outRight[i] = r;
    }
}

void cEfxEqualizer::setPrm(int id, int value) noexcept
{
    const cEfxPrm* prm = getPrm(id);
    // An id with no parameter entry leaves every setting unchanged.
    if (prm == nullptr)
        return;
    const int v = prm->clamp(value);
    cLog& log = cLog::getInstance();
    switch (id)
    {
    case 0:
        m_lowFrequency = lowFrequencyOf(v);
        updateBand(kLowShelf);
        // The log shows v + 2, the table index actually read.
        log.log(1, "EFX_PRM_LOWFREQ: (%d) %.02f Hz", v + 2, static_cast<double>(m_lowFrequency));
        break;
    case 1:
        m_lowGain = static_cast<float>(v);
        updateBand(kLowShelf);
        log.log(1, "EFX_PRM_LOWGAIN: (%d) %d dB", v, v);
        break;
    case 2:
        m_highFrequency = highFrequencyOf(v);
        updateBand(kHighShelf);
        log.log(1, "EFX_PRM_HIGHFREQ: (%d) %.02f Hz", v + 2, static_cast<double>(m_highFrequency));
        break;
    case 3:
        m_highGain = static_cast<float>(v);
        updateBand(kHighShelf);
        log.log(1, "EFX_PRM_HIGHGAIN: (%d) %d dB", v, v);
        break;
    case 4:
        m_mid1Frequency = midFrequencyOf(v);
        updateBand(kMid1);
        log.log(1, "EFX_PRM_MID1FREQ: (%d) %.02f Hz", v + 2, static_cast<double>(m_mid1Frequency));
        break;
    case 5:
        m_mid1Gain = static_cast<float>(v);
        updateBand(kMid1);
        log.log(1, "EFX_PRM_MID1GAIN: (%d) %d dB", v, v);
        break;
    case 6:
        m_mid1Q = midQOf(v);
        updateBand(kMid1);
        log.log(1, "EFX_PRM_MID1Q: (%d) %.01f", v, static_cast<double>(m_mid1Q));
        break;
    case 7:
        m_mid2Frequency = midFrequencyOf(v);
        updateBand(kMid2);
        log.log(1, "EFX_PRM_MID2FREQ: (%d) %.02f Hz", v + 2, static_cast<double>(m_mid2Frequency));
        break;
    case 8:
        m_mid2Gain = static_cast<float>(v);
        updateBand(kMid2);
        log.log(1, "EFX_PRM_MID2GAIN: (%d) %d dB", v, v);
        break;
    case 9:
        m_mid2Q = midQOf(v);
        updateBand(kMid2);
        log.log(1, "EFX_PRM_MID2Q: (%d) %.01f", v, static_cast<double>(m_mid2Q));
        break;
    default:
        break;
    }
}
