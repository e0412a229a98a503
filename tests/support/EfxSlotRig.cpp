/*
 * Drives one insert-effect slot with generated input and measures what comes out. A Source maps a
 * channel and an absolute frame to a sample, so a signal continues seamlessly across calls. The
 * rig sets the process-wide engine rate, builds and configures the slot, then renders whole
 * blocks, filling both inputs from the source at its running frame count. gainDb compares a steady
 * tone in and out, while modulationHz and modulationDepthDb read level changes from a 5 ms RMS
 * envelope.
 */
#include "support/EfxSlotRig.h"

#include <cmath>

#include "core/runtime/EngineConfig.h"
#include "effects/insert/cEfxType.h"
#include "support/AudioMeasure.h"

namespace efxrig
{
namespace
{
constexpr double kTwoPi = 6.283185307179586;
}

Source sine(double frequency, double rate, double amplitude, bool leftOnly)
{
    // Phase comes from the absolute frame, so 480 Hz at 48000 Hz repeats every 100 frames however
    // the frames are split between calls; leftOnly silences channel 1.
    return [=](int channel, long frame) {
        if (leftOnly && channel == 1)
            return 0.0f;
        return static_cast<float>(amplitude * std::sin(kTwoPi * frequency * static_cast<double>(frame) / rate));
    };
}

Source impulse(long at, bool leftOnly)
{
    return [=](int channel, long frame) { return frame == at && (!leftOnly || channel == 0) ? 1.0f : 0.0f; };
}

Source silence()
{
    return [](int, long) { return 0.0f; };
}

Source square(double frequency, double rate, double amplitude)
{
    // The fractional cycle picks the sign: at 1000 Hz and 48000 Hz, frames 0 to 23 give +amplitude
    // and frames 24 to 47 give -amplitude.
    return [=](int, long frame) {
        const double phase = std::fmod(frequency * static_cast<double>(frame) / rate, 1.0);
        return static_cast<float>(phase < 0.5 ? amplitude : -amplitude);
    };
}

// The current rate is saved before it is overwritten, and it is set before the slot is built,
// since the slot reads it then.
EfxSlotRig::EfxSlotRig(int type, float rate) : m_rate(rate), m_savedRate(g_engineSampleRate)
{
    g_engineSampleRate = rate;
    m_slot = std::make_unique<cEfxBlock>();
    m_slot->setup();
    // Overwrite the outputs, so each block reads only this slot's mix.
    m_slot->setOutputMode(1);
    m_slot->setType(type);
    m_slot->reset();
    // As the processor does when a type is chosen: every parameter at its default.
    for (int i = 0; i < cEfxType::getPrmCount(static_cast<unsigned>(type)); ++i)
    {
        const cEfxPrm* prm = cEfxType::getPrm(static_cast<unsigned>(type), i);
        m_slot->setPrm(prm->getId(), prm->getDefault());
    }
}

EfxSlotRig::~EfxSlotRig()
{
    m_slot.reset();
    g_engineSampleRate = m_savedRate;
}

void EfxSlotRig::runInto(const Source& source, long frames, Stereo& out)
{
    // Renders whole blocks and appends to out without clearing it: asking for 100 frames with
    // 64-frame blocks adds 128 per channel.
    for (long done = 0; done < frames; done += kEngineBlockSize)
    {
        for (int c = 0; c < 2; ++c)
        {
            float* data = m_in[c].beginWrite();
            for (int i = 0; i < kEngineBlockSize; ++i)
                data[i] = source(c, m_frame + i);
        }
        cBlockBuffer* ins[2] = { &m_in[0], &m_in[1] };
        cBlockBuffer* outs[3] = { &m_out[0], &m_out[1], nullptr };
        m_slot->process(ins, outs);
        std::vector<float>* dest[2] = { &out.left, &out.right };
        for (int c = 0; c < 2; ++c)
        {
            // A block with no output data counts as silence, so each block adds exactly one block
            // of samples to both channels.
            const float* data = m_out[c].takeData();
            for (int i = 0; i < kEngineBlockSize; ++i)
                dest[c]->push_back(data != nullptr ? data[i] : 0.0f);
        }
        // Advancing the running frame lets the next call continue the source where this one
        // stopped.
        m_frame += kEngineBlockSize;
    }
}

Stereo EfxSlotRig::run(const Source& source, long frames)
{
    Stereo out;
    runInto(source, frames, out);
    return out;
}

double gainDb(EfxSlotRig& rig, double frequency, double settle, double window)
{
    const long windowFrames = rig.frames(window);
    const Source tone = sine(frequency, rig.rate(), 0.25);
    const long start = rig.frame();
    const Stereo out = rig.run(tone, rig.frames(settle) + windowFrames);
    // Output can overrun the request by up to a block, so the window is taken from the end, and
    // the input is regenerated at the same absolute frames; at 48000 Hz with the defaults, 24000
    // frames are rendered and the last 9600 compared.
    const size_t from = out.left.size() - static_cast<size_t>(windowFrames);
    std::vector<float> in;
    for (size_t i = from; i < out.left.size(); ++i)
        in.push_back(tone(0, start + static_cast<long>(i)));
    return audio::toDecibels(audio::rms(out.left.data() + from, out.left.size() - from) / audio::rms(in));
}
}

namespace efxrig
{
namespace
{
std::vector<float> envelopeOf(const std::vector<float>& signal, double rate)
{
    // Non-overlapping 5 ms windows, 240 frames at 48000 Hz; a trailing partial window is dropped.
    const size_t window = static_cast<size_t>(rate * 0.005);
    std::vector<float> envelope;
    for (size_t at = 0; at + window <= signal.size(); at += window)
        envelope.push_back(static_cast<float>(audio::rms(signal.data() + at, window)));
    return envelope;
}
}

double modulationHz(const std::vector<float>& signal, double rate)
{
    std::vector<float> envelope = envelopeOf(signal, rate);
    double mean = 0.0;
    for (float v : envelope)
        mean += v;
    mean /= static_cast<double>(envelope.size());
    for (float& v : envelope)
        v -= static_cast<float>(mean);
    // The period is the shortest lag at which the envelope repeats: the first autocorrelation
    // peak close to the strongest one (faster ripples, such as beats between the direct and
    // the moving sound, repeat less exactly).
    const size_t n = envelope.size();
    // Each lag is one 5 ms window step; each lag's sum is divided by the energy of the overlapping
    // part, and lags 0 and 1 stay zero.
    std::vector<double> r(n / 2 + 1, 0.0);
    double best = 0.0;
    for (size_t lag = 2; lag <= n / 2; ++lag)
    {
        double sum = 0.0;
        double energy = 0.0;
        for (size_t i = 0; i + lag < n; ++i)
        {
            sum += static_cast<double>(envelope[i]) * envelope[i + lag];
            energy += static_cast<double>(envelope[i]) * envelope[i];
        }
        r[lag] = energy > 0.0 ? sum / energy : 0.0;
        best = std::fmax(best, r[lag]);
    }
    for (size_t lag = 3; lag < n / 2; ++lag)
    {
        if (r[lag] >= 0.85 * best && r[lag] >= r[lag - 1] && r[lag] >= r[lag + 1])
        {
            const double denom = r[lag - 1] - 2.0 * r[lag] + r[lag + 1];
            const double shift = denom != 0.0 ? 0.5 * (r[lag - 1] - r[lag + 1]) / denom : 0.0;
            // A parabola through the peak and its neighbours refines the lag; 200 steps make one
            // second, so a peak at lag 40 gives 5 Hz.
            return 200.0 / (static_cast<double>(lag) + shift);
        }
    }
    // No peak meeting the threshold gives 0.
    return 0.0;
}

double modulationDepthDb(const std::vector<float>& signal, double rate)
{
    const std::vector<float> envelope = envelopeOf(signal, rate);
    float lo = envelope.front();
    float hi = envelope.front();
    for (float v : envelope)
    {
        lo = std::fmin(lo, v);
        hi = std::fmax(hi, v);
    }
    // The smallest level is floored at 1e-9, so a silent window yields a large finite ratio rather
    // than a division by zero.
    return audio::toDecibels(hi / std::fmax(lo, 1e-9f));
}
}
