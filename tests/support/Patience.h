#pragma once

// How long a test waits for something it expects to happen before it calls it a failure: far
// above what a machine loaded three times over takes, and ended early by the event itself, so
// it costs nothing when things work.
namespace testsupport
{
inline constexpr int kPatienceMs = 120000;
}
