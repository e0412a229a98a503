#pragma once

class cDspReverbTank;

// The controls the insert reverbs share (ids 0 to 3, values 0 to 127): level 2x, damping 0.5x,
// room size 0.28x + 0.7 and width x, and the two wet gains they give: each side onto itself
// and onto the other.
class cEfxReverbControls
{
public:
    // Applies and logs one of ids 0..3 and retunes the tank's combs; false for other ids.
    bool set(int id, int value, cDspReverbTank& tank) noexcept;
    // Sets all four at once (values as the laws give them) and retunes the tank.
    void init(float level, float damping, float roomSize, float width, cDspReverbTank& tank) noexcept;

    float getWet1() const noexcept { return m_wet1; }
    float getWet2() const noexcept { return m_wet2; }
    float getRoomSize() const noexcept { return m_roomSize; }
    float getDamping() const noexcept { return m_damping; }

private:
    void update(cDspReverbTank& tank) noexcept;

    float m_level = 0.0f;
    float m_damping = 0.0f;
    float m_roomSize = 0.7f;
    float m_width = 1.0f;
    float m_wet1 = 0.0f;
    float m_wet2 = 0.0f;
};
