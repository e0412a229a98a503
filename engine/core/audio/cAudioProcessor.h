#pragma once

// The engine's render interface: one call renders one engine block.
class cAudioProcessor
{
public:
    virtual ~cAudioProcessor() = default;

    // outputs: at least two channel pointers (left, right).
    virtual void render(float* const* outputs, int frameCount) noexcept = 0;
};
