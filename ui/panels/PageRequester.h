#pragma once

#include <juce_events/juce_events.h>

// A component that asks the main panel for an overlay page: it stores the page number and
// sends a change message; the main panel reads the number when the message arrives.
class PageRequester : public juce::ChangeBroadcaster
{
public:
    int getRequestedPage() const { return requestedPage; }

    void requestPage(int page)
    {
        requestedPage = page;
        sendChangeMessage();
    }

protected:
    explicit PageRequester(int initialPage) : requestedPage(initialPage) {}

private:
    int requestedPage;
};
