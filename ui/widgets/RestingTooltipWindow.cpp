#include "ui/widgets/RestingTooltipWindow.h"

#include <algorithm>

RestingTooltipWindow::RestingTooltipWindow(int millisecondsBeforeTipAppears)
    : juce::TooltipWindow(nullptr, millisecondsBeforeTipAppears),
      // Past the delay, two of JUCE's ticks: the one that shows the tip and one to spare.
      restMs(millisecondsBeforeTipAppears + 2 * kPollMs + 100),
      canHover(juce::Desktop::getInstance().getMainMouseSource().canHover())
{
    // JUCE's window polls only where the mouse can hover; then from here until the first rest.
    polling = canHover;
    if (polling)
        rest.startTimer(restMs);
}

RestingTooltipWindow::~RestingTooltipWindow()
{
    rest.stopTimer();
}

// The poll is the window's private base: only an explicit conversion reaches it.
juce::Timer& RestingTooltipWindow::poll()
{
    return *((juce::Timer*) static_cast<juce::TooltipWindow*>(this));
}

// The desktop's poll is its private base too.
juce::Timer& RestingTooltipWindow::desktopPoll()
{
    return *((juce::Timer*) &juce::Desktop::getInstance());
}

bool RestingTooltipWindow::isDesktopPolling()
{
    return desktopPoll().isTimerRunning();
}

void RestingTooltipWindow::watch(juce::Component& component)
{
    component.addMouseListener(&activity, true);
    movements.push_back(std::make_unique<Movement>(*this, component));
}

void RestingTooltipWindow::unwatch(juce::Component& component)
{
    component.removeMouseListener(&activity);
    movements.erase(std::remove_if(movements.begin(), movements.end(),
                                   [&component](const auto& m) { return &m->watched == &component; }),
                    movements.end());
}

void RestingTooltipWindow::wake()
{
    if (!canHover)
        return;
    if (!polling)
    {
        polling = true;
        juce::Desktop::getInstance().addGlobalMouseListener(this);
        poll().startTimer(kPollMs);
    }
    rest.startTimer(restMs);
}

void RestingTooltipWindow::dismiss()
{
    if (isVisible())
        hideTip();
    wake();
}

void RestingTooltipWindow::hideTipNow()
{
    if (isVisible())
        hideTip();
}

void RestingTooltipWindow::sleep()
{
    rest.stopTimer();
    if (polling)
    {
        polling = false;
        poll().stopTimer();
        juce::Desktop::getInstance().removeGlobalMouseListener(this);
    }
    // Last: a listener's removal starts the desktop's poll again while others remain.
    desktopPoll().stopTimer();
}
