/*
 * Holds every editing page as a child and shows at most one. showPage sets the title and makes
 * that page visible, closePage hides them all, and the open flag keeps a second showPage from
 * acting until the card is closed. The fixed pages are built once in the constructor; the three
 * effect pages are built fresh on each showing and parked in retiredEffectPage when replaced.
 * Change messages from the save page or the browser close the card, and one from an effect page
 * rebuilds it for the new type. Each show or hide is broadcast to the card's own listeners.
 */
#include "ui/pages/OverlayComponentHolder.h"

#include "BinaryData.h"
#include "plugin/PluginProcessor.h"
#include "ui/JuceCompat.h"
#include "ui/pages/AboutPageComponent.h"
#include "ui/pages/AmbienceEditorComponent.h"
#include "ui/pages/EffectsEditorComponent.h"
#include "ui/pages/PresetBrowser.h"
#include "ui/pages/PresetSavePopup.h"
#include "ui/pages/SettingsPageComponent.h"
#include "ui/pages/TemperamentEditorComponent.h"
#include "ui/pages/VelocityCompandEditorComponent.h"

namespace
{
// Indexed by page number, in the same order as the switch in getPageComponent.
const char* const kTitles[OverlayComponentHolder::kPageCount] = {
    "Edit EFX 1", "Edit EFX 2", "Edit EFX 3", "Edit Velocity Curve", "Edit Temperament",
    "Edit Ambience", "About", "Settings", "Save Preset", "Load Preset",
};
}

OverlayComponentHolder::OverlayComponentHolder(AudioPluginAudioProcessor& p) : processor(p)
{
    // The one image serves for the normal, over and down states.
    const auto close = juce::ImageCache::getFromMemory(BinaryData::close_png, BinaryData::close_pngSize);
    closeButton.setImages(false, true, true, close, 1.0f, juce::Colours::white, close, 1.0f, juce::Colours::white, close,
                          1.0f, juce::Colours::white);
    closeButton.addListener(this);
    // Tab goes round the card's own controls and never out of it.
    setWantsKeyboardFocus(true);
    setFocusContainerType(juce::Component::FocusContainerType::keyboardFocusContainer);

    temperamentPage = std::make_unique<TemperamentEditorComponent>(processor);
    velocityPage = std::make_unique<VelocityCompandEditorComponent>(processor);
    aboutPage = std::make_unique<AboutPageComponent>(processor);
    ambiencePage = std::make_unique<AmbienceEditorComponent>(processor);
    savePage = std::make_unique<PresetSavePopup>(processor);
    savePage->addChangeListener(this);
    browserPage = std::make_unique<PresetBrowser>(processor);
    browserPage->addChangeListener(this);
    settingsPage = std::make_unique<SettingsPageComponent>(processor);

    addAndMakeVisible(closeButton);
    // Added hidden; showPage makes one visible at a time.
    for (auto* pageComponent : { temperamentPage.get(), aboutPage.get(), velocityPage.get(), ambiencePage.get(),
                                 savePage.get(), browserPage.get(), settingsPage.get() })
        addChildComponent(pageComponent);

    setVisible(false);
}

OverlayComponentHolder::~OverlayComponentHolder()
{
    // Listeners come off before the members destroy the pages.
    savePage->removeChangeListener(this);
    browserPage->removeChangeListener(this);
    for (auto& effectPage : effectPages)
        if (effectPage != nullptr)
            effectPage->removeAllChangeListeners();
}

juce::String OverlayComponentHolder::titleForPage(int number)
{
    // Outside 0 to 9 the title is empty.
    return number >= 0 && number < kPageCount ? juce::String(kTitles[number]) : juce::String();
}

std::unique_ptr<OverlayPage> OverlayComponentHolder::makeEffectPage(int slot)
{
    return std::make_unique<EffectsEditorComponent>(processor, slot);
}

OverlayPage* OverlayComponentHolder::getPageComponent(int number) const
{
    switch (number)
    {
        // Null until the slot's page is first shown.
        case 0: case 1: case 2: return effectPages[static_cast<size_t>(number)].get();
        case 3: return velocityPage.get();
        case 4: return temperamentPage.get();
        case 5: return ambiencePage.get();
        case 6: return aboutPage.get();
        case 7: return settingsPage.get();
        case 8: return savePage.get();
        case 9: return browserPage.get();
        default: return nullptr;
    }
}

void OverlayComponentHolder::showPage(int number)
{
    page = number;
    // While open, a request only updates the stored number.
    if (open)
        return;
    open = true;
    setVisible(true);

    // Any number outside 0 to 9 ends up in closePage, which undoes the open flag and visibility
    // set above.
    if (number >= 0 && number <= 2)
    {
        title = kTitles[number];
        auto& slot = effectPages[static_cast<size_t>(number)];
        if (slot != nullptr)
            removeChildComponent(slot.get());
        // The old page may be the broadcaster whose message is being delivered right now: it is
        // kept until the next rebuild, never deleted under its own notification.
        retiredEffectPage = std::move(slot);
        slot = makeEffectPage(number);
        addAndMakeVisible(*slot);
        // A child added after the last resize gets no bounds from resized, so they are set here.
        slot->setBounds(contentBounds);
        // closePage drops this listener again, so a message from a closed effect page cannot
        // rebuild it.
        slot->addChangeListener(this);
        focusShownPage();
    }
    else if (number >= 3 && number < kPageCount)
    {
        title = kTitles[number];
        getPageComponent(number)->setVisible(true);
        focusShownPage();
    }
    else
    {
        closePage();
    }
    repaint();
}

void OverlayComponentHolder::focusShownPage()
{
    auto* shown = getPageComponent(page);
    // A page that takes the focus itself as it shows (the browser's search field) keeps it.
    if (shown == nullptr || shown->hasKeyboardFocus(true))
        return;
    // Without a control that wants it, the focus passes up to the card.
    shown->grabKeyboardFocus();
}

bool OverlayComponentHolder::keyPressed(const juce::KeyPress& key)
{
    // The card itself has the focus after a click on its background: Tab goes on to its first
    // control (Shift-Tab: the last), where JUCE's Tab would find no next control of the card.
    if (key.isKeyCode(juce::KeyPress::tabKey) && hasKeyboardFocus(false))
    {
        // The traverser lists the card's focusable controls in Tab order; Shift picks the last
        // one.
        const auto controls = createKeyboardFocusTraverser()->getAllComponents(this);
        if (!controls.empty())
        {
            (key.getModifiers().isShiftDown() ? controls.back() : controls.front())->grabKeyboardFocus();
            return true;
        }
    }
    if (key.isKeyCode(juce::KeyPress::escapeKey) && open)
    {
        closePage();
        return true;
    }
    return false;
}

void OverlayComponentHolder::closePage()
{
    setVisible(false);
    title.clear();
    temperamentPage->setVisible(false);
    velocityPage->setVisible(false);
    aboutPage->setVisible(false);
    for (auto& effectPage : effectPages)
    {
        if (effectPage != nullptr)
        {
            effectPage->setVisible(false);
            // Removing the listeners keeps a change message still pending from a hidden effect
            // page from reopening the card.
            effectPage->removeAllChangeListeners();
        }
    }
    ambiencePage->setVisible(false);
    savePage->setVisible(false);
    browserPage->setVisible(false);
    settingsPage->setVisible(false);
    // Cleared last, so showPage acts again only once everything is hidden.
    open = false;
}

void OverlayComponentHolder::buttonClicked(juce::Button* button)
{
    if (button == &closeButton)
        closePage();
}

void OverlayComponentHolder::changeListenerCallback(juce::ChangeBroadcaster* source)
{
    // Saving or loading a preset ends the page's task, so the card closes.
    if (source == browserPage.get())
        closePage();
    if (source == savePage.get())
        closePage();
    for (int slot = 0; slot < 3; ++slot)
    {
        if (source == effectPages[static_cast<size_t>(slot)].get())
        {
            // Rebuilt for the slot's new effect type.
            closePage();
            // closePage must run first: with the card open, showPage would only store the number.
            showPage(slot);
            return;
        }
    }
}

void OverlayComponentHolder::visibilityChanged()
{
    // Fires on every show and hide; JUCE delivers change messages asynchronously and merges ones
    // sent before delivery.
    sendChangeMessage();
}

void OverlayComponentHolder::paint(juce::Graphics& g)
{
    g.setColour(juce::Colour(0xff222222));
    g.fillRoundedRectangle(getLocalBounds().toFloat(), 16.0f);
    g.setColour(juce::Colours::white);
    // The title font height is 16 px in a 32 px band.
    g.setFont(juceCompat::fontWithHeight(float(kTitleHeight / 2)));
    g.drawFittedText(title, 0, 0, getWidth(), kTitleHeight, juce::Justification::centred, 1);
}

void OverlayComponentHolder::resized()
{
    closeButton.setBounds(getWidth() - 32, 4, 28, 28);
    auto bounds = getLocalBounds();
    // Example 800 x 500: the content bounds become 32,46 736x424, and the close button sits at
    // 768,4.
    bounds.removeFromTop(46);
    bounds.removeFromLeft(32);
    bounds.removeFromRight(32);
    bounds.removeFromBottom(30);
    contentBounds = bounds;
    for (auto* pageComponent : { temperamentPage.get(), aboutPage.get(), velocityPage.get(), ambiencePage.get(),
                                 savePage.get(), browserPage.get(), settingsPage.get() })
        pageComponent->setBounds(contentBounds);
    for (auto& effectPage : effectPages)
        if (effectPage != nullptr)
            effectPage->setBounds(contentBounds);
}
