#include "organs/classic/cPluginClassic.h"

#include <string>

#include "core/audio/cAudioProcessorThread.h"
#include "core/runtime/cRetireQueue.h"
#include "core/synth/cSynthSharedObject.h"
#include "effects/modules/cDspEffect.h"
#include "effects/modules/cDspEffectClass.h"
#include "effects/modules/cDspEffectClassic.h"
#include "instruments/model/cPluginContainer.h"
#include "organs/classic/cPluginComponentClassic.h"

namespace
{
// Made once at load, so looking the entry up builds no string on the audio thread.
const std::string kModuleKey = cPluginClassic::kModulePath;
}

void cPluginClassic::createComponents()
{
    addComponent(new cPluginComponentClassic());
    // Prepared ahead, with no channel yet: a module of its own, shared once connected.
    if (m_container == nullptr)
        addDspEffect(cDspEffectClass::create(cDspEffectClass::kKindClassic));
    else
        shareModule(nullptr);
}

void cPluginClassic::chokeNote(int key)
{
    cPluginBase::chokeNote(key);
    const auto* layer = static_cast<const cPluginComponentClassic*>(getComponent(0));
    if (m_effect == nullptr || !m_effectStarted || layer == nullptr || layer->getHeldCount() > 0
        || m_container == nullptr || m_container->getAudioThread() == nullptr)
        return;
    const cSynthSharedObject* entry = m_counted ? m_container->getSharedObject(kModuleKey) : nullptr;
    if (entry != nullptr && entry->m_userCount > 1)
        return;
    m_container->getAudioThread()->postSetParameter(m_effect, cDspEffectClassic::kSoundOffId, 1);
}

void cPluginClassic::onConnectPrepared()
{
    cDspEffect* own = m_effect;
    m_effect = nullptr;
    shareModule(own);
}

void cPluginClassic::shareModule(cDspEffect* own)
{
    cSynthSharedObject* entry = m_container != nullptr ? m_container->getSharedObject(kModuleKey) : nullptr;
    if (entry == nullptr)
    {
        // No engine map to share through: a module of its own, which the instrument manages.
        addDspEffect(own != nullptr ? own : cDspEffectClass::create(cDspEffectClass::kKindClassic));
        return;
    }
    cAudioProcessorThread* engine = m_container->getAudioThread();
    if (entry->m_object == nullptr)
    {
        // The engine holds the module from its creation, so whichever organ leaves last can
        // release it through the engine.
        cDspEffect* module = own != nullptr ? own : cDspEffectClass::create(cDspEffectClass::kKindClassic);
        own = nullptr;
        module->m_shared = true;
        entry->m_object = module;
        if (engine != nullptr)
            engine->postAddEffect(module);
    }
    cRetireQueue::release(m_container->getRetireQueue(), own);
    if (!m_counted)
    {
        m_counted = true;
        ++entry->m_userCount;
    }
    addDspEffect(static_cast<cDspEffect*>(entry->m_object));
    if (engine != nullptr)
    {
        m_effectStarted = true;
        sendEffectParameters();
    }
}

void cPluginClassic::onDisconnect()
{
    if (!m_counted || m_container == nullptr)
        return;
    m_counted = false;
    cSynthSharedObject* entry = m_container->getSharedObject(kModuleKey);
    if (entry == nullptr || --entry->m_userCount > 0)
        return;
    entry->m_userCount = 0;
    auto* module = static_cast<cDspEffect*>(entry->m_object);
    entry->m_object = nullptr;
    if (module == nullptr)
        return;
    if (m_container->getAudioThread() != nullptr)
        m_container->getAudioThread()->postReleaseEffect(module);
    else
        delete module;
}
