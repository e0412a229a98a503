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
    GoneWatch watch; // on the component the shown alert was shown for
};

Queue& queue()
{
    static Queue q;
    return q;
}

// Takes the front alert off the queue; its `closed` (and its `answered`, when the musician
// answered it) is for the caller to run once the queue is in order again (it may raise another
// error).
std::function<void()> popFront(bool answered = false)
{
    auto& alerts = queue().alerts;
    if (alerts.empty())
        return {};
    auto closed = std::move(alerts.front().closed);
    auto onAnswer = answered ? std::move(alerts.front().answered) : std::function<void()>();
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
    // The answer comes as for an Ok, from the message loop: the next alert, the `closed` calls.
    if (auto* window = queue().shown.getComponent(); window != nullptr && window->isCurrentlyModal(false))
        window->exitModalState(0);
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
        dropped.push_back(popFront());
    if (q.alerts.empty())
        return dropped;
    auto* associated = q.alerts.front().associated.getComponent();
    auto& style = associated != nullptr ? associated->getLookAndFeel() : juce::LookAndFeel::getDefaultLookAndFeel();
    auto* window = style.createAlertWindow("Error", q.alerts.front().message, "Ok", {}, {},
                                           juce::MessageBoxIconType::WarningIcon, 1, associated);
    // Its button ends the alert with 1, so that an answer is told from an alert taken down with
    // its editor or as the program closes (0).
    for (auto* child : window->getChildren())
        if (auto* button = dynamic_cast<juce::Button*>(child))
            button->setCommandToTrigger(nullptr, 1, false);
    q.shown = window;
    q.watch.follow(associated);
    const auto message = q.alerts.front().message;
    window->enterModalState(true, juce::ModalCallbackFunction::create([](int result) {
                                queue().shown = nullptr;
                                queue().watch.stop();
                                std::vector<std::function<void()>> calls { popFront(result != 0) };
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
                       std::function<void()> answered)
{
    auto& q = queue();
    std::vector<std::function<void()>> calls;
    // A window that went without its answer (its message loop ended first) holds up no other.
    if (!q.alerts.empty() && q.shown == nullptr)
        calls.push_back(popFront());
    q.alerts.push_back({ message, associated, associated != nullptr, std::move(closed), std::move(answered) });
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
