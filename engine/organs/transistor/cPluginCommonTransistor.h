#pragma once

#include <vector>

#include "organs/frame/cPluginCommonBase.h"
#include "organs/transistor/cTransistorKeyboard.h"

class cDspEffect;
class cPluginContainer;
class cPluginManualBase;

// What both transistor organs share as organ models: the current manual and the manual list,
// three keyboards of contacts, key and volume handling, and the controls of the shared output
// chain (vibrato, cabinet, level, expression floor, amplifier, rotary kind), which each kind
// sends under its own parameter ids.
class cPluginCommonTransistor : public cPluginCommonBase
{
public:
    // The module's parameter ids for the shared output chain.
    struct OutputIds
    {
        int vibratoOn;
        int vibratoType;
        int firstCabinet;
        int level;
        int expression;
        int floor;
        int firstAmp;
        int rotaryKind;
    };

    explicit cPluginCommonTransistor(const OutputIds& ids);
    ~cPluginCommonTransistor() override = default;

    void onRegisterManual(cPluginManualBase* manual) override;
    void onUnregisterManual(cPluginManualBase* manual) override;
    void onKeyOn(int manual, int key, int velocity) override;
    void onKeyOff(int manual, int key, int velocity) override;
    void onControlChange(int manual, int controller, int value) override;
    void onEffectPrmChange(int manual, int id, int value) override;
    void onAllKeyOff(int manual) override;
    void onSoundOff(int manual) override;
    bool ringsOut() const noexcept override;

    virtual void updateAllOscillators() noexcept = 0;
    void sendEffectPrm(int id, int value) noexcept;

    // 1 the lower keyboard, 2 the pedal, anything else the upper.
    cTransistorKeyboard& getKeyboard(int manual) noexcept;
    cPluginContainer* getContainer() const noexcept;
    size_t getManualCount() const noexcept { return m_manuals.size(); }

protected:
    bool anyKeyPressed() const noexcept;
    // Logs the control and sends it when it belongs to the output chain; true when it did.
    bool outputControl(int manual, int index, int value) noexcept;
    // Every key of every keyboard up; then the caller stops what still sounds.
    void releaseAllKeys() noexcept;
    // Registration: the current manual, and the effect module the kind created for it.
    void registerCommon(cPluginManualBase* manual);
    void unregisterCommon(cPluginManualBase* manual);

    cPluginManualBase* m_current = nullptr;
    std::vector<cPluginManualBase*> m_manuals;
    cDspEffect* m_effect = nullptr;
    cTransistorKeyboard m_upper;
    cTransistorKeyboard m_lower;
    cTransistorKeyboard m_pedal;

private:
    OutputIds m_ids;
};
