/*
 * Holds and edits the tuning offsets: key offsets start at zero and are replaced whole by the
 * built-in stretched table or by one temperament column, where each key takes its pitch class's
 * entry. Master values are set one by one, and reset clears all of them.
 */
#include "core/protocol/cPrmSynthTuning.h"

#include "core/runtime/cLog.h"

namespace
{
// Cents per key: a stretched piano tuning over keys 21 to 108.
const double kDefaultKeyOffsets[cPrmSynthTuning::kKeyCount] = {
    0.00, 0.00, 0.00, 0.00, 0.00, 0.00, 0.00, 0.00,
    0.00, 0.00, 0.00, 0.00, 0.00, 0.00, 0.00, 0.00,
    0.00, 0.00, 0.00, 0.00, 0.00, 1.00, 1.00, -9.32,
    -9.55, -9.78, -10.02, -10.25, -10.48, -10.71, -10.36, -10.02,
    -9.68, -9.34, -9.01, -8.68, -8.36, -8.04, -7.73, -7.41,
    -7.11, -6.81, -6.51, -6.21, -5.93, -5.64, -5.36, -5.09,
    -4.82, -4.55, -4.29, -4.04, -3.79, -3.54, -3.30, -3.07,
    -2.84, -2.62, -2.41, -2.20, -1.99, -1.80, -1.61, -1.43,
    -1.25, -1.09, -0.93, -0.78, -0.64, -0.50, -0.38, -0.27,
    -0.18, -0.10, -0.03, 0.00, 0.02, 0.10, 0.22, 0.38,
    0.60, 0.86, 1.17, 1.53, 1.94, 2.39, 2.90, 3.45,
    4.04, 4.69, 5.39, 6.13, 6.92, 7.75, 8.64, 9.57,
    10.55, 11.58, 12.66, 13.79, 14.96, 16.18, 17.45, 18.76,
    20.13, 21.54, 23.00, 17.36, 5.00, 0.00, 0.00, 0.00,
    0.00, 0.00, 0.00, 0.00, 0.00, 0.00, 0.00, 0.00,
    0.00, 0.00, 0.00, 0.00, 0.00, 0.00, 0.00, 0.00,
};

// Cents per pitch class (0 = C) for each temperament column; A is the reference in all.
const double kTemperaments[12][cPrmSynthTuning::kTemperamentColumns] = {
    { 0, -5.8650, 15.6413, 10.2208, 11.6462, 5.9120, 5.8624 },
    { 0, 7.8200, -13.6863, -13.7575, 1.8587, 7.8931, 0.0023 },
    { 0, -1.9550, 19.5513, 3.3405, 3.9963, 3.7603, 1.9575 },
    { 0, -11.7300, 31.2826, 20.5011, 5.8106, 5.7619, 3.9074 },
    { 0, 1.9550, 1.9550, -3.4759, 1.8098, 2.0866, -1.9526 },
    { 0, -7.8200, 13.6863, 13.6467, 9.6709, 3.7878, 7.8187 },
    { 0, 5.8650, 5.8650, -10.3695, -0.0178, 5.9381, -1.9543 },
    { 0, -3.9100, 17.5963, 6.7485, 7.9526, 1.9528, 3.9111 },
    { 0, -13.6850, 29.3276, 23.9033, 3.7718, 3.8069, 1.9552 },
    { 0, 0, 0, 0, 0, 0, 0 },
    { 0, -9.7750, 33.2376, 17.1008, 7.7656, 1.9569, 5.8662 },
    { 0, 3.9100, 3.9100, -6.8759, 3.8704, 3.8661, -3.9104 },
};
}

cPrmSynthTuning::cPrmSynthTuning()
{
    // Starts from all zeros; the stretched default is applied only by loadDefault.
    reset();
}

void cPrmSynthTuning::setKeyOffset(int key, double cents)
{
    if (key >= 0 && key < kKeyCount)
        m_keyOffsets[key] = cents;
}

double cPrmSynthTuning::getKeyOffset(int key) const
{
    return key >= 0 && key < kKeyCount ? m_keyOffsets[key] : 0.0;
}

void cPrmSynthTuning::setMasterKeyShift(int semitones)
{
    // For example 15 becomes 12; a value equal to the current one after clamping returns without
    // logging.
    if (semitones > 12)
        semitones = 12;
    else if (semitones < -12)
        semitones = -12;
    if (semitones == m_masterKeyShift)
        return;
    m_masterKeyShift = semitones;
    cLog::getInstance().log(1, "m_masterKeyShift=%d", m_masterKeyShift);
}

void cPrmSynthTuning::loadDefault()
{
    cLog::getInstance().log(0, "Load default tuning.");
    // Master tune, key shift and key tune keep their values.
    for (int key = 0; key < kKeyCount; ++key)
        m_keyOffsets[key] = kDefaultKeyOffsets[key];
}

void cPrmSynthTuning::setTemperament(int column)
{
    // An invalid column leaves the current key offsets unchanged.
    if (column < 0 || column >= kTemperamentColumns)
        return;
    // The row is key % 12: key 69 uses row 9, zero in every column, and key 60 uses row 0, so
    // every C takes the same offset.
    for (int key = 0; key < kKeyCount; ++key)
        m_keyOffsets[key] = kTemperaments[key % 12][column];
}

void cPrmSynthTuning::reset()
{
    // Unlike loadDefault and setTemperament, this also clears the master values.
    m_masterTune = 0.0;
    for (double& offset : m_keyOffsets)
        offset = 0.0;
    m_masterKeyShift = 0;
    m_masterKeyTune = 0.0;
}
