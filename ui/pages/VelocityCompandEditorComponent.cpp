#include "ui/pages/VelocityCompandEditorComponent.h"

#include <cmath>

#include "plugin/MacroParameters.h"
#include "plugin/Parameters.h"
#include "plugin/PluginProcessor.h"
#include "plugin/userdata/cVelocityCompander.h"
#include "ui/JuceCompat.h"
#include "ui/pages/PageAlerts.h"
#include "ui/pages/PageLayout.h"

namespace
{
const char* const kColumnLabels[8] = { "ppp", "pp", "p", "mp", "mf", "f", "ff", "fff" };
constexpr int kHoverHalfWidth = 10;
}

VelocityCompandEditorComponent::VelocityCompandEditorComponent(AudioPluginAudioProcessor& p)
    : OverlayPage("Edit Velocity Curve"), processor(p)
{
    auto& tree = processor.getParameters();
    for (int i = 0; i < kPoints; ++i)
        points[size_t(i)] = tree.getParameter(Parameters::ID::velcompPoint[i]);
    processor.getKeyboardState().addListener(this);
    for (auto* point : points)
        if (point != nullptr)
            point->addListener(this);
    saveButton.setTooltip("Save current curve");
    saveButton.addListener(this);
    const cVelocityCompander catalogue;
    for (int i = 0; i < cVelocityCompander::kCurveCount; ++i)
        presetBox.addItem(catalogue.getName(i), i + 1);
    presetAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment>(
        tree, Parameters::ID::velcompPreset, presetBox);
    presetName = std::make_unique<EditedTableName>(presetBox, EditedTableName::velocityCurve(processor));
    addAndMakeVisible(presetBox);
    addAndMakeVisible(saveButton);
}

VelocityCompandEditorComponent::~VelocityCompandEditorComponent()
{
    processor.getKeyboardState().removeListener(this);
    saveButton.removeListener(this);
    for (auto* point : points)
        if (point != nullptr)
            point->removeListener(this);
    cancelPendingUpdate();
}

int VelocityCompandEditorComponent::getPointValue(int point) const
{
    if (point < 0 || point >= kPoints || points[size_t(point)] == nullptr)
        return 0;
    auto* parameter = points[size_t(point)];
    return juce::roundToInt(parameter->convertFrom0to1(parameter->getValue()));
}

juce::Point<int> VelocityCompandEditorComponent::pointPosition(int point) const
{
    const int column = graph.getWidth() / 8;
    return { graph.getX() + point * column,
             graph.getY() + graph.getHeight() - (getPointValue(point) * graph.getHeight()) / 127 };
}

int VelocityCompandEditorComponent::pointAt(int x) const
{
    // The point drawn nearest to x (points lie every eighth of the graph). A graph too narrow to
    // space them has one place only: its first point.
    const int column = graph.getWidth() / 8;
    if (column <= 0)
        return 0;
    return juce::jlimit(0, kPoints - 1, (juce::jmax(0, x - graph.getX()) + column / 2) / column);
}

int VelocityCompandEditorComponent::dotAt(juce::Point<int> at) const
{
    // The nearest dot whose drawn disc holds the press.
    int found = -1;
    float nearest = float(kDotRadius) + 0.5f;
    for (int i = 0; i < kPoints; ++i)
    {
        const float distance = pointPosition(i).toFloat().getDistanceFrom(at.toFloat());
        if (distance <= nearest)
        {
            nearest = distance;
            found = i;
        }
    }
    return found;
}

int VelocityCompandEditorComponent::heldVelocity(int note) const
{
    return note >= 0 && note < 128 ? played[size_t(note)].load() - 1 : -1;
}

void VelocityCompandEditorComponent::resized()
{
    const int w = getWidth(), h = getHeight();
    const int r = juce::jmin(h, 24);
    const int gap = juce::jmin(h - r, 5);
    auto row = pageLayout::makeControlRow();
    row.items.add(juce::FlexItem(presetBox).withFlex(1.0f).withHeight(float(r)).withMargin({ 0, 5, 0, 0 }));
    row.items.add(juce::FlexItem(saveButton).withFlex(0.25f).withHeight(float(r)).withMargin({ 0, 0, 0, 5 }));
    row.performLayout(juce::Rectangle<int>(0, 0, w, r));
    // Every dot lies whole on the page: the graph keeps a dot's radius from the page's sides and
    // bottom, and spans whole columns so the last point sits on its right edge. Above it the gap
    // holds the upper half of a dot at 127.
    const int columns = juce::jmax(0, w - 2 * kDotRadius) / 8;
    graph = { kDotRadius, r + gap, 8 * columns, juce::jmax(0, h - r - gap - kDotRadius) };
}

void VelocityCompandEditorComponent::paint(juce::Graphics& g)
{
    const int gx = graph.getX(), gy = graph.getY(), gw = graph.getWidth(), gh = graph.getHeight();
    const int cw = gw / 8;
    const float dashes[] = { 8.0f, 3.0f };
    // The grid stays faint; its labels are set in a grey that reads on the card and under the
    // hovered column's shade.
    g.setFont(juceCompat::fontWithHeight(kLabelFontHeight));
    for (int i = 0; i < 8; ++i)
    {
        const float x = float(gx + i * cw);
        // The hovered column's shade lies under its line and label, not over them.
        if (i == hoveredColumn)
        {
            g.setColour(juce::Colour(0x5f000000));
            g.fillRect(gx + i * cw, 0, cw, getHeight());
        }
        g.setColour(juce::Colour(0xff444444));
        g.drawDashedLine(juce::Line<float>(x, float(gy), x, float(gy + gh)), dashes, 2, 1.0f);
        g.setColour(juce::Colour(kLabelColour));
        g.drawText(kColumnLabels[i], gx + i * cw, gy, cw, gh, juce::Justification::centred, false);
    }
    g.setColour(juce::Colour(kLabelColour));
    g.drawText("127", graph.reduced(0, 2), juce::Justification::centredTop, false);
    g.drawText("0", graph.reduced(0, 2), juce::Justification::centredBottom, false);

    g.setColour(juce::Colours::white);
    g.drawRect(graph, 1);
    juce::Path curve;
    for (int i = 0; i < kPoints; ++i)
    {
        const auto at = pointPosition(i).toFloat();
        if (i == 0)
            curve.startNewSubPath(at);
        else
            curve.lineTo(at);
    }
    g.strokePath(curve, juce::PathStrokeType(2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
    for (int note = 0; note < 128; ++note)
    {
        const int velocity = heldVelocity(note);
        if (velocity < 0)
            continue;
        const float x = float(gx) + float(velocity) / 127.0f * float(gw);
        g.drawLine(x, float(gy), x, float(gy + gh), 1.5f);
    }
    for (int i = 0; i < kPoints; ++i)
    {
        const float d = 2.0f * kDotRadius;
        g.fillEllipse(juce::Rectangle<float>(d, d).withCentre(pointPosition(i).toFloat()));
    }

    const float left = float(hoveredX - kHoverHalfWidth), right = float(hoveredX + kHoverHalfWidth);
    juce::ColourGradient strip(juce::Colours::transparentBlack, left, 0.0f, juce::Colours::transparentBlack, right, 0.0f,
                               false);
    strip.addColour(0.5, juce::Colour(0x33c47f0d));
    g.setGradientFill(strip);
    g.fillRect(juce::Rectangle<float>(left, float(gy), 2.0f * kHoverHalfWidth, float(gh)));
}

void VelocityCompandEditorComponent::mouseMove(const juce::MouseEvent& event)
{
    const int cw = graph.getWidth() / 8;
    // The strip marks the point that a press here would move.
    const int column = cw > 0 ? juce::jlimit(0, 7, (event.x - graph.getX()) / cw) : 0;
    const int dot = dotAt(event.getPosition());
    const int x = pointPosition(dot >= 0 ? dot : pointAt(event.x)).x;
    if (column != hoveredColumn || x != hoveredX)
    {
        hoveredColumn = column;
        hoveredX = x;
        repaint();
    }
}

void VelocityCompandEditorComponent::mouseExit(const juce::MouseEvent&)
{
    hoveredColumn = -1;
    repaint();
}

void VelocityCompandEditorComponent::mouseDown(const juce::MouseEvent& event)
{
    // A press whose release never arrived (the page hidden mid-drag) ends its gesture here.
    mouseUp(event);
    // A dot is taken where it is pressed and moves only as the pointer does; a press elsewhere
    // on the graph sets the nearest point to its height. Outside the graph nothing is taken.
    const int dot = dotAt(event.getPosition());
    const auto plot = graph.withSize(graph.getWidth() + 1, graph.getHeight() + 1);
    if (dot >= 0)
    {
        heldPoint = dot;
        grabOffset = event.y - pointPosition(dot).y;
    }
    else if (plot.contains(event.getPosition()) && !graph.isEmpty())
    {
        heldPoint = pointAt(event.x);
        grabOffset = 0;
    }
    else
    {
        return;
    }
    if (auto* parameter = points[size_t(heldPoint)])
        parameter->beginChangeGesture();
    setPoint(heldPoint, event);
}

void VelocityCompandEditorComponent::mouseDrag(const juce::MouseEvent& event)
{
    // The pressed point follows the pointer wherever it goes, also past its neighbours.
    if (heldPoint >= 0)
        setPoint(heldPoint, event);
}

void VelocityCompandEditorComponent::mouseUp(const juce::MouseEvent&)
{
    if (heldPoint < 0)
        return;
    if (auto* parameter = points[size_t(heldPoint)])
        parameter->endChangeGesture();
    heldPoint = -1;
}

void VelocityCompandEditorComponent::setPoint(int point, const juce::MouseEvent& event)
{
    auto* parameter = points[size_t(point)];
    if (parameter == nullptr || graph.getHeight() <= 0)
        return;
    const float y = float(event.y - grabOffset - graph.getY());
    const float u = juce::jlimit(0.0f, 1.0f, 1.0f - y / float(graph.getHeight()));
    parameter->setValueNotifyingHost(u);
}

void VelocityCompandEditorComponent::buttonClicked(juce::Button* button)
{
    if (button == &saveButton)
        saveToUserSlot();
}

void VelocityCompandEditorComponent::saveToUserSlot()
{
    pageAlerts::askForUserSlot(*this, "Save velocity curve",
                               "Select which slot to save this curve to",
                               "The velocity curve could not be saved.",
                               [this](int slot) { return saveSlot(slot); });
}

bool VelocityCompandEditorComponent::saveSlot(int slot)
{
    cVelocityCompander::Curve curve;
    for (int i = 0; i < kPoints; ++i)
        curve.p[i] = uint8_t(juce::jlimit(0, 127, getPointValue(i)));
    if (cVelocityCompander().saveUserCurve(juce::jlimit(0, 2, slot) + cVelocityCompander::kFirstUser, curve)
        != cVelocityCompander::kOk)
        return false;
    // Automation on the audio thread chooses the table as saved, in every instance.
    MacroParameters::reloadEveryUserData();
    // The chosen curve may be the slot now holding what plays; no parameter changed to say so.
    EditedTableName::checkAgain();
    return true;
}

void VelocityCompandEditorComponent::handleNoteOn(juce::MidiKeyboardState*, int, int note, float velocity)
{
    if (note < 0 || note > 127)
        return;
    played[size_t(note)] = int(127.0f * juce::jlimit(0.0f, 1.0f, velocity)) + 1;
    triggerAsyncUpdate();
}

void VelocityCompandEditorComponent::handleNoteOff(juce::MidiKeyboardState*, int, int note, float)
{
    if (note < 0 || note > 127)
        return;
    played[size_t(note)] = 0;
    triggerAsyncUpdate();
}

void VelocityCompandEditorComponent::parameterValueChanged(int, float)
{
    triggerAsyncUpdate();
}

void VelocityCompandEditorComponent::handleAsyncUpdate()
{
    repaint();
}
