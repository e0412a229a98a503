#include "plugin/GlobalMessages.h"

GlobalMessages::GlobalMessages() : m_anchor(std::make_shared<Anchor>())
{
    m_anchor->bus = this;
}

GlobalMessages::~GlobalMessages()
{
    std::lock_guard<std::recursive_mutex> guard(m_anchor->lock);
    m_anchor->bus = nullptr;
}

void GlobalMessages::post(const Message& message)
{
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        deliver(message);
        return;
    }
    juce::MessageManager::callAsync([anchor = m_anchor, message]() {
        std::lock_guard<std::recursive_mutex> guard(anchor->lock);
        if (anchor->bus != nullptr)
            anchor->bus->deliver(message);
    });
}

void GlobalMessages::addListener(Listener* listener)
{
    JUCE_ASSERT_MESSAGE_THREAD
    m_listeners.add(listener);
}

void GlobalMessages::removeListener(Listener* listener)
{
    JUCE_ASSERT_MESSAGE_THREAD
    m_listeners.remove(listener);
}

void GlobalMessages::deliver(const Message& message)
{
    // Registration order, on a snapshot: a listener removed by an earlier one is skipped, one
    // added during delivery waits for the next message.
    const auto snapshot = m_listeners.getListeners();
    for (auto* listener : snapshot)
        if (m_listeners.contains(listener))
            listener->handleGlobalMessage(message);
}
