#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The row of controls along the top of a page: left to right, on one line, items at its top,
// centred as a group.
namespace pageLayout
{
inline juce::FlexBox makeControlRow()
{
    juce::FlexBox row;
    row.flexDirection = juce::FlexBox::Direction::row;
    row.flexWrap = juce::FlexBox::Wrap::noWrap;
    row.alignContent = juce::FlexBox::AlignContent::flexStart;
    row.alignItems = juce::FlexBox::AlignItems::flexStart;
    row.justifyContent = juce::FlexBox::JustifyContent::center;
    return row;
}
}
