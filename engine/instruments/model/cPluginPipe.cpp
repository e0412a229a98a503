#include "instruments/model/cPluginPipe.h"

#include "core/synth/CMidiChannel.h"
#include "core/runtime/cLog.h"
#include "core/runtime/cRetireQueue.h"
#include "instruments/model/cPluginContainer.h"
#include "instruments/model/cPluginInterface.h"

namespace
{
// Instruments one channel plays at once: the newest and the ones still playing out held keys
// and pedals after quick tone changes. All are made with the pipe; no more are ever made, since
// the pipe lives on the audio thread.
constexpr size_t kNodeReserve = 16;

// The container is told which note's key the pipe handles while the call lasts.
class NoteInHand
{
public:
    NoteInHand(cPluginContainer* container, int key) noexcept : m_container(container)
    {
        if (m_container != nullptr)
            m_container->setNoteInHand(key);
    }
    ~NoteInHand()
    {
        if (m_container != nullptr)
            m_container->setNoteInHand(-1);
    }
    NoteInHand(const NoteInHand&) = delete;
    NoteInHand& operator=(const NoteInHand&) = delete;

private:
    cPluginContainer* const m_container;
};
}

cPluginPipe::cPluginPipe()
{
    m_nodes.reserve(kNodeReserve);
    m_spareNodes.reserve(kNodeReserve);
    for (size_t i = 0; i < kNodeReserve; ++i)
        m_spareNodes.push_back(std::make_unique<Node>());
}

std::unique_ptr<cPluginPipe::Node> cPluginPipe::takeNode()
{
    if (m_spareNodes.empty())
    {
        // Every node plays: the oldest instrument, which has played out longest, ends and its
        // node serves the new one. Only a run of changes under a held pedal or held keys gets
        // here; building a node on the audio thread is no choice.
        std::unique_ptr<Node> oldest = std::move(m_nodes.front());
        m_nodes.erase(m_nodes.begin());
        disposePlugin(oldest->plugin);
        m_spareNodes.push_back(std::move(oldest));
    }
    std::unique_ptr<Node> node = std::move(m_spareNodes.back());
    m_spareNodes.pop_back();
    node->keyboard.restart();
    node->plugin = nullptr;
    return node;
}

cPluginPipe::~cPluginPipe()
{
    clear();
    m_container = nullptr;
}

void cPluginPipe::removeContainer(cPluginContainer* container)
{
    if (container != m_container)
        return;
    clear();
    m_container = nullptr;
}

void cPluginPipe::disposePlugin(cPluginInterface* plugin)
{
    if (plugin == nullptr)
        return;
    plugin->disconnect(m_container);
    cRetireQueue::release(m_container != nullptr ? m_container->getRetireQueue() : nullptr, plugin);
}

void cPluginPipe::clear()
{
    // The nodes go back to the spares with their room: a reset on the audio thread frees nothing.
    for (auto& node : m_nodes)
    {
        disposePlugin(node->plugin);
        node->plugin = nullptr;
        m_spareNodes.push_back(std::move(node));
    }
    m_nodes.clear();
}

void cPluginPipe::pushPlugin(cPluginInterface* plugin)
{
    if (m_container == nullptr)
    {
        cLog::getInstance().log(3, "Cannot push plugin, m_container is NULL!!");
        if (plugin != nullptr)
        {
            plugin->disconnect(nullptr);
            delete plugin;
        }
        return;
    }

    for (auto& node : m_nodes)
        node->keyboard.close();
    purge();
    if (plugin == nullptr)
        return;

    plugin->connect(m_container);
    std::unique_ptr<Node> node = takeNode();
    node->keyboard.open();
    node->plugin = plugin;
    Node& added = *node;
    m_nodes.push_back(std::move(node));

    // The new instrument starts from the pedals as they are now.
    if (const CMidiChannel* channel = m_container->getMidiChannel())
    {
        added.keyboard.controlChange(64, channel->getController(64));
        added.keyboard.controlChange(66, channel->getController(66));
    }
}

void cPluginPipe::noteOn(int key, int velocity)
{
    const NoteInHand inHand(m_container, key);
    const int playedKey = m_container != nullptr ? key + m_container->getKeyShift() : key;
    for (auto& node : m_nodes)
    {
        if (node->keyboard.noteOn(key, velocity, playedKey))
        {
            if (static_cast<unsigned>(playedKey) <= 127u)
                node->plugin->noteOn(playedKey, velocity);
            break;
        }
    }
    purge();
}

void cPluginPipe::noteOff(int key, int velocity)
{
    const NoteInHand inHand(m_container, key);
    for (auto& node : m_nodes)
    {
        int playedKey = key;
        if (node->keyboard.noteOff(key, velocity, playedKey))
        {
            node->plugin->noteOff(playedKey, velocity);
            break;
        }
    }
    purge();
}

void cPluginPipe::chokeNote(int key)
{
    const NoteInHand inHand(m_container, key);
    const int shift = m_container != nullptr ? m_container->getKeyShift() : 0;
    for (auto& node : m_nodes)
    {
        int playedKey = key + shift;
        bool held = false;
        while (node->keyboard.noteOff(key, 0, playedKey))
        {
            held = true;
            node->plugin->chokeNote(playedKey);
            if (m_container != nullptr)
                m_container->silenceKey(playedKey);
        }
        // A key already up may still sound, held by a pedal.
        if (!held)
        {
            node->plugin->chokeNote(key + shift);
            if (m_container != nullptr)
                m_container->silenceKey(key + shift);
        }
    }
    purge();
}

void cPluginPipe::releasePedalHold(int key)
{
    const NoteInHand inHand(m_container, key);
    const int shift = m_container != nullptr ? m_container->getKeyShift() : 0;
    for (auto& node : m_nodes)
        node->plugin->releasePedalHold(key + shift);
    purge();
}

void cPluginPipe::holdBySostenuto(int key)
{
    const NoteInHand inHand(m_container, key);
    const int shift = m_container != nullptr ? m_container->getKeyShift() : 0;
    for (auto& node : m_nodes)
        node->plugin->holdBySostenuto(key + shift);
}

void cPluginPipe::controlChange(int controller, int value)
{
    // All Notes Off, and the mode messages that imply it, let every key up as its note-off
    // would: a note the sustain or sostenuto pedal holds sounds on until that pedal goes up.
    if (controller >= kAllNotesOff)
        releaseHeldKeys();
    for (auto& node : m_nodes)
    {
        if (node->keyboard.controlChange(controller, value))
            node->plugin->controlChange(controller, value);
    }
    purge();
}

void cPluginPipe::changeModeKeepingKeys(int controller, int value)
{
    for (auto& node : m_nodes)
    {
        if (node->keyboard.controlChange(controller, value))
            node->plugin->changeModeKeepingKeys(controller, value);
    }
    purge();
}

void cPluginPipe::releaseHeldKeys()
{
    for (auto& node : m_nodes)
    {
        int key = 0;
        int playedKey = 0;
        while (node->keyboard.releaseOldest(key, playedKey))
        {
            const NoteInHand inHand(m_container, key);
            node->plugin->noteOff(playedKey, kKeyUpVelocity);
        }
    }
}

void cPluginPipe::controlNewest(int controller, int value)
{
    if (m_nodes.empty())
        return;
    Node& node = *m_nodes.back();
    if (node.keyboard.controlChange(controller, value))
        node.plugin->controlChange(controller, value);
    purge();
}

void cPluginPipe::setEffectParameter(int id, int value)
{
    for (auto& node : m_nodes)
    {
        if (node->keyboard.isOpen())
            node->plugin->setEffectParameter(id, value);
    }
    purge();
}

void cPluginPipe::setControl(int index, int value)
{
    for (auto& node : m_nodes)
    {
        if (node->keyboard.isOpen())
            node->plugin->setControl(index, value);
    }
    purge();
}

void cPluginPipe::updateTuning()
{
    for (auto& node : m_nodes)
    {
        if (node->keyboard.isOpen())
            node->plugin->updateTuning();
    }
    purge();
}

void cPluginPipe::programChange()
{
    if (!m_nodes.empty())
        m_nodes.back()->plugin->onProgramChange();
}

void cPluginPipe::addHeldKeys(uint64_t (&keys)[2]) const noexcept
{
    for (const auto& node : m_nodes)
        node->plugin->addHeldKeys(keys);
}

void cPluginPipe::purge()
{
    for (size_t i = 0; i < m_nodes.size();)
    {
        if (m_nodes[i]->keyboard.isFinished())
        {
            disposePlugin(m_nodes[i]->plugin);
            m_nodes[i]->plugin = nullptr;
            m_spareNodes.push_back(std::move(m_nodes[i]));
            m_nodes.erase(m_nodes.begin() + static_cast<std::ptrdiff_t>(i));
        }
        else
        {
            ++i;
        }
    }
}

cPluginInterface* cPluginPipe::getPlugin(unsigned index) const noexcept
{
    return index < m_nodes.size() ? m_nodes[index]->plugin : nullptr;
}

const cPluginPipeKeyboard* cPluginPipe::getKeyboard(unsigned index) const noexcept
{
    return index < m_nodes.size() ? &m_nodes[index]->keyboard : nullptr;
}
