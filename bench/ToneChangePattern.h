#pragma once

// The blocks of a tone change, shared by the engine's benchmark and libfluidsynth's so that both
// play the same: ten held keys, the change in a block of its own, the keys let go in the next,
// the worst of the blocks from the change on taken as its figure; 64 frames at 48 kHz.
namespace tonechange
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 64;
// Blocks timed from the change on: the change itself, then the new tone's first notes.
constexpr int kBlocksAfterChange = 8;
// The audio a brisk player lets pass between two changes, half a second, rendered: the released
// notes of earlier tones fade in it as they would live, instead of piling up. Its last blocks
// are the steady figure.
constexpr int kBlocksBetweenChanges = static_cast<int>(kRate / 2) / kBlock;
constexpr int kSteadyBlocks = 20;
constexpr int kHeldKeys[10] = { 36, 43, 48, 52, 55, 60, 64, 67, 72, 76 };
}
