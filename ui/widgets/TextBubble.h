#pragma once

#include <memory>

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/AILookAndFeel.h"

// A rounded speech bubble with a text and a small close button. Showing and hiding only change
// its state and tell the listeners, who move and fade it; a click anywhere on it, its close
// button or an optional time-out hides it.
class TextBubble : public juce::Component, public juce::Button::Listener, public juce::Timer
{
public:
    class Listener
    {
    public:
        virtual void bubbleShown() = 0;
        virtual void bubbleHidden() = 0;

    protected:
        ~Listener() = default;
    };

    static constexpr int kCloseButtonSize = 8;

    // A time-out of 0 or less never hides the bubble by itself.
    explicit TextBubble(int timeoutMs);
    ~TextBubble() override;

    void addListener(Listener* listener);
    void removeListener(Listener* listener);

    void setText(const juce::String& text);
    void clearText();
    juce::String getText() const { return label->getText(); }
    void setTimeout(int ms) { timeoutMs = ms; }

    // The height the bubble needs for its text at its current width.
    int getTextHeight() const;
    // The text cut at a line's end, with "...", so that the bubble at its current width needs
    // at most maxHeight for it; the text itself when it fits.
    juce::String fitText(const juce::String& text, int maxHeight) const;

    void showBubble();
    void hideBubble();
    bool isShown() const { return shown != 0; }

    void mouseDown(const juce::MouseEvent& event) override;
    void paint(juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;
    void buttonClicked(juce::Button* button) override;

    juce::Button& getCloseButton() { return *closeButton; }
    juce::Label& getLabel() { return *label; }

private:
    // The text laid out as the label shows it, at the bubble's current width.
    juce::TextLayout layoutOf(const juce::String& text) const;
    // The height the bubble needs for a text's layout.
    int heightFor(const juce::TextLayout& layout) const;

    template <typename Call>
    void tellListeners(Call call);

    int shown = 0;
    int timeoutMs = 0;
    int closeButtonSize = kCloseButtonSize;
    // Told in the order they were added.
    juce::Array<Listener*> listeners;
    std::unique_ptr<juce::DrawableButton> closeButton;
    std::unique_ptr<juce::Label> label;
    AILookAndFeel aiLookAndFeel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TextBubble)
};
