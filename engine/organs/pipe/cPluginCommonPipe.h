#pragma once

#include <cstdint>
#include <vector>

#include "organs/frame/cPluginCommonBase.h"
#include "organs/pipe/cPipeOrganManual.h"

class cDspEffect;
class cPluginContainer;
class cPluginManualBase;
class cXPreset;

// The pipe organ shared by its manuals: three stop manuals, a coupler that plays the lower
// manual from the upper one, drawbar-like register controls, and the organ module (tremulant,
// brilliance, swell) that it drives with parameter messages.
class cPluginCommonPipe : public cPluginCommonBase
{
public:
    static constexpr int kKeyCount = 128;

    cPluginCommonPipe();
    ~cPluginCommonPipe() override;

    // Builds the effect module ahead.
    void prepare(unsigned sub) override;
    void onRegisterCommon(cPluginManualBase* manual) override;
    void onUnregisterCommon(cPluginManualBase* manual) override;
    void onRegisterManual(cPluginManualBase* manual) override;
    void onUnregisterManual(cPluginManualBase* manual) override;
    void onKeyOn(int manual, int key, int velocity) override;
    void onKeyOff(int manual, int key, int velocity) override;
    void onControlChange(int manual, int controller, int value) override;
    void onEffectPrmChange(int manual, int id, int value) override;
    void onPrmChange(int manual, int index, int value) override;
    void onAllKeyOff(int manual) override;
    void onSoundOff(int manual) override;

    void setupPipeOrgan();
    // Level 0..8: 5 and above couples, 4 and below uncouples.
    void setCoupler(int level) noexcept;
    // 1 the lower manual, 2 the pedal, anything else the upper manual.
    cPipeOrganManual& getManual(int manual) noexcept;

    cPluginContainer* getMasterContainer() const noexcept;
    cXPreset* getMasterPreset() const noexcept;
    cDspEffect* getEffect() const noexcept { return m_effect; }
    int getCoupler() const noexcept { return m_coupler; }
    size_t getManualCount() const noexcept { return m_manuals.size(); }

private:
    void post(int id, int value) noexcept;
    // A register control as a drawbar: the level sets palette 0's volume, then the switch.
    void setRegisterLevel(cPipeOrganManual& manual, int reg, int value) noexcept;

    cPluginManualBase* m_master = nullptr;
    std::vector<cPluginManualBase*> m_manuals;
    cDspEffect* m_effect = nullptr;
    // The module was handed to the engine, which deletes it; one built ahead and never handed
    // over is deleted here.
    bool m_effectPosted = false;
    cPipeOrganManual m_upper;
    cPipeOrganManual m_lower;
    cPipeOrganManual m_pedal;
    int m_coupler = 0;
    uint8_t m_upperKeys[kKeyCount] = {};
    uint8_t m_lowerKeys[kKeyCount] = {};
    uint8_t m_coupledKeys[kKeyCount] = {};
};
