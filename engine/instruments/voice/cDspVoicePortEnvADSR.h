#pragma once

#include "instruments/voice/cDspVoiceEnvelope.h"

// The portamento envelope: a start value held briefly, a linear glide, and the end value.
class cDspVoicePortEnvADSR : public cDspVoiceEnvelope
{
public:
    enum Section
    {
        kStart = 0,
        kGlide = 1,
        kEnd = 2
    };

    cDspVoicePortEnvADSR() noexcept;

    cDspVoiceEnvFixed m_start;
    cDspVoiceEnvLinear m_glide;
    cDspVoiceEnvFixed m_end;
};
