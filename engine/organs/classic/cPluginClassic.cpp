#include "organs/classic/cPluginClassic.h"

#include "core/audio/cAudioProcessorThread.h"
#include "core/synth/cSynthSharedObject.h"
#include "effects/modules/cDspEffect.h"
#include "effects/modules/cDspEffectClass.h"
#include "instruments/model/cPluginContainer.h"
#include "organs/classic/cPluginComponentClassic.h"

void cPluginClassic::createComponents()
{
    addComponent(new cPluginComponentClassic());
    cSynthSharedObject* entry = m_container != nullptr ? m_container->getSharedObject(kModulePath) : nullptr;
    if (entry == nullptr)
    {
        // No engine map to share through: a module of its own, which the instrument manages.
        addDspEffect(cDspEffectClass::create(cDspEffectClass::kKindClassic));
        return;
    }
    cAudioProcessorThread* engine = m_container->getAudioThread();
    if (entry->m_object == nullptr)
    {
        // The engine holds the module from its creation, so whichever organ leaves last can
        // release it through the engine.
        cDspEffect* module = cDspEffectClass::create(cDspEffectClass::kKindClassic);
        module->m_shared = true;
        entry->m_object = module;
        if (engine != nullptr)
            engine->postAddEffect(module);
    }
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
    cSynthSharedObject* entry = m_container->getSharedObject(kModulePath);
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
