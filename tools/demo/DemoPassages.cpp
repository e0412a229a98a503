#include "demo/DemoPassages.h"

namespace demo
{
namespace
{
class PieceWriter
{
public:
    void note(int tick, int length, int key, int velocity)
    {
        if (key < 0 || key > 127)
            return;
        const int v = juce::jlimit(1, 127, velocity + nextVariation());
        add(juce::MidiMessage::noteOn(1, key, static_cast<juce::uint8>(v)), tick);
        add(juce::MidiMessage::noteOff(1, key), tick + length);
    }
    void pedal(int tick, bool down) { add(juce::MidiMessage::controllerEvent(1, 64, down ? 127 : 0), tick); }
    void end(int tick) { add(juce::MidiMessage::endOfTrack(), tick); }

    juce::MidiMessageSequence events;

private:
    void add(juce::MidiMessage message, int tick)
    {
        message.setTimeStamp(tick);
        events.addEvent(message);
    }
    int nextVariation()
    {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int>((seed >> 16) % 21u) - 10;
    }

    uint32_t seed = 1;
};
}

// Eight bars at 120 bpm, pedal changed on every bar: a sixteenth-note bass arpeggio, a
// sixteenth-note chord tremolo alternating between two voicings, and a sixteenth-note melody
// line, so some hundred notes a bar ring together under the pedal; then a held final chord.
juce::MidiMessageSequence densePedalledPiano()
{
    struct Chord
    {
        int root;
        bool minor;
    };
    static constexpr Chord kProgression[8] = { { 48, false }, { 45, true },  { 41, false }, { 43, false },
                                               { 48, false }, { 45, true },  { 50, true },  { 43, false } };
    static constexpr int kMajorScale[7] = { 0, 2, 4, 5, 7, 9, 11 };
    constexpr int kBar = 4 * kTicksPerQuarter;
    constexpr int kSixteenth = kTicksPerQuarter / 4;

    PieceWriter writer;
    int melodyStep = 0;
    for (int bar = 0; bar < 8; ++bar)
    {
        const int start = bar * kBar;
        const Chord chord = kProgression[bar];
        const int third = chord.minor ? 3 : 4;
        const int bassTones[8] = { 0, 7, 12, 12 + third, 19, 12 + third, 12, 7 };
        // The pedal goes down just after the new bass note and comes up just before the next bar.
        writer.pedal(start + 30, true);
        writer.pedal(start + kBar - 20, false);
        for (int step = 0; step < 16; ++step)
        {
            const int tick = start + step * kSixteenth;
            writer.note(tick, kSixteenth - 10, chord.root - 12 + bassTones[step % 8], step % 4 == 0 ? 82 : 64);

            const int upper = chord.root + 24;
            const bool high = (step % 2) == 1;
            const int voicing[4] = { high ? third : 0, high ? 7 : third, high ? 12 : 7, high ? 12 + third : 12 };
            for (int key : voicing)
                writer.note(tick, kSixteenth - 20, upper + key, 62);

            // The melody walks the C major scale over two octaves, up and down.
            const int position = melodyStep < 14 ? melodyStep : 28 - melodyStep;
            melodyStep = (melodyStep + 1) % 28;
            writer.note(tick, kSixteenth - 10, 72 + 12 * (position / 7) + kMajorScale[position % 7], 88);
        }
    }
    const int finale = 8 * kBar;
    writer.pedal(finale + 30, true);
    for (int key : { 36, 48, 55, 60, 64, 67, 72, 76, 79, 84 })
        writer.note(finale, kBar, key, 80);
    writer.pedal(finale + kBar, false);
    writer.end(finale + kBar + kTicksPerQuarter);
    return writer.events;
}

// Pedal down, then four quick strikes of each of 80 keys (A0 to E6) within about two thirds of a
// second: 320 notes held by the pedal, as many as the engine's voice pool holds. Released after
// four seconds.
juce::MidiMessageSequence chord320()
{
    constexpr int kKeys = 80;
    constexpr int kStrikes = 4;
    constexpr int kFirstKey = 21;
    constexpr int kStart = kTicksPerQuarter / 2;
    PieceWriter writer;
    writer.pedal(0, true);
    for (int strike = 0; strike < kStrikes; ++strike)
        for (int k = 0; k < kKeys; ++k)
            writer.note(kStart + (strike * kKeys + k) * 2, kTicksPerQuarter / 10, kFirstKey + k, 90);
    const int release = kStart + 8 * kTicksPerQuarter;
    writer.pedal(release, false);
    writer.end(release + 2 * kTicksPerQuarter);
    return writer.events;
}
}
