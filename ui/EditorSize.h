#pragma once

// The sizes an editor takes, as both plug-in wrappers answer a host that sizes it: within the
// editor's limits and, where it keeps a fixed ratio, at that ratio. An editor set to any other
// size scales to its width and is cut off below, or leaves a band under itself.
#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace editorSize
{
// The size nearest to `width` x `height` that the editor takes: at its ratio, the largest that
// fits inside the size asked for, unless that is below the editor's smallest size; a size the
// editor takes comes back as it is. Heights follow widths as the editor's own resizing rounds them.
inline juce::Point<int> nearest(const juce::ComponentBoundsConstrainer* limits, int width, int height)
{
    width = juce::jlimit(1, 32768, width);
    height = juce::jlimit(1, 32768, height);
    if (limits == nullptr)
        return { width, height };
    const int minWidth = limits->getMinimumWidth(), minHeight = limits->getMinimumHeight();
    const int maxWidth = std::max(minWidth, limits->getMaximumWidth());
    const int maxHeight = std::max(minHeight, limits->getMaximumHeight());
    const double ratio = limits->getFixedAspectRatio();
    if (ratio <= 0.0)
        return { juce::jlimit(minWidth, maxWidth, width), juce::jlimit(minHeight, maxHeight, height) };

    const auto heightOf = [ratio](int w) { return juce::roundToInt(w / ratio); };
    int w = width;
    if (heightOf(w) > height)
        w = juce::roundToInt(height * ratio);
    while (w > 1 && heightOf(w) > height)
        --w;
    // The widths whose height at the ratio lies within the limits too; where none does (limits
    // cut to a small screen), the largest.
    const int lowest = std::max(minWidth, static_cast<int>(std::ceil(minHeight * ratio)));
    const int highest = std::max(1, std::min(maxWidth, static_cast<int>(std::floor(maxHeight * ratio))));
    w = juce::jlimit(std::min(lowest, highest), highest, w);
    return { w, std::max(1, heightOf(w)) };
}

// Whether the editor takes `width` x `height`: a host that sizes by the ratio it was told (a
// fraction of whole numbers) may land a pixel off the editor's own rounding.
inline bool takes(const juce::ComponentBoundsConstrainer* limits, int width, int height)
{
    // The pixel's leeway is for the ratio only: never below the smallest size nor past the largest.
    if (limits != nullptr
        && (width < limits->getMinimumWidth() || height < limits->getMinimumHeight()
            || width > std::max(limits->getMinimumWidth(), limits->getMaximumWidth())
            || height > std::max(limits->getMinimumHeight(), limits->getMaximumHeight())))
        return false;
    const auto size = nearest(limits, width, height);
    return std::abs(size.x - width) <= 1 && std::abs(size.y - height) <= 1;
}

inline juce::Point<int> nearest(juce::AudioProcessorEditor& editor, int width, int height)
{
    return nearest(editor.getConstrainer(), width, height);
}

inline bool takes(juce::AudioProcessorEditor& editor, int width, int height)
{
    return takes(editor.getConstrainer(), width, height);
}

// An editor's limits and ratio that leave a size the editor takes as it was asked for: JUCE
// rounds every size it constrains to its own rounding of the ratio, a host's size a pixel off it
// (and the musician's size, opened again, with it).
struct KeepingConstrainer final : juce::ComponentBoundsConstrainer
{
    void checkBounds(juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previous, const juce::Rectangle<int>& limits,
                     bool top, bool left, bool bottom, bool right) override
    {
        const auto asked = bounds;
        juce::ComponentBoundsConstrainer::checkBounds(bounds, previous, limits, top, left, bottom, right);
        if (bounds.getWidth() != asked.getWidth() || bounds.getHeight() != asked.getHeight())
            if (takes(this, asked.getWidth(), asked.getHeight()))
                bounds = asked;
    }
};
}
