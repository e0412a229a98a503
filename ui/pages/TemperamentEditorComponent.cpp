/*
 * Edits the per-key tuning offsets: one bar per key from kFirstKey to kLastKey, drawn above an
 * on-screen keyboard, whose height shows that key's integer parameter in hundredths of a cent. The
 * selected key moves with mouse hover, the arrow keys and incoming notes; its value changes by
 * vertical drag, mouse wheel and up/down keys, all through setKeyValue, which notifies the host.
 * Parameter and keyboard-state callbacks only store into atomics and trigger an async update,
 * which then refreshes the root box, the readout and the picture on the message thread. Save
 * writes all 128 values into a user slot.
 */
#include "ui/pages/TemperamentEditorComponent.h"

#include <cmath>

#include "plugin/MacroParameters.h"
#include "plugin/Parameters.h"
#include "plugin/PluginProcessor.h"
#include "plugin/userdata/cTemperament.h"
#include "ui/JuceCompat.h"
#include "ui/pages/PageAlerts.h"
#include "ui/pages/PageLayout.h"

namespace
{
// With C at 0, remainders 1, 3, 6, 8 and 10 are the sharps.
bool isBlackKey(int key)
{
    switch (key % 12)
    {
        case 1: case 3: case 6: case 8: case 10: return true;
        default: return false;
    }
}
}

TemperamentEditorComponent::TemperamentEditorComponent(AudioPluginAudioProcessor& p)
    : OverlayPage("Edit Temperament"), processor(p)
{
    addKeyListener(this);
    const cTemperament catalogue;
    // Item IDs start at 1 because a combo box item cannot have ID 0.
    for (int i = 0; i < cTemperament::kCount; ++i)
        temperamentBox.addItem(catalogue.getName(i), i + 1);
    for (int i = 0; i < 12; ++i)
        rootBox.addItem(Parameters::noteNames[i], i + 1);
    auto& tree = processor.getParameters();
    temperamentAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment>(
        tree, Parameters::ID::temperamentPreset, temperamentBox);
    temperamentName = std::make_unique<EditedTableName>(temperamentBox, EditedTableName::temperament(processor));
    rootAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment>(
        tree, Parameters::ID::temperamentRoot, rootBox);
    saveButton.addListener(this);
    setWantsKeyboardFocus(true);
    addAndMakeVisible(saveButton);
    addAndMakeVisible(temperamentBox);
    addAndMakeVisible(rootBox);
    addAndMakeVisible(popUp);
    popUp.setVisible(false);

    // Each key's parameter is looked up once; a missing or non-integer parameter is left null, and
    // every use checks for that.
    for (int key = 0; key < 128; ++key)
        keyParameters[size_t(key)] = dynamic_cast<juce::AudioParameterInt*>(
            tree.getParameter(Parameters::getKeyTuningId(key)));
    presetParameter = tree.getParameter(Parameters::ID::temperamentPreset);
    if (presetParameter != nullptr)
        presetParameter->addListener(this);
    processor.getKeyboardState().addListener(this);
    for (auto* parameter : keyParameters)
        if (parameter != nullptr)
            parameter->addListener(this);
    updateRootBox();
}

TemperamentEditorComponent::~TemperamentEditorComponent()
{
    removeKeyListener(this);
    saveButton.removeListener(this);
    processor.getKeyboardState().removeListener(this);
    if (presetParameter != nullptr)
        presetParameter->removeListener(this);
    for (auto* parameter : keyParameters)
        if (parameter != nullptr)
            parameter->removeListener(this);
    // Drops any refresh still queued by the listeners removed above.
    cancelPendingUpdate();
}

void TemperamentEditorComponent::updateRootBox()
{
    // Turns the preset parameter's normalised value back into the temperament index; a missing
    // parameter counts as index 0.
    const int index = presetParameter != nullptr
                          ? juce::roundToInt(presetParameter->convertFrom0to1(presetParameter->getValue()))
                          : 0;
    rootBox.setVisible(cTemperament().needsRootNote(index));
}

int TemperamentEditorComponent::getKeyValue(int key) const
{
    // Out-of-range keys and missing parameters read as 0, which draws no bar.
    if (key < 0 || key > 127 || keyParameters[size_t(key)] == nullptr)
        return 0;
    return keyParameters[size_t(key)]->get();
}

void TemperamentEditorComponent::setKeyValue(int key, int value)
{
    if (key < 0 || key > 127)
        return;
    auto* parameter = keyParameters[size_t(key)];
    // An unchanged value is not sent to the host. Other values are clamped to the parameter's
    // range, so a step past the end stops at the end.
    if (parameter == nullptr || parameter->get() == value)
        return;
    const auto& range = parameter->getNormalisableRange();
    parameter->setValueNotifyingHost(parameter->convertTo0to1(juce::jlimit(range.start, range.end, float(value))));
}

void TemperamentEditorComponent::updatePopUpTexts()
{
    const int key = selectedKey.load();
    // Example: key 61 with a middle-C octave of 3 gives 61/12 - 5 + 3 = 3, so "C#3"; a value of
    // 1250 reads "12.50 cent".
    const juce::String name = juce::String(Parameters::noteNames[key % 12])
                              + juce::String(key / 12 - 5 + processor.getMiddleCOctave());
    popUp.setTexts(name, juce::String(getKeyValue(key) / 100.0, 2) + " cent");
}

int TemperamentEditorComponent::keyAt(float x) const
{
    // A page of no width has no keys: every position is the lowest one.
    const float pitch = keyPitch();
    // The position is truncated to a whole key. Example: with a pitch of 10 px, x = 25 gives
    // kFirstKey + 2.
    return pitch > 0.0f ? int(x / pitch + kFirstKey) : kFirstKey;
}

int TemperamentEditorComponent::barEndY(int key) const
{
    const float h = barArea.getHeight();
    const double cents = getKeyValue(key) / 100.0;
    // ±100 cents spans half the bar height. Example: h = 200 and value 5000 (50 cents) give a
    // length of 50 and an end at 50, above the centre at 100. The result is measured from the bar
    // area's top; drags only use differences of it.
    const int length = int(std::abs(cents) / 100.0 * h * 0.5);
    return int(h / 2) + (cents >= 0 ? -length : length);
}

void TemperamentEditorComponent::resized()
{
    const float w = float(getWidth()), h = float(getHeight());
    // The keyboard takes an eighth of the height, the control row up to 24 px, then a gap of up to
    // 5 px, and the bars get what is left, never less than zero.
    const float kh = juce::jmin(h, h * 0.125f);
    keyboardStrip = { 0.0f, h - kh, w, kh };
    const float ch = juce::jmin(h - kh, 24.0f);
    auto row = pageLayout::makeControlRow();
    row.items.add(juce::FlexItem(temperamentBox).withFlex(1.0f).withHeight(ch).withMargin({ 0, 5, 0, 0 }));
    row.items.add(juce::FlexItem(rootBox).withFlex(0.25f).withHeight(ch).withMargin({ 0, 5, 0, 5 }));
    row.items.add(juce::FlexItem(saveButton).withFlex(0.25f).withHeight(ch).withMargin({ 0, 0, 0, 5 }));
    row.performLayout(juce::Rectangle<float>(0.0f, 0.0f, w, ch));
    const float gap = juce::jmin(h - kh - ch, 5.0f);
    barArea = { 0.0f, ch + gap, w, juce::jmax(0.0f, h - kh - ch - gap) };
}

void TemperamentEditorComponent::paintKeyboard(juce::Graphics& g)
{
    const float p = keyPitch();
    const float y0 = keyboardStrip.getY(), kh = keyboardStrip.getHeight();
    const juce::Colour accent(0xffc47f0d), outline(0x33000000);
    float x = 0.0f;
    for (int k = kFirstKey; k <= kLastKey; ++k)
    {
        if (isBlackKey(k))
            continue;
        // White keys are 1.5 pitches wide, or 2 when both neighbours are black (D, G, A), so an
        // octave comes to 1.5+2+1.5+1.5+2+2+1.5 = 12 pitches and lines up with the bars.
        const bool wide = k != kFirstKey && isBlackKey(k - 1) && isBlackKey(k + 1);
        const float width = (wide ? 2.0f : 1.5f) * p;
        const juce::Rectangle<float> key(x, y0, width, kh);
        g.setColour(isHeld(k) ? accent : juce::Colours::white);
        g.fillRect(key);
        g.setColour(outline);
        g.drawRect(key, 1.0f);
        if (k == 60)
        {
            g.setColour(juce::Colours::black);
            g.setFont(juce::Font(juce::jmax(1.0f, width / 2.0f)));
            g.drawText("C" + juce::String(processor.getMiddleCOctave()), key, juce::Justification::centredBottom, false);
        }
        x += width;
    }
    // Black keys are drawn second so they lie over the white keys, at their own bar's position and
    // three quarters of the strip's height.
    for (int k = kFirstKey + 1; k <= kLastKey; ++k)
    {
        if (!isBlackKey(k))
            continue;
        const juce::Rectangle<float> key(float(k - kFirstKey) * p, y0, p, 0.75f * kh);
        g.setColour(isHeld(k) ? accent : juce::Colours::black);
        g.fillRect(key);
        g.setColour(outline);
        g.drawRect(key, 1.0f);
    }
}

void TemperamentEditorComponent::paint(juce::Graphics& g)
{
    paintKeyboard(g);
    const float p = keyPitch();
    const float top = barArea.getY(), h = barArea.getHeight(), centre = top + h / 2.0f;
    const int selected = selectedKey.load();
    for (int k = kFirstKey; k <= kLastKey; ++k)
    {
        const float x = float(k - kFirstKey) * p;
        const double c = getKeyValue(k) / 100.0;
        const float length = float(std::abs(c) / 100.0 * h * 0.5);
        // The selected key's bar is drawn lighter. Positive offsets grow up from the centre line
        // and negative ones down from it.
        g.setColour(juce::Colour(k == selected ? 0xfffff2ccu : 0xffc47f0du));
        if (c > 0)
            g.fillRect(x, centre - length, p, length);
        else if (c < 0)
            g.fillRect(x, centre, p, length);
        const juce::Rectangle<int> column { int(x), int(top), int(p), int(h) };
        g.setColour(juce::Colour(0x33000000));
        g.drawRect(column, 1);
        // Columns of black keys are shaded and held keys tinted, so each bar can be matched to the
        // keyboard below.
        if (isBlackKey(k))
            g.fillRect(column);
        if (isHeld(k))
        {
            g.setColour(juce::Colour(0x33c47f0d));
            g.fillRect(column);
        }
    }
    const float w = barArea.getWidth();
    g.setColour(juce::Colour(0x33ffffff));
    g.drawRect(barArea, 1.0f);
    g.drawHorizontalLine(int(centre), 0.0f, w);
    g.setColour(juce::Colour(0x22ffffff));
    // These lines, at a quarter and three quarters of the height, mark +50 and -50 cents; the
    // centre line marks 0.
    g.drawHorizontalLine(int(top + h / 4.0f), 0.0f, w);
    g.drawHorizontalLine(int(top + h * 0.75f), 0.0f, w);

    g.setFont(juceCompat::fontWithHeight(kScaleFontHeight));
    for (int i = 0; i < kScaleLabels; ++i)
    {
        const auto area = getScaleLabelArea(i);
        g.setColour(juce::Colour(kScaleBacking));
        g.fillRoundedRectangle(area, 3.0f);
        g.setColour(juce::Colour(kScaleColour));
        g.drawText(scaleLabelText(i), area, juce::Justification::centred, false);
    }
}

const char* TemperamentEditorComponent::scaleLabelText(int index)
{
    static const char* const texts[kScaleLabels] = { "+100", "+50", "-50", "-100" };
    // Out-of-range indices are clamped to the first or the last label.
    return texts[juce::jlimit(0, kScaleLabels - 1, index)];
}

juce::Rectangle<float> TemperamentEditorComponent::getScaleLabelArea(int index) const
{
    // "+100" at the top of the bars and "-100" at their foot; "+50" and "-50" sit just above
    // the lines at a quarter and three quarters of the height.
    const float top = barArea.getY(), h = barArea.getHeight(), w = barArea.getWidth();
    const auto font = juceCompat::fontWithHeight(kScaleFontHeight);
    const float textWidth = font.getStringWidthFloat(scaleLabelText(index)) + 8.0f;
    // The label is no taller than the bars, and it is centred across their width.
    const float textHeight = juce::jmin(h, font.getHeight() + 2.0f);
    const float x = (w - textWidth) / 2.0f;
    switch (index)
    {
        case 0: return { x, top + 1.0f, textWidth, textHeight };
        case 1: return { x, top + h / 4.0f - textHeight - 1.0f, textWidth, textHeight };
        case 2: return { x, top + h * 0.75f - textHeight - 1.0f, textWidth, textHeight };
        default: return { x, top + h - textHeight - 1.0f, textWidth, textHeight };
    }
}

void TemperamentEditorComponent::mouseEnter(const juce::MouseEvent&)
{
    popUp.setVisible(true);
}

void TemperamentEditorComponent::mouseExit(const juce::MouseEvent&)
{
    popUp.setVisible(false);
}

void TemperamentEditorComponent::mouseMove(const juce::MouseEvent& event)
{
    // Only moves over the page itself pick a key, not those reported from child components.
    if (event.eventComponent != this)
        return;
    const int key = juce::jlimit(0, 127, keyAt(event.position.x));
    if (key == selectedKey.load())
        return;
    selectedKey = key;
    updatePopUpTexts();
    const int x = event.x, y = event.y;
    // The 60 px readout sits 10 px right of the pointer, or 70 px to its left when the pointer is
    // within 79 px of the right edge, so it stays on the page.
    popUp.setBounds(x < getWidth() - 79 ? x + 10 : x - 70, y + 10, 60, 40);
    repaint();
}

void TemperamentEditorComponent::mouseDown(const juce::MouseEvent& event)
{
    if (keyboardStrip.contains(event.position))
    {
        // A press on the keyboard plays the hovered key at velocity 0.5. Clearing dragging makes
        // mouseUp send the matching note-off.
        processor.getKeyboardState().noteOn(processor.getKeyboardMidiChannel(), selectedKey.load(), 0.5f);
        dragging = false;
        return;
    }
    // Any other press starts a drag; keyboard focus is taken only in the bar area. The drag starts
    // from the selected bar's current end, so the value does not jump on press.
    if (barArea.contains(event.position))
        grabKeyboardFocus();
    dragging = true;
    dragStartY = event.y;
    dragStartBarEnd = barEndY(selectedKey.load());
}

void TemperamentEditorComponent::mouseDrag(const juce::MouseEvent& event)
{
    const float half = barArea.getHeight() / 2.0f;
    if (!dragging || half <= 0.0f)
        return;
    const int barEnd = dragStartBarEnd + (event.y - dragStartY);
    // The drag moves the bar's end by the pointer's travel. Example: half = 100 and a start at 100
    // (0 cents); moving up 50 px gives -(50 - 100) * 10000 / 100 = 5000, which is +50 cents. A bar
    // area of no height returns first, before any division.
    setKeyValue(selectedKey.load(), int(-(barEnd - half) * 10000.0f / half));
    updatePopUpTexts();
    repaint();
}

void TemperamentEditorComponent::mouseUp(const juce::MouseEvent&)
{
    if (dragging)
        dragging = false;
    else
        processor.getKeyboardState().noteOff(processor.getKeyboardMidiChannel(), selectedKey.load(), 0.5f);
}

void TemperamentEditorComponent::mouseWheelMove(const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel)
{
    // Shift gives steps of 1 (0.01 cent); without it steps are 100 (1 cent). The larger wheel axis
    // decides the direction, and reversed wheels are flipped.
    const int step = event.mods.isShiftDown() ? 1 : 100;
    float amount = std::abs(wheel.deltaX) > std::abs(wheel.deltaY) ? -wheel.deltaX : wheel.deltaY;
    if (wheel.isReversed)
        amount = -amount;
    const int key = selectedKey.load();
    setKeyValue(key, getKeyValue(key) + (amount > 0 ? step : -step));
    updatePopUpTexts();
    repaint();
}

bool TemperamentEditorComponent::keyPressed(const juce::KeyPress& key, juce::Component* originatingComponent)
{
    // Only keys aimed at the page itself are handled. The readout and picture refresh even when
    // the key is not used.
    if (originatingComponent != this)
        return false;
    const int step = key.getModifiers().isShiftDown() ? 1 : 100;
    const int selected = selectedKey.load();
    bool handled = true;
    if (key.isKeyCode(juce::KeyPress::upKey))
        setKeyValue(selected, getKeyValue(selected) + step);
    else if (key.isKeyCode(juce::KeyPress::downKey))
        setKeyValue(selected, getKeyValue(selected) - step);
    else if (key.isKeyCode(juce::KeyPress::leftKey))
        selectedKey = juce::jmax(0, selected - 1);
    else if (key.isKeyCode(juce::KeyPress::rightKey))
        selectedKey = juce::jmin(127, selected + 1);
    else
        handled = false;
    updatePopUpTexts();
    repaint();
    return handled;
}

void TemperamentEditorComponent::visibilityChanged()
{
    // Focus is taken on showing, so the arrow keys reach keyPressed without a click first.
    if (isShowing())
        grabKeyboardFocus();
}

void TemperamentEditorComponent::buttonClicked(juce::Button* button)
{
    if (button == &saveButton)
        saveToUserSlot();
}

void TemperamentEditorComponent::saveToUserSlot()
{
    pageAlerts::askForUserSlot(*this, "Save Temperament",
                               "Select which slot to save this temperament to",
                               "The temperament could not be saved.",
                               [this](int slot) { return saveSlot(slot); });
}

bool TemperamentEditorComponent::saveSlot(int slot)
{
    cTemperament::Tuning tuning;
    // All 128 offsets are stored as 16-bit values, and the slot is clamped to 0..2 past the first
    // user slot. A failed save returns false before the reload steps below.
    for (int key = 0; key < 128; ++key)
        tuning.offset[key] = int16_t(getKeyValue(key));
    if (cTemperament().saveUserTemperament(juce::jlimit(0, 2, slot) + cTemperament::kFirstUser, tuning)
        != cTemperament::kOk)
        return false;
    // Automation on the audio thread chooses the table as saved, in every instance.
    MacroParameters::reloadEveryUserData();
    // The chosen table may be the slot now holding what plays; no parameter changed to say so.
    EditedTableName::checkAgain();
    return true;
}

void TemperamentEditorComponent::handleNoteOn(juce::MidiKeyboardState*, int, int note, float)
{
    if (note < 0 || note > 127)
        return;
    // Held notes are counted, and the played note becomes the selected key. The value is atomic
    // because keyboard-state callbacks can come from other threads; drawing waits for the async
    // update.
    held[size_t(note)].fetch_add(1);
    selectedKey = note;
    triggerAsyncUpdate();
}

void TemperamentEditorComponent::handleNoteOff(juce::MidiKeyboardState*, int, int note, float)
{
    if (note < 0 || note > 127)
        return;
    // Note-off clears the count rather than lowering it, so one note-off releases the key however
    // many note-ons came before.
    held[size_t(note)] = 0;
    triggerAsyncUpdate();
}

void TemperamentEditorComponent::parameterValueChanged(int, float)
{
    // Any key parameter or the preset parameter lands here, and repeated triggers are merged into
    // a single refresh.
    triggerAsyncUpdate();
}

void TemperamentEditorComponent::handleAsyncUpdate()
{
    updateRootBox();
    // A new temperament or root rewrites every key: the readout shows the key's value as it is now.
    updatePopUpTexts();
    repaint();
}
