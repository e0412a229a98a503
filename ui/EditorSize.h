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
namespace detail
{
// The widths whose height at the ratio lies within the limits too; where none does (limits cut
// to a small screen), the largest alone. The products are nudged so that a whole one is not
// rounded past by the floating point.
struct Widths
{
    int lowest = 1, highest = 1;
};

inline Widths widthsAt(const juce::ComponentBoundsConstrainer& limits, double ratio)
{
    const int minWidth = limits.getMinimumWidth(), minHeight = limits.getMinimumHeight();
    const int maxWidth = std::max(minWidth, limits.getMaximumWidth());
    const int maxHeight = std::max(minHeight, limits.getMaximumHeight());
    const int lowest = std::max(minWidth, static_cast<int>(std::ceil(minHeight * ratio - 1e-9)));
    const int highest = std::max(1, std::min(maxWidth, static_cast<int>(std::floor(maxHeight * ratio + 1e-9))));
    return { std::min(lowest, highest), highest };
}

// The editor's height at `width`, as its own resizing rounds it.
inline int heightAt(double ratio, int width)
{
    return std::max(1, juce::roundToInt(width / ratio));
}
}

// Whether the editor takes `width` x `height`: within its limits and, at a fixed ratio, between
// its smallest and largest size at that ratio with the height its width has there, give or take
// a pixel: a host that sizes by the ratio it was told (a fraction of whole numbers) may land a
// pixel off the editor's own rounding. The leeway is for the ratio only, never past the limits.
inline bool takes(const juce::ComponentBoundsConstrainer* limits, int width, int height)
{
    if (width < 1 || height < 1 || width > 32768 || height > 32768)
        return false;
    if (limits == nullptr)
        return true;
    const double ratio = limits->getFixedAspectRatio();
    if (ratio <= 0.0)
        return width >= limits->getMinimumWidth() && height >= limits->getMinimumHeight()
               && width <= std::max(limits->getMinimumWidth(), limits->getMaximumWidth())
               && height <= std::max(limits->getMinimumHeight(), limits->getMaximumHeight());
    const auto widths = detail::widthsAt(*limits, ratio);
    return width >= widths.lowest && width <= widths.highest && height >= detail::heightAt(ratio, widths.lowest)
           && height <= detail::heightAt(ratio, widths.highest) && std::abs(height - detail::heightAt(ratio, width)) <= 1;
}

// The size nearest to `width` x `height` that the editor takes: a size it takes comes back as it
// is; any other, at its ratio, the largest that fits inside the size asked for, unless that is
// below the editor's smallest size. Heights follow widths as the editor's own resizing rounds them.
inline juce::Point<int> nearest(const juce::ComponentBoundsConstrainer* limits, int width, int height)
{
    width = juce::jlimit(1, 32768, width);
    height = juce::jlimit(1, 32768, height);
    if (limits == nullptr || takes(limits, width, height))
        return { width, height };
    const int minWidth = limits->getMinimumWidth(), minHeight = limits->getMinimumHeight();
    const double ratio = limits->getFixedAspectRatio();
    if (ratio <= 0.0)
        return { juce::jlimit(minWidth, std::max(minWidth, limits->getMaximumWidth()), width),
                 juce::jlimit(minHeight, std::max(minHeight, limits->getMaximumHeight()), height) };

    int w = width;
    if (detail::heightAt(ratio, w) > height)
        w = juce::roundToInt(height * ratio);
    while (w > 1 && detail::heightAt(ratio, w) > height)
        --w;
    const auto widths = detail::widthsAt(*limits, ratio);
    w = juce::jlimit(widths.lowest, widths.highest, w);
    return { w, detail::heightAt(ratio, w) };
}

inline juce::Point<int> nearest(juce::AudioProcessorEditor& editor, int width, int height)
{
    return nearest(editor.getConstrainer(), width, height);
}

inline bool takes(juce::AudioProcessorEditor& editor, int width, int height)
{
    return takes(editor.getConstrainer(), width, height);
}

// An editor's limits and ratio that leave a size the editor takes as it was asked for, and give
// only sizes it takes: JUCE rounds every size it constrains to its own rounding of the ratio (a
// host's size a pixel off it, and the musician's size opened again with it, would be lost), and
// where its limits and ratio disagree it lands past a limit or a pixel under the smallest size.
struct KeepingConstrainer final : juce::ComponentBoundsConstrainer
{
    void checkBounds(juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previous, const juce::Rectangle<int>& limits,
                     bool top, bool left, bool bottom, bool right) override
    {
        const auto asked = bounds;
        juce::ComponentBoundsConstrainer::checkBounds(bounds, previous, limits, top, left, bottom, right);
        if (takes(this, asked.getWidth(), asked.getHeight()))
        {
            if (bounds.getWidth() != asked.getWidth() || bounds.getHeight() != asked.getHeight())
                bounds = asked;
        }
        else if (!takes(this, bounds.getWidth(), bounds.getHeight()))
        {
            // The edges dragged move; the others stay.
            const auto size = nearest(this, bounds.getWidth(), bounds.getHeight());
            bounds = { left ? bounds.getRight() - size.x : bounds.getX(), top ? bounds.getBottom() - size.y : bounds.getY(),
                       size.x, size.y };
        }
    }
};
}
