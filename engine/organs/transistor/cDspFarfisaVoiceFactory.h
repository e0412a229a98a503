#pragma once

#include "organs/transistor/cDspFarfisaVoice.h"

// The 73 oscillator voices of one second-kind transistor organ, position i - 1 sounding note
// i + 35, configured from the organ's voice table. Each organ owns its own set, so two organs
// (or two plug-in instances) never drive the same voices.
class cDspFarfisaVoiceFactory
{
public:
    static constexpr int kVoiceCount = 73;
    static constexpr int kFirstNote = 36;

    cDspFarfisaVoiceFactory() noexcept;
    virtual ~cDspFarfisaVoiceFactory() = default;
    cDspFarfisaVoiceFactory(const cDspFarfisaVoiceFactory&) = delete;
    cDspFarfisaVoiceFactory& operator=(const cDspFarfisaVoiceFactory&) = delete;

    // Writes the table row into the voice (frequency, duty, edge constants, polarity, gain);
    // the voice's tune, levels and routing are left alone.
    static void configure(cDspFarfisaVoice& voice, int position) noexcept;

    cDspFarfisaVoice& get(int position) noexcept { return m_voices[position]; }

private:
    cDspFarfisaVoice m_voices[kVoiceCount];
};
