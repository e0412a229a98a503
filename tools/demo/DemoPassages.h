#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// The demo pieces: the render tool writes them as MIDI files to be played and measured, and the
// demo set tool plays the dense one to give each tone its headroom. Channel 1, time stamps in
// ticks of `kTicksPerQuarter` at 120 beats per minute; the velocities vary by a fixed
// pseudo-random sequence, so every run makes the same pieces.
namespace demo
{
constexpr int kTicksPerQuarter = 480;
// 120 beats per minute: a quarter note lasts half a second.
constexpr int kTempoMicroseconds = 500000;

juce::MidiMessageSequence densePedalledPiano();
juce::MidiMessageSequence chord320();
}
