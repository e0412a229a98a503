#include "plugin/ErrorAlerts.h"

#include <cstdio>
#include <deque>
#include <vector>

namespace
{
struct Alert
{
    juce::String message;
    juce::Component::SafePointer<juce::Component> associated;
    bool hadAssociated = false;
    std::function<void()> closed;
    std::function<void()> answered;
    std::function<void()> left;
};

// Its close in the title bar (the window manager's) is the musician's answer as much as its
// button: they saw it and sent it away.
class ErrorWindow final : public juce::AlertWindow
{
public:
    using juce::AlertWindow::AlertWindow;
    void userTriedToCloseWindow() override { exitModalState(1); }
};

// Dismisses the alert on screen when the component it was shown for goes: a plug-in's editor
// that closes takes its alert along, rather than leave a window of a closed editor (and the
// timers every open window keeps running) behind for good.
class GoneWatch final : private juce::ComponentListener
{
public:
    void follow(juce::Component* component)
    {
        stop();
        watched = component;
        if (component != nullptr)
            component->addComponentListener(this);
    }
    void stop()
    {
        if (auto* component = watched.getComponent())
            component->removeComponentListener(this);
        watched = nullptr;
    }

private:
    void componentBeingDeleted(juce::Component& component) override;

    juce::Component::SafePointer<juce::Component> watched;
};

struct Queue
{
    std::deque<Alert> alerts; // the front one is on screen while `shown` lives
    juce::Component::SafePointer<juce::Component> shown;
    bool shownLeft = false; // the shown one is taken down because its component went
    GoneWatch watch; // on the component the shown alert was shown for
};

Queue& queue()
{
    static Queue q;
    return q;
}

enum class End
{
    takenDown, // as the program closes, or its message loop ended first
    answered,
    left // its component went
};

// Takes the front alert off the queue; its `closed` (and its `answered` or `left`, as it ended)
// is for the caller to run once the queue is in order again (it may raise another error).
std::function<void()> popFront(End end = End::takenDown)
{
    auto& alerts = queue().alerts;
    if (alerts.empty())
        return {};
    auto closed = std::move(alerts.front().closed);
    auto onAnswer = end == End::answered ? std::move(alerts.front().answered)
                    : end == End::left   ? std::move(alerts.front().left)
                                         : std::function<void()>();
    alerts.pop_front();
    if (!onAnswer)
        return closed;
    return [closed = std::move(closed), onAnswer = std::move(onAnswer)] {
        onAnswer();
        if (closed)
            closed();
    };
}

void GoneWatch::componentBeingDeleted(juce::Component& component)
{
    component.removeComponentListener(this);
    watched = nullptr;
    // The end comes from the message loop, as an answer's does: the next alert, the `closed` calls.
    if (auto* window = queue().shown.getComponent(); window != nullptr && window->isCurrentlyModal(false))
    {
        queue().shownLeft = true;
        window->exitModalState(0);
    }
}

void run(const std::vector<std::function<void()>>& calls)
{
    for (const auto& call : calls)
        if (call)
            call();
}

// Shows the front alert; returns the `closed` of those dropped on the way.
std::vector<std::function<void()>> showFront()
{
    auto& q = queue();
    std::vector<std::function<void()>> dropped;
    // An alert for a component that has gone meanwhile goes with it.
    while (!q.alerts.empty() && q.alerts.front().hadAssociated && q.alerts.front().associated == nullptr)
        dropped.push_back(popFront(End::left));
    if (q.alerts.empty())
        return dropped;
    auto* associated = q.alerts.front().associated.getComponent();
    auto& style = associated != nullptr ? associated->getLookAndFeel() : juce::LookAndFeel::getDefaultLookAndFeel();
    auto* window = new ErrorWindow("Error", q.alerts.front().message, juce::MessageBoxIconType::WarningIcon, associated);
    // An answer ends the alert with 1, so that it is told from an alert taken down with its
    // editor or as the program closes (0).
    window->addButton("Ok", 1, juce::KeyPress(juce::KeyPress::escapeKey), juce::KeyPress(juce::KeyPress::returnKey));
    {
        // Laid out as the style lays out its own alert of one button.
        const std::unique_ptr<juce::AlertWindow> laid(style.createAlertWindow(
            "Error", q.alerts.front().message, "Ok", {}, {}, juce::MessageBoxIconType::WarningIcon, 1, associated));
        window->setBounds(laid->getBounds());
        for (int i = 0; i < juce::jmin(window->getNumChildComponents(), laid->getNumChildComponents()); ++i)
            window->getChildComponent(i)->setBounds(laid->getChildComponent(i)->getBounds());
    }
    q.shown = window;
    q.shownLeft = false;
    q.watch.follow(associated);
    const auto message = q.alerts.front().message;
    window->enterModalState(true, juce::ModalCallbackFunction::create([](int result) {
                                const auto end = result != 0        ? End::answered
                                                 : queue().shownLeft ? End::left
                                                                     : End::takenDown;
                                queue().shown = nullptr;
                                queue().shownLeft = false;
                                queue().watch.stop();
                                std::vector<std::function<void()>> calls { popFront(end) };
                                const auto dropped = showFront();
                                calls.insert(calls.end(), dropped.begin(), dropped.end());
                                run(calls);
                            }),
                            true);
    // Each alert shown is told on standard error as well, for a log (or a test) to find; told
    // once its window is up, not before.
    std::fprintf(stderr, "Error alert shown: %s\n", message.toRawUTF8());
    std::fflush(stderr);
    return dropped;
}
}

void errorAlerts::show(const juce::String& message, juce::Component* associated, std::function<void()> closed,
                       std::function<void()> answered, std::function<void()> left)
{
    auto& q = queue();
    std::vector<std::function<void()>> calls;
    // A window that went without its answer (its message loop ended first) holds up no other.
    if (!q.alerts.empty() && q.shown == nullptr)
        calls.push_back(popFront());
    q.alerts.push_back(
        { message, associated, associated != nullptr, std::move(closed), std::move(answered), std::move(left) });
    if (q.shown == nullptr)
    {
        const auto dropped = showFront();
        calls.insert(calls.end(), dropped.begin(), dropped.end());
    }
    run(calls);
}

int errorAlerts::pending()
{
    return static_cast<int>(queue().alerts.size());
}
