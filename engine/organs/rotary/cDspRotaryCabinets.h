#pragma once

#include <memory>

#include "organs/rotary/cDspRotarySpeakerBase.h"

class cDspRotarySpeaker3;
class cDspRotarySpeaker4;

// Both rotary speaker models of an organ's output, built together at the sample rate, so a
// preset that changes the kind only switches which one plays: nothing is allocated on the audio
// thread.
class cDspRotaryCabinets
{
public:
    cDspRotaryCabinets();
    ~cDspRotaryCabinets();
    cDspRotaryCabinets(const cDspRotaryCabinets&) = delete;
    cDspRotaryCabinets& operator=(const cDspRotaryCabinets&) = delete;

    // Builds both models at the rate; the kind playing stays.
    void build(float rate);
    // Kind 1 is model 4 (the default), kind 0 model 3. False for another kind or the same one.
    bool select(int kind) noexcept;
    int getKind() const noexcept { return m_kind; }

    cDspRotarySpeakerBase* operator->() const noexcept { return m_current; }
    cDspRotarySpeakerBase& operator*() const noexcept { return *m_current; }

private:
    std::unique_ptr<cDspRotarySpeaker3> m_model3;
    std::unique_ptr<cDspRotarySpeaker4> m_model4;
    cDspRotarySpeakerBase* m_current = nullptr;
    int m_kind = 1;
};
