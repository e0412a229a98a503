#pragma once

// A rotary speaker cabinet as the organ modules drive it: switch, speed selection, brake, the
// rotor speeds and ramp times, and the per-block speed ramps every model shares. Speeds are held
// in rotations per second, the frequency of the rotors' modulators.
class cDspRotarySpeakerBase
{
public:
    // The rate the cabinet runs at; the ramps count 64-sample blocks of it.
    explicit cDspRotarySpeakerBase(float sampleRate) noexcept;
    virtual ~cDspRotarySpeakerBase();
    cDspRotarySpeakerBase(const cDspRotarySpeakerBase&) = delete;
    cDspRotarySpeakerBase& operator=(const cDspRotarySpeakerBase&) = delete;

    // The cabinet settings in the order the organ modules' parameters list them.
    enum Cabinet
    {
        kCabinetSwitch = 0,
        kCabinetSpeed,
        kCabinetBrake,
        kCabinetHornSlow,
        kCabinetHornFast,
        kCabinetHornAccel,
        kCabinetHornDecel,
        kCabinetBassSlow,
        kCabinetBassFast,
        kCabinetBassAccel,
        kCabinetBassDecel,
        kCabinetCount,
    };
    // One setting by its index in that order; an index out of range changes nothing.
    void setCabinet(int index, int v) noexcept;

    virtual void setSwitch(int v) noexcept = 0;
    virtual void setSpeed(int v) noexcept;
    virtual void setBrake(int v) noexcept;
    virtual void setHornSlowSpeed(int rpm) noexcept;
    virtual void setHornFastSpeed(int rpm) noexcept;
    virtual void setHornAccelTime(int tenths) noexcept;
    virtual void setHornDecelTime(int tenths) noexcept;
    virtual void setBassSlowSpeed(int rpm) noexcept;
    virtual void setBassFastSpeed(int rpm) noexcept;
    virtual void setBassAccelTime(int tenths) noexcept;
    virtual void setBassDecelTime(int tenths) noexcept;
    virtual void reset() noexcept;
    // Forgets the sound in its filters, delays and reflections; rotors, speeds and ramps move on.
    virtual void clearSound() noexcept = 0;
    // Once per 64-sample block.
    virtual void updateSpeed() noexcept;
    // Once per sample: the cabinet's two microphone outputs.
    virtual void process(const float* in, float* outA, float* outB) noexcept = 0;
    // A block of silence for a resting organ: after updateSpeed, the rotors and their modulators
    // move on as a block of process would move them; filters keep their state.
    virtual void stepSilentBlock() noexcept = 0;
    // No speed ramp and no switch fade under way.
    virtual bool isSteady() const noexcept { return m_hornCount == 0 && m_bassCount == 0; }

    float getHornSpeed() const noexcept { return m_hornSpeed; }
    float getBassSpeed() const noexcept { return m_bassSpeed; }
    float getHornTarget() const noexcept { return m_hornTarget; }
    float getBassTarget() const noexcept { return m_bassTarget; }
    int getHornCount() const noexcept { return m_hornCount; }
    int getBassCount() const noexcept { return m_bassCount; }
    float getHornDecelTime() const noexcept { return m_hornDecelTime; }
    float getHornBrakeTime() const noexcept { return m_hornBrakeTime; }
    float getHornAccelTime() const noexcept { return m_hornAccelTime; }
    float getBassDecelTime() const noexcept { return m_bassDecelTime; }
    float getBassBrakeTime() const noexcept { return m_bassBrakeTime; }
    float getHornSlowSpeed() const noexcept { return m_hornSlow; }
    float getBassFastSpeed() const noexcept { return m_bassFast; }
    float getSampleRate() const noexcept { return m_rate; }

protected:
    // Model hooks: the ramps were recomputed (counts and targets are fresh), and the rotors'
    // current speeds changed.
    virtual void onRampsRecomputed() noexcept {}
    virtual void applySpeeds() noexcept = 0;
    // One ramp step of a quantity; the last step lands on the target.
    static void stepRamp(float& value, float step, float target, int countBefore) noexcept
    {
        if (countBefore == 1)
            value = target;
        else
            value += step;
    }
    void recompute() noexcept;
    // Blocks of the ramp time.
    int blocksFor(float seconds) const noexcept;
    bool isFast() const noexcept { return m_brake != 1 && m_speedSelect == 1; }

    float m_rate;
    int m_switch = 0;
    int m_speedSelect = 0;
    int m_brake = 0;
    float m_hornSlow = 0.612f;
    float m_hornFast = 6.849f;
    float m_bassSlow = 0.568f;
    float m_bassFast = 6.452f;
    float m_hornTarget = 0.612f;
    float m_bassTarget = 0.568f;
    float m_hornSpeed = 0.612f;
    float m_bassSpeed = 0.568f;
    float m_hornStep = 0.0f;
    float m_bassStep = 0.0f;
    int m_hornCount = 0;
    int m_bassCount = 0;
    float m_hornAccelTime = 1.5f;
    float m_hornDecelTime = 1.5f;
    float m_hornBrakeTime = 1.5f;
    float m_bassAccelTime = 6.0f;
    float m_bassDecelTime = 4.0f;
    float m_bassBrakeTime = 4.0f;
};
