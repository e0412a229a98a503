#pragma once

#include <vector>

class cBusBar;
class cContact;
class cToneWheel;

// A level source of the wheel network, per output line (0, 1, 2).
class cContactVolume
{
public:
    virtual float getVolume(int line) const noexcept = 0;
    virtual ~cContactVolume() = default;
};

class cLeakageVolume
{
public:
    virtual float getVolume(int line) const noexcept = 0;
    virtual ~cLeakageVolume() = default;
};

// Scales every link made through it: the main control stays 1, the leakage control follows the
// organ's leakage setting.
class cLeakageControl
{
public:
    virtual ~cLeakageControl() = default;
    float m_value = 1.0f;
};

// One link from a contact to the wheel it picks up.
class cToneWheelLeakage : public cLeakageVolume
{
public:
    float getVolume(int line) const noexcept override;
    // What the link feeds each of the three lines: its contact's bus bar line volumes times its
    // gain and its control. Inline in cManualKeyboard.h, beside the bus bar, for the wheels'
    // sums.
    void lineVolumes(float (&lines)[3]) const noexcept;

    float m_gain = 0.0f;
    // While its key lets go: the how-many-th link of its wheel that the key removes (from 1);
    // 0 otherwise.
    int m_removal = 0;
    cToneWheel* m_wheel = nullptr;
    cContact* m_contact = nullptr;
    cLeakageControl* m_control = nullptr;
};

// One key contact: it feeds its bus bar and, while closed, picks up its links' wheels.
class cContact : public cContactVolume
{
public:
    // Its bus bar's line volume (cBusBar::lineVolumes); 0 for other lines.
    float getVolume(int line) const noexcept override;

    cBusBar* m_busBar = nullptr;
    bool m_closed = false;
    std::vector<cToneWheelLeakage> m_links;
};

// One key: a contact per bus bar of its keyboard.
class cContactKey
{
public:
    virtual ~cContactKey() = default;
    std::vector<cContact> m_contacts;
    bool m_pressed = false;
};
