/*
 * Builds the assistant's prompt, title, logo, reply bubble and spinner, and ties them to the
 * model. A Return in the prompt hands the trimmed text to the model; if the model accepts it, the
 * bubble is hidden and the spinner shown. When the model broadcasts a change, the spinner goes,
 * and the bubble either loses its text or gets the reason fitted to the room above the prompt and
 * is shown. The bubble's shown and hidden callbacks then run its grow and sink animations. resized
 * keeps the prompt on the bottom edge and stacks the bubble, logo and title above it.
 */
#include "ui/panels/AIAssistantComponent.h"

#include "BinaryData.h"
#include "online/AIAssistantModel.h"
#include "ui/JuceCompat.h"

AIAssistantComponent::AIAssistantComponent(AIAssistantModel& m) : model(&m)
{
    // The component itself takes no clicks, while its children still do.
    setInterceptsMouseClicks(false, true);

    promptEditor = std::make_unique<juce::TextEditor>("prompt");
    promptEditor->setPasswordCharacter(0);
    logo = juce::Drawable::createFromImageData(BinaryData::ailogo_svg, BinaryData::ailogo_svgSize);

    titleLabel = std::make_unique<juce::Label>("title", "AI Preset Search");
    titleLabel->setBorderSize(juce::BorderSize<int>(0));
    titleLabel->setJustificationType(juce::Justification::centredBottom);

    bubble = std::make_unique<TextBubble>(-1);
    bubble->addListener(this);

    // A hint, paler than typed text yet clear against the field.
    promptEditor->setTextToShowWhenEmpty("Your prompt here", juce::Colour(kPlaceholderColour));
    promptEditor->setJustification(juce::Justification::centredLeft);
    promptEditor->addListener(this);
    promptEditor->setLookAndFeel(&aiLookAndFeel);

    // The bar reads the progress member, which stays at -1, so it spins rather than fills.
    busyIndicator = std::make_unique<juce::ProgressBar>(progress);
    juceCompat::setSpinnerStyle(*busyIndicator);

    model->addChangeListener(this);
    // Paired with removeView in the destructor.
    model->addView();

    addAndMakeVisible(*promptEditor);
    addAndMakeVisible(*titleLabel);
    addChildComponent(*bubble);
    addChildComponent(*busyIndicator);
}

AIAssistantComponent::~AIAssistantComponent()
{
    model->removeChangeListener(this);
    model->removeView();
    // The desktop's animator must not move a bubble that is gone.
    juce::Desktop::getInstance().getAnimator().cancelAnimation(bubble.get(), false);
    bubble->removeListener(this);
    promptEditor->removeListener(this);

    // The editor is detached from aiLookAndFeel before it is destroyed, so the look-and-feel is
    // not left referenced by a component while it is in use.
    busyIndicator.reset();
    logo.reset();
    bubble.reset();
    titleLabel.reset();
    promptEditor->setLookAndFeel(nullptr);
    promptEditor.reset();
}

void AIAssistantComponent::paint(juce::Graphics& g)
{
    if (logo != nullptr)
        logo->drawWithin(g, { float(logoBounds.getX()), float(logoBounds.getY()), logoSize, logoSize },
                         juce::RectanglePlacement::centred, 1.0f);
}

juce::Rectangle<int> AIAssistantComponent::hiddenBubbleBounds() const
{
    // Same x and size as the shown bubble, but with its top at the view's height, just below the
    // bottom edge.
    return { bubbleBounds.getX(), getHeight(), bubbleBounds.getWidth(), bubbleBounds.getHeight() };
}

void AIAssistantComponent::resized()
{
    const int w = getWidth(), h = getHeight();
    // For a 300 by 200 view the prompt gets (3, 173, 294, 24), and the 18-pixel spinner sits at
    // (276, 176), inside the prompt's right end.
    promptEditor->setBounds(3, h - 27, w - 6, 24);
    const auto e = promptEditor->getBounds();
    busyIndicator->setBounds(w - 24, e.getY() + 3, 18, 18);

    // A bubble follows the prompt: a shown one stays on it, sized for its text at the new
    // width; a hidden one waits below the view.
    if (!juce::Desktop::getInstance().getAnimator().isAnimating(bubble.get()))
    {
        bubble->setSize(e.getWidth(), bubble->getHeight());
        const int textHeight = bubble->getTextHeight();
        bubbleBounds = { e.getX(), e.getY() - textHeight, e.getWidth(), textHeight };
        bubble->setBounds(bubble->isShown() ? bubbleBounds : hiddenBubbleBounds());
    }

    const float t = float(titleLabel->getFont().getStringWidthFloat(titleLabel->getText()));
    const float rowWidth = logoSize + t + 3.0f;
    // The logo and title form one centred row whose bottom lies 3 px above the prompt. For w 300
    // and title width 121, the row is 144 wide and the logo starts at x 78.
    logoBounds = { juce::roundToInt((float(w) - rowWidth) / 2.0f), juce::roundToInt(float(e.getY()) - 3.0f - logoSize),
                   juce::roundToInt(rowWidth), juce::roundToInt(logoSize) };
    // This works out to the logo's right edge: 78 + 144 - 3 - 121 = 98 = 78 + 20, so the title
    // follows the logo directly.
    titleLabel->setBounds(static_cast<int>(float(logoBounds.getWidth() + logoBounds.getX() - 3) - t), logoBounds.getY(),
                          static_cast<int>(t), static_cast<int>(logoSize));
}

bool AIAssistantComponent::keyPressed(const juce::KeyPress&)
{
    // Returns false, so every key is passed on unhandled.
    return false;
}

void AIAssistantComponent::textEditorReturnKeyPressed(juce::TextEditor&)
{
    // A refused prompt leaves the bubble, spinner and typed text untouched.
    if (!model->sendPrompt(promptEditor->getText().trim()))
        return;
    bubble->hideBubble();
    busyIndicator->setVisible(true);
}

void AIAssistantComponent::changeListenerCallback(juce::ChangeBroadcaster*)
{
    busyIndicator->setVisible(false);
    // An empty reason only clears the bubble's text; it does not hide the bubble.
    if (model->reason.isEmpty())
    {
        bubble->clearText();
        return;
    }
    // The bubble rises no higher than the view: a reason longer than that room ends with "...".
    bubble->setText(bubble->fitText(model->reason, promptEditor->getY()));
    bubble->showBubble();
}

void AIAssistantComponent::bubbleShown()
{
    const auto e = promptEditor->getBounds();
    bubble->setSize(e.getWidth(), bubble->getHeight());
    const int h = bubble->getTextHeight();
    bubbleBounds = { e.getX(), e.getY() - h, e.getWidth(), h };

    auto& animator = juce::Desktop::getInstance().getAnimator();
    // fadeOut puts a fading copy of the bubble's old look in its place, so resetting the bubble to
    // zero height and alpha below does not blink.
    animator.fadeOut(bubble.get(), kFadeOutMs);
    bubble->setBounds(e.getX(), e.getY(), e.getWidth(), 0);
    bubble->setAlpha(0.0f);
    bubble->setVisible(true);
    // Grows upward out of the prompt's top edge while it fades in, slowing towards the end.
    animator.animateComponent(bubble.get(), bubbleBounds, 1.0f, kAnimationMs, false, 1.0, 0.0);
}

void AIAssistantComponent::bubbleHidden()
{
    // The prompt is emptied once its reply bubble goes away.
    promptEditor->clear();
    // Sinks below the view while it fades out, speeding up towards the end.
    juce::Desktop::getInstance().getAnimator().animateComponent(bubble.get(), hiddenBubbleBounds(), 0.0f,
                                                                 kAnimationMs, false, 0.0, 1.0);
}
