#pragma once

// The channel level, 0 to 1, as the level NRPN sets it.
class cGeneralParam
{
public:
    virtual ~cGeneralParam() = default;

    // v is clamped to 0..16384 and scaled so that 16384 is unity; the stored level is returned.
    float setLevel(int v);
    float getLevel() const { return m_level; }

private:
    float m_level = 1.0f;
};
