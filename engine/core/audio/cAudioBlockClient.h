#pragma once

// Told at the start of every render, on the audio thread, before the queued messages are
// carried out: what it posts and commits then reaches the same block.
class cAudioBlockClient
{
public:
    virtual ~cAudioBlockClient() = default;
    virtual void beginBlock() noexcept = 0;
};
