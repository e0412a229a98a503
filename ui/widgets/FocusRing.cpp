#include "ui/widgets/FocusRing.h"

// Any key that reaches the focused control or the window (Tab among them, before it moves the
// focus on) is the keyboard at work.
struct FocusRing::KeyWatch final : juce::KeyListener
{
    explicit KeyWatch(FocusRing& r) : ring(r) {}
    bool keyPressed(const juce::KeyPress& key, juce::Component*) override
    {
        ring.keyUsed();
        return key.isKeyCode(juce::KeyPress::tabKey) && ring.startFocus(!key.getModifiers().isShiftDown());
    }
    FocusRing& ring;
};

// Moves, resizes and hides of the ringed control (and of its parents) move the ring.
struct FocusRing::Follow final : juce::ComponentMovementWatcher
{
    Follow(FocusRing& r, juce::Component& c) : juce::ComponentMovementWatcher(&c), ring(r), control(&c)
    {
        c.addKeyListener(ring.keyWatch.get());
    }
    ~Follow() override
    {
        if (control != nullptr)
            control->removeKeyListener(ring.keyWatch.get());
    }
    void componentMovedOrResized(bool, bool) override { ring.place(); }
    void componentPeerChanged() override { ring.place(); }
    void componentVisibilityChanged() override { ring.place(); }

    FocusRing& ring;
    juce::Component::SafePointer<juce::Component> control;
};

// A press anywhere in the area: the pointer shows where it acts.
struct FocusRing::PressWatch final : juce::MouseListener
{
    explicit PressWatch(FocusRing& r) : ring(r) {}
    void mouseDown(const juce::MouseEvent&) override { ring.pressed(); }
    FocusRing& ring;
};

FocusRing::FocusRing(juce::Component& a) : area(a)
{
    setInterceptsMouseClicks(false, false);
    setWantsKeyboardFocus(false);
    setVisible(false);
    area.addChildComponent(this);
    keyWatch = std::make_unique<KeyWatch>(*this);
    pressWatch = std::make_unique<PressWatch>(*this);
    area.addMouseListener(pressWatch.get(), true);
    juce::Desktop::getInstance().addFocusChangeListener(this);
}

FocusRing::~FocusRing()
{
    juce::Desktop::getInstance().removeFocusChangeListener(this);
    area.removeMouseListener(pressWatch.get());
    follower.reset();
    if (window != nullptr)
        window->removeKeyListener(keyWatch.get());
    area.removeChildComponent(this);
}

void FocusRing::parentHierarchyChanged()
{
    // The window hears the keys that no control takes, a Tab with nothing focused among them.
    auto* top = area.getTopLevelComponent();
    if (top == window.getComponent())
        return;
    if (window != nullptr)
        window->removeKeyListener(keyWatch.get());
    window = top;
    if (top != nullptr && top != &area)
        top->addKeyListener(keyWatch.get());
}

void FocusRing::globalFocusChanged(juce::Component* focused)
{
    follow(focused);
}

void FocusRing::keyUsed()
{
    if (byKeyboard)
        return;
    byKeyboard = true;
    follow(juce::Component::getCurrentlyFocusedComponent());
}

void FocusRing::follow(juce::Component* focused)
{
    if (focused != nullptr && (focused == &area || !area.isParentOf(focused)))
        focused = nullptr;
    if (focused != target.getComponent() || (focused != nullptr && follower == nullptr))
    {
        follower.reset();
        target = focused;
        if (focused != nullptr)
            follower = std::make_unique<Follow>(*this, *focused);
    }
    place();
}

bool FocusRing::startFocus(bool forwards)
{
    // Only where nothing of the area has the focus: JUCE's own Tab moves on from a control.
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    if (focused != nullptr && !focused->isParentOf(&area))
        return false;
    // An open card over the area keeps the keyboard to itself.
    juce::Component* container = &area;
    for (int i = area.getNumChildComponents(); --i >= 0;)
    {
        auto* child = area.getChildComponent(i);
        if (child->isShowing() && child->isKeyboardFocusContainer() && child->getWantsKeyboardFocus())
        {
            container = child;
            break;
        }
    }
    const auto traverser = container->createKeyboardFocusTraverser();
    if (traverser == nullptr)
        return false;
    const auto controls = traverser->getAllComponents(container);
    if (controls.empty())
        return false;
    (forwards ? controls.front() : controls.back())->grabKeyboardFocus();
    return true;
}

void FocusRing::pressed()
{
    byKeyboard = false;
    place();
}

void FocusRing::place()
{
    auto* control = target.getComponent();
    const bool show = byKeyboard && control != nullptr && control->isShowing() && control->isEnabled()
                      && control->hasKeyboardFocus(false);
    if (show)
    {
        setBounds(area.getLocalArea(control, control->getLocalBounds()).expanded(kGap));
        toFront(false);
    }
    setVisible(show);
}

void FocusRing::paint(juce::Graphics& g)
{
    g.setColour(juce::Colour(kColour));
    g.drawRect(getLocalBounds(), int(kThickness));
    g.setColour(juce::Colour(kInnerColour));
    g.drawRect(getLocalBounds().reduced(int(kThickness)), 1);
}
