/*
 * Builds the whole editor panel, lays it out from its current size and routes requests between its
 * parts. The top bar, side panels and carousel broadcast a change when they want a page, and
 * changeListenerCallback passes that page to the overlay card. The overlay's own broadcast shows
 * or hides the dimming backdrop. Its visibility, watched through the component listener, disables
 * everything behind the card and later gives the focus back. Global messages from the processor
 * re-read the keyboard's MIDI channel settings or reveal the no-sounds line.
 */
#include "ui/MainPanelComponent.h"

#include "plugin/PluginProcessor.h"
#include "ui/pages/OverlayComponentHolder.h"
#include "ui/panels/AIAssistantComponent.h"
#include "ui/panels/ImageCarouselComponent.h"
#include "ui/panels/LeftPanelComponent.h"
#include "ui/panels/RightPanelComponent.h"
#include "ui/panels/TopBarComponent.h"

namespace
{
// The page the overlay opens whenever the carousel broadcasts; the other panels say which page
// they want.
constexpr int kLoadPresetPage = 9;
}

MainPanelComponent::MainPanelComponent(AudioPluginAudioProcessor& p) : processor(p)
{
    // Creation order is the stacking order, bottom first.
    topBar = std::make_unique<TopBarComponent>(processor);
    topBar->addChangeListener(this);
    addAndMakeVisible(*topBar);

    carousel = std::make_unique<ImageCarouselComponent>(processor);
    carousel->addChangeListener(this);
    addAndMakeVisible(*carousel);

    noSoundsNotice.setText(kNoSoundsText, juce::dontSendNotification);
    noSoundsNotice.setJustificationType(juce::Justification::centred);
    noSoundsNotice.setColour(juce::Label::backgroundColourId, juce::Colour(kBackdrop));
    noSoundsNotice.setColour(juce::Label::textColourId, juce::Colours::white);
    noSoundsNotice.setInterceptsMouseClicks(false, false);
    // Added hidden, and shown only by showNoSoundsNotice; clicks pass through it to the carousel
    // underneath.
    addChildComponent(noSoundsNotice);

    // The notes MIDI plays light their keys at the window's refresh.
    keyboard = std::make_unique<OnScreenKeyboard>(processor.getKeyboardState(),
                                                  juce::MidiKeyboardComponent::horizontalKeyboard,
                                                  [&processor = processor] { processor.showPlayedKeys(); });
    // The channel and the displayed channels come from the processor here, and again on every
    // settings-changed message.
    applyKeyboardChannel();
    // Playing the on-screen keys never takes the focus from the component that has it.
    keyboard->setMouseClickGrabsKeyboardFocus(false);
    // The 88 keys from A0 to C8 (52 white keys) fill the width exactly: nothing to scroll to.
    keyboard->setAvailableRange(kLowestKey, kHighestKey);
    keyboard->setScrollButtonsVisible(false);
    addAndMakeVisible(*keyboard);

    leftPanel = std::make_unique<LeftPanelComponent>(processor);
    leftPanel->addChangeListener(this);
    addAndMakeVisible(*leftPanel);

    rightPanel = std::make_unique<RightPanelComponent>(processor);
    rightPanel->addChangeListener(this);
    addAndMakeVisible(*rightPanel);

    aiView = std::make_unique<AIAssistantComponent>(processor.getAIAssistantModel());
    addAndMakeVisible(*aiView);

    backdrop = std::make_unique<SolidColor>();
    backdrop->setColour(juce::Colour(kBackdrop));
    // The card is modal to the panel: a click that misses it lands on the backdrop and does
    // nothing, instead of switching or playing what is dimmed behind it.
    backdrop->setInterceptsMouseClicks(true, false);
    // Stays hidden until the overlay broadcasts that it is visible.
    addChildComponent(*backdrop);

    overlay = std::make_unique<OverlayComponentHolder>(processor);
    overlay->addChangeListener(this);
    // Listens twice: the change broadcast drives the backdrop, and the visibility callback drives
    // enabling and focus.
    overlay->addComponentListener(this);
    addChildComponent(*overlay);

    focusRing = std::make_unique<FocusRing>(*this);

    // Registered last, so a message can only arrive once every child it touches exists.
    processor.getMessages().addListener(this);
}

MainPanelComponent::~MainPanelComponent()
{
    // The processor's messages are cut off first, then each broadcaster this panel listens to, so
    // no callback reaches it while its children are being destroyed.
    processor.getMessages().removeListener(this);
    focusRing.reset();
    overlay->removeComponentListener(this);
    overlay->removeChangeListener(this);
    rightPanel->removeChangeListener(this);
    leftPanel->removeChangeListener(this);
    carousel->removeChangeListener(this);
    topBar->removeChangeListener(this);

    aiView.reset();
    backdrop.reset();
    overlay.reset();
    rightPanel.reset();
    leftPanel.reset();
    keyboard.reset();
    carousel.reset();
    topBar.reset();
}

void MainPanelComponent::applyKeyboardChannel()
{
    keyboard->setMidiChannel(processor.getKeyboardMidiChannel());
    keyboard->setMidiChannelsToDisplay(processor.getKeyboardMidiChannelMask());
}

void MainPanelComponent::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(kBackground));
}

void MainPanelComponent::resized()
{
    const int w = getWidth(), h = getHeight();
    // At 800 x 550 the bar is int(36.67) = 36 high and the keyboard int(68.75) = 68, which leaves
    // 446 for the columns starting at y 36.
    const int barHeight = static_cast<int>(h / 15.0);
    const int keyboardHeight = static_cast<int>(h * 0.125);

    backdrop->setBounds(getLocalBounds());
    topBar->setBounds(0, 0, w, barHeight);

    keyboard->setBounds(0, h - keyboardHeight, w, keyboardHeight);
    // 52 white keys share the width: at 800 wide each is about 15.4, so A0 to C8 fit exactly.
    keyboard->setKeyWidth(float(w) / 52.0f);
    keyboard->setOctaveForMiddleC(processor.getMiddleCOctave());
    keyboard->setLowestVisibleKey(kLowestKey);

    juce::Grid grid;
    using Fr = juce::Grid::Fr;
    grid.templateColumns = { juce::Grid::TrackInfo(Fr(1)), juce::Grid::TrackInfo(Fr(1)), juce::Grid::TrackInfo(Fr(1)) };
    grid.templateRows = { juce::Grid::TrackInfo(Fr(1)) };
    grid.items = { juce::GridItem(*leftPanel), juce::GridItem(*carousel), juce::GridItem(*rightPanel) };
    grid.performLayout({ 0, barHeight, w, h - barHeight - keyboardHeight });

    // The card is inset 48 on each side, 32 from the top and 66 from the bottom: 704 x 452 at (48,
    // 32) on an 800 x 550 panel.
    auto card = getLocalBounds();
    card.removeFromTop(32);
    card.removeFromLeft(48);
    card.removeFromRight(48);
    card.removeFromBottom(66);
    overlay->setBounds(card);

    const auto middle = carousel->getBounds();
    // Just under the name and its colour bar, above every picture's name plate (which the middle
    // of the column crosses).
    noSoundsNotice.setBounds(middle.getX(), middle.getY() + juce::roundToInt(carousel->getBarArea().getBottom()) + 6,
                             middle.getWidth(), 28);
    // The assistant fills the middle column from half the height down to the column's bottom: from
    // 275 to 482 at a height of 550, so 207 high.
    aiView->setBounds(middle.getX(), h / 2, middle.getWidth(), middle.getBottom() - h / 2);
}

void MainPanelComponent::showNoSoundsNotice()
{
    noSoundsNotice.setVisible(true);
}

void MainPanelComponent::changeListenerCallback(juce::ChangeBroadcaster* source)
{
    // Separate ifs: each source is compared on its own, and only the one that broadcast matches.
    if (source == leftPanel.get())
        overlay->showPage(leftPanel->getRequestedPage());
    if (source == rightPanel.get())
        overlay->showPage(rightPanel->getRequestedPage());
    if (source == topBar.get())
        overlay->showPage(topBar->getRequestedPage());
    if (source == carousel.get())
        overlay->showPage(kLoadPresetPage);
    if (source == overlay.get())
        backdrop->setVisible(overlay->isVisible());
}

void MainPanelComponent::componentVisibilityChanged(juce::Component& component)
{
    if (&component != overlay.get())
        return;
    const bool open = overlay->isVisible();
    if (open)
    {
        auto* focused = juce::Component::getCurrentlyFocusedComponent();
        // The focus is remembered only if it sits in this panel but outside the card. The
        // SafePointer turns null if that component is deleted while the card is open.
        focusBeforeCard = isParentOf(focused) && !overlay->isParentOf(focused) ? focused : nullptr;
    }
    // Disabled, the panels behind take neither the focus (Tab skips them) nor a key.
    for (juce::Component* behind : { static_cast<juce::Component*>(topBar.get()),
                                     static_cast<juce::Component*>(carousel.get()),
                                     static_cast<juce::Component*>(keyboard.get()),
                                     static_cast<juce::Component*>(leftPanel.get()),
                                     static_cast<juce::Component*>(rightPanel.get()),
                                     static_cast<juce::Component*>(aiView.get()) })
        behind->setEnabled(!open);
    // The focus goes back only if the remembered component still exists and is showing; otherwise
    // it stays where closing left it.
    if (!open && focusBeforeCard != nullptr && focusBeforeCard->isShowing())
        focusBeforeCard->grabKeyboardFocus();
}

void MainPanelComponent::handleGlobalMessage(const GlobalMessages::Message& message)
{
    // A settings change may move the keyboard to another channel or channel mask, so both are read
    // again.
    if (message.type == GlobalMessages::kSettingsChanged)
        applyKeyboardChannel();
    if (message.type == GlobalMessages::kSoundProblemAnswered)
        showNoSoundsNotice();
}
