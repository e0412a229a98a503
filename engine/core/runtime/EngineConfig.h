#pragma once

#include <cstdint>

// The engine's fixed sizes, in one place.
constexpr int kEngineBlockSize = 64;      // frames per engine render
constexpr int kVoicePoolSize = 320;       // voices in the pool
constexpr int kAudioMessageQueueSize = 2048;
constexpr int kJobListSize = 1024;        // jobs per job list
constexpr int kMidiChannelCount = 16;

// Process-wide engine sample rate: 48000 until the processor sets it, before it builds the
// engine. Engine objects read it when they are built.
inline float g_engineSampleRate = 48000.0f;
