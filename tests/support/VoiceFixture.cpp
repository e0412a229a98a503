/*
 * Builds sine samples and sets a wave voice up by hand: sample bounds and loop, an amplitude
 * envelope that holds at 1.0 until release, unit gains, the filter and the pitch increment. render
 * then runs the voice block by block and keeps only the left line. setUp must run before render,
 * and `data` must outlive the voice's use of it, since the voice holds only its pointer.
 */
#include "support/VoiceFixture.h"

#include "core/runtime/EngineConfig.h"
#include "instruments/voice/cDspVoiceWg.h"

#include <cmath>

namespace voicefix
{
std::vector<int16_t> sine(uint32_t length, double period, double amplitude)
{
    std::vector<int16_t> data(length);
    for (uint32_t i = 0; i < length; ++i)
        data[i] = static_cast<int16_t>(std::lround(32767.0 * amplitude * std::sin(2.0 * M_PI * i / period)));
    return data;
}

void setUp(cDspVoiceWg& voice, const std::vector<int16_t>& data, uint32_t start, uint32_t end, bool loop,
           uint32_t loopStart, uint32_t loopEnd, double increment, float releaseSeconds)
{
    cDspVoiceSample& s = voice.m_sample;
    s.m_data = data.data();
    s.m_lowBytes = nullptr;
    s.m_dataLength = static_cast<uint32_t>(data.size());
    s.m_offset = 0;
    s.m_start = start;
    s.m_end = end;
    s.m_loop = loop;
    s.m_loopMode = 0;
    s.m_loopStart = loopStart;
    s.m_loopEnd = loopEnd;

    cDspVoiceEnvADSR& env = voice.m_ampEnv;
    // The release length is counted in ticks of the envelope's own rate.
    const float tickRate = env.getSampleRate();
    env.m_delay.m_length = 0;
    env.m_attack.m_length = 0;
    env.m_attack.m_target = 1.0f;
    env.m_hold.m_length = 0;
    env.m_decay.m_length = 0;
    env.m_decay.m_target = 1.0f;
    // A sustain of maximal length holds the level at 1.0 until release is called.
    env.m_sustain.m_length = 0xFFFFFFFFu;
    env.m_preRelease.m_length = 0;
    // At a rate of 48000, the default 0.05 s gives 2400 ticks.
    const uint32_t n = static_cast<uint32_t>(releaseSeconds * tickRate);
    env.m_release.m_length = n;
    env.m_release.m_range = 100.0f;
    // 100/8.6859 turns the 100 dB range into nepers (about 11.51); with n = 2400 the coefficient
    // is 1/(1 + 208.5) ≈ 0.00477.
    env.m_release.m_coefficient = 1.0f / (1.0f + static_cast<float>(n) / (100.0f / 8.6859f));
    env.m_release.m_target = 0.0f;
    env.m_end.m_length = 0xFFFFFFFFu;
    env.m_end.m_fixedValue = 0.0f;

    voice.setGain(1.0f);
    voice.setLevelScale(1.0f);
    voice.setLeftGain(1.0f);
    voice.setRightGain(1.0f);
    voice.setThirdLineGain(1.0f);
    voice.setFilter(0, 13824.0f, 0.707f, 0.0f);
    voice.setPitchIncrement(increment);
}

void render(cDspVoiceWg& voice, bool sinc, int blocks, std::vector<float>& left)
{
    float l[kEngineBlockSize], r[kEngineBlockSize], t[kEngineBlockSize];
    for (int b = 0; b < blocks; ++b)
    {
        for (int i = 0; i < kEngineBlockSize; ++i)
            l[i] = r[i] = t[i] = 0.0f;
        if (sinc)
            voice.renderTwoLines(l, r, kEngineBlockSize);
        else
            voice.renderThreeLines(l, r, t, kEngineBlockSize);
        // Only the left line is kept; right and third are dropped after each block.
        left.insert(left.end(), l, l + kEngineBlockSize);
    }
}
}
