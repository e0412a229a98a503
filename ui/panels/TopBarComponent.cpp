/*
 * Builds the strip across the top of the editor. The constructor loads the logo and makes six icon
 * buttons through makeButton, with this component listening to each. buttonClicked either asks for
 * a page through requestPage or steps the processor's undo manager back or forward. resized places
 * the logo in the middle and the buttons in two flex rows at the left and right ends, and paint
 * draws the background and the logo.
 */
#include "ui/panels/TopBarComponent.h"

#include "BinaryData.h"
#include "plugin/PluginProcessor.h"

namespace
{
// Width over height of the maker's logo.
constexpr float kLogoAspect = 3.97395243f;
}

TopBarComponent::TopBarComponent(AudioPluginAudioProcessor& p) : PageRequester(kAboutPage), processor(p)
{
    // Can be null when the embedded data does not parse, which is why paint checks it before
    // drawing.
    logo = juce::Drawable::createFromImageData(BinaryData::kestrano_logo_svg, BinaryData::kestrano_logo_svgSize);

    about = makeButton("About", "About", BinaryData::info_svg, BinaryData::info_svgSize);
    settings = makeButton("Settings", "Settings", BinaryData::settings_svg, BinaryData::settings_svgSize);
    undo = makeButton("Undo", "Undo", BinaryData::undo_svg, BinaryData::undo_svgSize);
    redo = makeButton("Redo", "Redo", BinaryData::redo_svg, BinaryData::redo_svgSize);
    save = makeButton("Save", "Save Preset", BinaryData::save_svg, BinaryData::save_svgSize);
    load = makeButton("Load", "Load Preset", BinaryData::open_svg, BinaryData::open_svgSize);
}

TopBarComponent::~TopBarComponent() = default;

std::unique_ptr<juce::DrawableButton> TopBarComponent::makeButton(const juce::String& name, const juce::String& tooltip,
                                                                  const char* svg, int svgSize)
{
    // The data is parsed twice so that the pressed image can be recoloured without changing the
    // normal one.
    auto normal = juce::Drawable::createFromImageData(svg, static_cast<size_t>(svgSize));
    auto pressed = juce::Drawable::createFromImageData(svg, static_cast<size_t>(svgSize));
    // Pressing dims the white icon; hovering leaves it as it is.
    if (pressed != nullptr)
        pressed->replaceColour(juce::Colours::white, juce::Colours::white.withAlpha(0.75f));

    auto button = std::make_unique<juce::DrawableButton>(name, juce::DrawableButton::ImageFitted);
    // setImages keeps its own copies, so the local drawables can be freed when this returns; with
    // no hover image given, hovering shows the normal one.
    button->setImages(normal.get(), nullptr, pressed.get());
    button->setColour(juce::DrawableButton::backgroundColourId, juce::Colours::transparentBlack);
    // buttonClicked tells the buttons apart by pointer, so the name given here only matters to
    // findButton.
    button->addListener(this);
    button->setTooltip(tooltip);
    addAndMakeVisible(*button);
    return button;
}

// A linear search over the six buttons by the name passed to makeButton, not by the tooltip, so
// "Save" matches but "Save Preset" does not. Returns null when no name matches.
juce::DrawableButton* TopBarComponent::findButton(const juce::String& name) const
{
    for (auto* button : { about.get(), settings.get(), undo.get(), redo.get(), save.get(), load.get() })
        if (button->getName() == name)
            return button;
    return nullptr;
}

void TopBarComponent::buttonClicked(juce::Button* button)
{
    // The undo manager may be absent. The undo and redo branches check for that and also ask
    // canUndo or canRedo, so a click with an empty history does nothing.
    auto* history = processor.getParameters().undoManager;
    if (button == about.get())
        requestPage(kAboutPage);
    else if (button == settings.get())
        requestPage(kSettingsPage);
    else if (button == save.get())
        requestPage(kSavePage);
    else if (button == load.get())
        requestPage(kLoadPage);
    else if (button == undo.get() && history != nullptr && history->canUndo())
        history->undo();
    else if (button == redo.get() && history != nullptr && history->canRedo())
        history->redo();
}

void TopBarComponent::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(0xff333333));
    if (logo != nullptr)
        logo->drawWithin(g, logoArea, juce::RectanglePlacement::centred, 1.0f);
}

void TopBarComponent::resized()
{
    const int w = getWidth(), h = getHeight();
    // The logo keeps its aspect ratio at the full strip height. For example, with w = 800 its left
    // edge is 400 - lw/2; w/2 is integer division, so w = 801 gives the same edge.
    const float lw = float(h) * kLogoAspect;
    logoArea = { float(w / 2) - 0.5f * lw, 0.0f, lw, float(h) };

    // The icon side leaves 12 px of the height free. With h = 40, s = 28, and the 2 px margins
    // make each item 32 px tall, centred vertically.
    const float s = float(h - 12);
    auto row = [](juce::FlexBox::JustifyContent justify) {
        juce::FlexBox box;
        box.flexDirection = juce::FlexBox::Direction::row;
        box.flexWrap = juce::FlexBox::Wrap::noWrap;
        box.alignContent = juce::FlexBox::AlignContent::center;
        box.alignItems = juce::FlexBox::AlignItems::center;
        box.justifyContent = justify;
        return box;
    };
    auto item = [](juce::Component& c, float width, float height) {
        return juce::FlexItem(c).withWidth(width).withHeight(height).withMargin(juce::FlexItem::Margin(2.0f));
    };

    juce::FlexBox right = row(juce::FlexBox::JustifyContent::flexEnd);
    right.items.add(item(*undo, s, s));
    right.items.add(item(*redo, s, s));
    right.items.add(item(*save, s, s));
    right.items.add(item(*load, 1.2f * s, s));
    // Both rows are laid out over the whole bounds, and their justification alone keeps them at
    // opposite ends.
    right.performLayout(getLocalBounds());

    juce::FlexBox left = row(juce::FlexBox::JustifyContent::flexStart);
    left.items.add(item(*about, s, s));
    left.items.add(item(*settings, s, s));
    left.performLayout(getLocalBounds());
}
