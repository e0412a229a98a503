#pragma once

// Which map a parameter belongs to: family 0 system, 1 channel, 2 patch, and the channel
// (0 for the system family).
class cPrmMapSel
{
public:
    static constexpr int kSystem = 0;
    static constexpr int kChannel = 1;
    static constexpr int kPatch = 2;

    cPrmMapSel() = default;
    explicit cPrmMapSel(int family) : m_family(family) {}
    cPrmMapSel(int family, int channel) : m_family(family), m_channel(channel) {}
    cPrmMapSel(const cPrmMapSel& other) = default;
    cPrmMapSel& operator=(const cPrmMapSel& other) = default;
    virtual ~cPrmMapSel() = default;

    int getFamily() const { return m_family; }
    int getChannel() const { return m_channel; }

private:
    int m_family = 0;
    int m_channel = 0;
};
