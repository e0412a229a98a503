#pragma once

#include "instruments/model/cPluginBase.h"

// Plug-in type 7, the classic (church) organ: one stop layer through the classic organ's
// tremulant module. One module serves every classic organ of an engine: it is kept in the
// engine's shared map, counted by its users, and released by the last one to go.
class cPluginClassic : public cPluginBase
{
public:
    static constexpr const char* kModulePath = "/plugin/classic/module";

    cPluginClassic() = default;
    ~cPluginClassic() override = default;

    void createComponents() override;
    // A choke that leaves no key sounding stops the module's ring with the key's voices, unless
    // another classic organ plays through it.
    void chokeNote(int key) override;
    void onDisconnect() override;
    void onConnectPrepared() override;

private:
    // Joins the engine's shared module, making it from `own` (built ahead) when it is the first.
    void shareModule(cDspEffect* own);

    bool m_counted = false;
};
