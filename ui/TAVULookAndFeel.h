#pragma once

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>

// The editor's style: dark greys with one orange accent, the embedded UI typeface, flat buttons
// and boxes, "On"/"Off" switches, and the standalone window's title bar and buttons.
class TAVULookAndFeel : public juce::LookAndFeel_V4
{
public:
    static constexpr juce::uint32 kWhite = 0xffffffff;
    static constexpr juce::uint32 kDark = 0xff222222;
    static constexpr juce::uint32 kPanel = 0xff2a2a2a;
    static constexpr juce::uint32 kAccent = 0xffc47f0d;
    static constexpr juce::uint32 kOutline = 0xff606060;
    static constexpr juce::uint32 kTransparent = 0x00000000;

    TAVULookAndFeel();

    void drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour& colour, bool highlighted,
                              bool down) override;
    juce::Font getTextButtonFont(juce::TextButton& button, int buttonHeight) override;
    void drawButtonText(juce::Graphics& g, juce::TextButton& button, bool highlighted, bool down) override;
    void drawToggleButton(juce::Graphics& g, juce::ToggleButton& toggle, bool highlighted, bool down) override;
    void drawPopupMenuItemWithOptions(juce::Graphics& g, const juce::Rectangle<int>& area, bool highlighted,
                                      const juce::PopupMenu::Item& item, const juce::PopupMenu::Options& options) override;
    void drawComboBox(juce::Graphics& g, int width, int height, bool down, int arrowX, int arrowY, int arrowW,
                      int arrowH, juce::ComboBox& box) override;
    juce::Font getComboBoxFont(juce::ComboBox& box) override;
    juce::Label* createComboBoxTextBox(juce::ComboBox& box) override;
    void positionComboBoxText(juce::ComboBox& box, juce::Label& label) override;
    void drawLabel(juce::Graphics& g, juce::Label& label) override;
    juce::Font getLabelFont(juce::Label& label) override;
    juce::Label* createSliderTextBox(juce::Slider& slider) override;
    void drawDocumentWindowTitleBar(juce::DocumentWindow& window, juce::Graphics& g, int w, int h, int titleSpaceX,
                                    int titleSpaceW, const juce::Image* icon, bool drawTitleTextOnLeft) override;
    juce::Button* createDocumentWindowButton(int buttonType) override;
    // A caret that blinks only in the focused text editor.
    juce::CaretComponent* createCaretComponent(juce::Component* keyFocusOwner) override;

    void applyColourScheme();
    // The rule for texts without a given height: 0.75 x the component's height, within 6 to 12;
    // 12 when the height is not known (-1).
    juce::Font getFontForHeight(int componentHeight) const;
    static int fontHeightFor(int componentHeight, int minimum = 6, int maximum = 12);

    // The embedded typeface, created once per process.
    static juce::Typeface::Ptr getEmbeddedTypeface();

private:
    int minimumFontHeight = 6;
    int maximumFontHeight = 12;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TAVULookAndFeel)
};
