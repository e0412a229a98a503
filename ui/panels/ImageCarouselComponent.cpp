/*
 * Shows the shown preset's instrument picture, its coloured bar and its name, with back and
 * forward arrows between them. Every refresh goes through refreshFromProgram, which reads the
 * processor's shown preset, sets the name and picture indices, and enables each arrow only where a
 * step stays inside the program range. Refreshes are triggered by bus messages, shown-program news
 * and (deferred through soundRefresh) changes of the sound parameter. The arrows and the arrow
 * keys both call step, which changes the processor's program; the display follows when the
 * processor reports the change. A click on the name notifies this carousel's own change listeners.
 */
#include "ui/panels/ImageCarouselComponent.h"

#include "BinaryData.h"
#include "plugin/Parameters.h"
#include "plugin/PluginProcessor.h"
#include "ui/widgets/LatinText.h"

namespace
{
juce::Image fromMemory(const char* data, int size)
{
    // ImageCache keeps the decoded images, so later loads of the same data reuse them.
    return juce::ImageCache::getFromMemory(data, size);
}
}

ImageCarouselComponent::ImageCarouselComponent(AudioPluginAudioProcessor& p) : processor(p)
{
    // A preset's img field picks from these 13 pictures through wrapIndex.
    instrumentImages = { fromMemory(BinaryData::piano_image_0_png, BinaryData::piano_image_0_pngSize),
                         fromMemory(BinaryData::piano_image_1_png, BinaryData::piano_image_1_pngSize),
                         fromMemory(BinaryData::piano_image_2_png, BinaryData::piano_image_2_pngSize),
                         fromMemory(BinaryData::piano_image_3_png, BinaryData::piano_image_3_pngSize),
                         fromMemory(BinaryData::piano_image_4_png, BinaryData::piano_image_4_pngSize),
                         fromMemory(BinaryData::piano_image_5_png, BinaryData::piano_image_5_pngSize),
                         fromMemory(BinaryData::piano_image_6_png, BinaryData::piano_image_6_pngSize),
                         fromMemory(BinaryData::piano_image_7_png, BinaryData::piano_image_7_pngSize),
                         fromMemory(BinaryData::piano_image_8_png, BinaryData::piano_image_8_pngSize),
                         fromMemory(BinaryData::piano_image_9_png, BinaryData::piano_image_9_pngSize),
                         fromMemory(BinaryData::piano_image_10_png, BinaryData::piano_image_10_pngSize),
                         fromMemory(BinaryData::piano_image_11_png, BinaryData::piano_image_11_pngSize),
                         fromMemory(BinaryData::piano_image_12_png, BinaryData::piano_image_12_pngSize) };
    forwardImage = fromMemory(BinaryData::forward_png, BinaryData::forward_pngSize);
    backImage = fromMemory(BinaryData::back_png, BinaryData::back_pngSize);
    // A preset's color field picks one of these six bars the same way.
    barImages = { fromMemory(BinaryData::whiteBar_png, BinaryData::whiteBar_pngSize),
                  fromMemory(BinaryData::redBar_png, BinaryData::redBar_pngSize),
                  fromMemory(BinaryData::brownBar_png, BinaryData::brownBar_pngSize),
                  fromMemory(BinaryData::yellowBar_png, BinaryData::yellowBar_pngSize),
                  fromMemory(BinaryData::blueBar_png, BinaryData::blueBar_pngSize),
                  fromMemory(BinaryData::grayBar_png, BinaryData::grayBar_pngSize) };

    nameLabel.setJustificationType(juce::Justification::centred);
    nameLabel.setFont(juce::Font(24.0f, juce::Font::plain));

    for (const auto& [button, picture] : { std::make_pair(&forwardButton, &forwardImage), std::make_pair(&backButton, &backImage) })
    {
        const juce::Image& image = *picture;
        // Every state shows the same image; only the pressed state is dimmed, to 0.75 opacity.
        button->setImages(false, true, true, image, 1.0f, juce::Colours::transparentBlack, image, 1.0f,
                               juce::Colours::transparentBlack, image, 0.75f, juce::Colours::transparentBlack, 0.0f);
    }
    forwardButton.addListener(this);
    backButton.addListener(this);
    addAndMakeVisible(forwardButton);
    addAndMakeVisible(backButton);
    addAndMakeVisible(nameLabel);

    processor.getMessages().addListener(this);
    processor.getShownProgramNews().addChangeListener(this);
    // The parameter may be absent, so every use of it checks for null.
    soundParameter = processor.getParameters().getParameter(Parameters::ID::soundId);
    if (soundParameter != nullptr)
        soundParameter->addListener(this);

    // Keys reach keyPressed through this self-registered listener.
    addKeyListener(this);
    setWantsKeyboardFocus(true);
    // Clicks on the label are routed to this component's mouseDown.
    nameLabel.addMouseListener(this, false);

    refreshFromProgram();
}

ImageCarouselComponent::~ImageCarouselComponent()
{
    removeKeyListener(this);
    nameLabel.removeMouseListener(this);
    forwardButton.removeListener(this);
    backButton.removeListener(this);
    processor.getMessages().removeListener(this);
    processor.getShownProgramNews().removeChangeListener(this);
    if (soundParameter != nullptr)
        soundParameter->removeListener(this);
    // No deferred refresh may run after the carousel is gone.
    soundRefresh.cancelPendingUpdate();
}

void ImageCarouselComponent::parameterValueChanged(int, float)
{
    // Later, also on the message thread: the processor's own listener may not have taken the
    // new tone yet (listeners are called in no order to rely on).
    soundRefresh.triggerAsyncUpdate();
}

int ImageCarouselComponent::wrapIndex(int number, int count)
{
    if (count <= 0)
        return 0;
    // C++ % keeps the sign of the dividend, so the remainder is shifted up: -1 with 13 gives -1 +
    // 13 = 12, and 14 gives 1.
    const int r = number % count;
    return r < 0 ? r + count : r;
}

void ImageCarouselComponent::refreshFromProgram()
{
    // The tone that plays stands in for a preset that does not play it, or has no name (the
    // loaded one was deleted).
    const PresetEntry shown = processor.getShownPreset();
    imageNumber = shown.img;
    barColour = shown.color;
    const juce::String name = latinText::composed(shown.name);
    if (nameLabel.getText() != name)
        nameLabel.setText(name, juce::dontSendNotification);
    // At the first program index back is disabled; at the last, forward is.
    const int program = steppedFrom();
    backButton.setEnabled(program > processor.getFirstProgramIndex());
    forwardButton.setEnabled(program < processor.getLastProgramIndex());
    repaint();
}

int ImageCarouselComponent::steppedFrom()
{
    // Where another tone plays, the arrows step from the preset of that tone, whose name the
    // carousel shows; from the loaded one while no preset plays it (or while the files that
    // would tell are still being read).
    const int shown = processor.getShownProgram();
    return shown >= 0 ? shown : processor.getCurrentProgram();
}

void ImageCarouselComponent::step(int by)
{
    const int target = steppedFrom() + by;
    // A step that would leave the range does nothing, so a forward step from the last program
    // changes nothing.
    if (target >= processor.getFirstProgramIndex() && target <= processor.getLastProgramIndex())
        processor.setCurrentProgram(target);
}

void ImageCarouselComponent::handleGlobalMessage(const GlobalMessages::Message& message)
{
    // Only message types ordered before kSettingsChanged refresh the display.
    if (message.type < GlobalMessages::kSettingsChanged)
        refreshFromProgram();
}

void ImageCarouselComponent::changeListenerCallback(juce::ChangeBroadcaster*)
{
    // The preset of the tone shown has been found: the arrows step from it now.
    refreshFromProgram();
}

void ImageCarouselComponent::buttonClicked(juce::Button* button)
{
    // The new preset's name and picture arrive with the bus message of the program change.
    if (button == &forwardButton)
        step(1);
    else if (button == &backButton)
        step(-1);
    else
        return;
    // The carousel stays ready to take keyboard focus after an arrow click.
    setWantsKeyboardFocus(true);
    repaint();
}

bool ImageCarouselComponent::keyPressed(const juce::KeyPress& key, juce::Component* originatingComponent)
{
    // A press that started in a child, such as a focused button, arrives with that child and is
    // left for others.
    if (originatingComponent != this)
        return false;
    int by = 0;
    // Up and right step forward; down and left step back. Any other key is not consumed.
    if (key.isKeyCode(juce::KeyPress::upKey) || key.isKeyCode(juce::KeyPress::rightKey))
        by = 1;
    else if (key.isKeyCode(juce::KeyPress::downKey) || key.isKeyCode(juce::KeyPress::leftKey))
        by = -1;
    else
        return false;
    step(by);
    repaint();
    return true;
}

void ImageCarouselComponent::mouseDown(const juce::MouseEvent& event)
{
    // The label is told apart by its name, since its clicks arrive here through the mouse
    // listener.
    if (event.eventComponent != nullptr && event.eventComponent->getName() == nameLabel.getName())
        sendChangeMessage();
}

void ImageCarouselComponent::visibilityChanged()
{
    // Each time the carousel is shown, it again accepts keyboard focus.
    if (isShowing())
        setWantsKeyboardFocus(true);
}

void ImageCarouselComponent::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(kBackground));
    const auto& picture = instrumentImages[static_cast<size_t>(wrapIndex(imageNumber, kImageCount))];
    if (picture.isValid())
        g.drawImage(picture, 0, 0, getWidth(), getHeight(), 0, 0, picture.getWidth(), picture.getHeight());
    const auto& bar = barImages[static_cast<size_t>(wrapIndex(barColour, kBarCount))];
    if (bar.isValid() && !barArea.isEmpty())
        g.drawImage(bar, barArea, juce::RectanglePlacement::stretchToFit);
}

void ImageCarouselComponent::resized()
{
    const int w = getWidth();
    juce::FlexBox row(juce::FlexBox::Direction::row, juce::FlexBox::Wrap::noWrap, juce::FlexBox::AlignContent::stretch,
                      juce::FlexBox::AlignItems::stretch, juce::FlexBox::JustifyContent::center);
    row.items.add(juce::FlexItem(backButton).withFlex(1.0f));
    row.items.add(juce::FlexItem(nameLabel).withFlex(6.0f));
    row.items.add(juce::FlexItem(forwardButton).withFlex(1.0f));
    // The arrow row lies 14 px down and is 48 px high, split 1:6:1. For w 400 that gives 50, 300
    // and 50 px.
    row.performLayout(juce::Rectangle<int>(0, 14, w, 48));

    // removeFromLeft/Right never take more than is left, so a narrow column gives an empty bar.
    barArea = juce::Rectangle<float>(0.0f, 62.0f, float(w), 7.0f);
    barArea.removeFromLeft(32.0f);
    barArea.removeFromRight(32.0f);
}
