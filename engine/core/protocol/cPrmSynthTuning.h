#pragma once

#include <cstdint>

// The engine's tuning state, read by channels and voices when they set their pitch: master
// tune, a tuning offset for each key (cents), master key shift (semitones) and master key tune.
class cPrmSynthTuning
{
public:
    static constexpr int kKeyCount = 128;
    static constexpr int kTemperamentColumns = 7;

    cPrmSynthTuning();
    cPrmSynthTuning(const cPrmSynthTuning& other) = default;
    cPrmSynthTuning& operator=(const cPrmSynthTuning& other) = default;
    virtual ~cPrmSynthTuning() = default;

    void setMasterTune(double cents) { m_masterTune = cents; }
    double getMasterTune() const { return m_masterTune; }

    // Keys outside 0..127 are not stored and read as 0.
    void setKeyOffset(int key, double cents);
    double getKeyOffset(int key) const;
    // Master tune plus the key's offset.
    double getKeyTune(int key) const { return m_masterTune + getKeyOffset(key); }

    // Clamped to -12..12; logged only when it changes.
    void setMasterKeyShift(int semitones);
    int getMasterKeyShift() const { return m_masterKeyShift; }

    void setMasterKeyTune(double cents) { m_masterKeyTune = cents; }
    double getMasterKeyTune() const { return m_masterKeyTune; }

    // The built-in stretched piano tuning, into the key offsets only.
    void loadDefault();
    // Key offsets from one column (0..6, 0 = equal temperament) of the temperament table.
    void setTemperament(int column);
    void reset();

private:
    double m_masterTune = 0.0;
    double m_keyOffsets[kKeyCount];
    int32_t m_masterKeyShift = 0;
    double m_masterKeyTune = 0.0;
};
