#pragma once

#include <array>
#include <memory>

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/pages/OverlayPage.h"

class AudioPluginAudioProcessor;

// The rounded card that shows one editing page at a time, with the page's title and a close
// button. It broadcasts whenever it is shown or hidden, so the main panel dims along with it.
class OverlayComponentHolder : public juce::Component,
                               public juce::Button::Listener,
                               public juce::ChangeListener,
                               public juce::ChangeBroadcaster
{
public:
    static constexpr int kPageCount = 10;
    static constexpr int kTitleHeight = 32;

    explicit OverlayComponentHolder(AudioPluginAudioProcessor& processor);
    ~OverlayComponentHolder() override;

    void showPage(int page);
    void closePage();

    void buttonClicked(juce::Button* button) override;
    void changeListenerCallback(juce::ChangeBroadcaster* source) override;
    void visibilityChanged() override;
    // Escape closes the card, whichever page it shows (on the save page: nothing is saved).
    bool keyPressed(const juce::KeyPress& key) override;
    void paint(juce::Graphics& g) override;
    void resized() override;

    static juce::String titleForPage(int page);

    bool isOpen() const { return open; }
    int getPage() const { return page; }
    const juce::String& getTitle() const { return title; }
    juce::Rectangle<int> getContentBounds() const { return contentBounds; }
    juce::Button& getCloseButton() { return closeButton; }
    // The page component that a page number shows (an effect page only once it was built).
    OverlayPage* getPageComponent(int page) const;

private:
    // Effect pages are made fresh for each showing; the others live with the card.
    std::unique_ptr<OverlayPage> makeEffectPage(int slot);
    // The shown page takes the keyboard focus: its first control, or the card itself.
    void focusShownPage();

    AudioPluginAudioProcessor& processor;
    int page = 0;
    bool open = false;
    juce::String title;
    juce::Rectangle<int> contentBounds;
    juce::ImageButton closeButton { "Close" };
    std::unique_ptr<OverlayPage> temperamentPage, velocityPage, aboutPage, ambiencePage;
    std::array<std::unique_ptr<OverlayPage>, 3> effectPages;
    std::unique_ptr<OverlayPage> savePage, browserPage, settingsPage;
    std::unique_ptr<OverlayPage> retiredEffectPage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(OverlayComponentHolder)
};
