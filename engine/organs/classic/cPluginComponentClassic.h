#pragma once

#include "instruments/layers/cPluginComponent.h"
#include "organs/frame/cOrganStopManual.h"

class cPluginBase;

// The classic organ's one layer: a stop manual whose voices come from its instrument, dry or
// through the module's tremulant, with registers switched singly by the program's controls or
// all at once by the crescendo mask (controllers 88 and 106, bit r = register r).
class cPluginComponentClassic : public cPluginComponent, public cOrganStopManual
{
public:
    static constexpr int kCrescendoA = 88;
    static constexpr int kCrescendoB = 106;
    // Controller 106 is also the first sound control, which returns to its centre with every
    // program change and is sent at its centre with every tone selected: the centre keeps the
    // registration (controller 88 still takes that mask, register 6 alone).
    static constexpr int kSoundControlCentre = 64;

    cPluginComponentClassic() = default;
    ~cPluginComponentClassic() override = default;

    void attach(cPluginBase* owner) override;
    void detach() override;
    void noteOn(int key, int velocity) override;
    void noteOff(int key, int velocity) override;
    void controlChange(int controller, int value) override;
    void setControl(int index, int value) override;
    void allNotesOff() override;

    void applyCrescendo(int mask) noexcept;

protected:
    cSynthVoice* takeVoice(int layer, bool tremulant) noexcept override;
    int32_t clockMilliseconds() const noexcept override;
    int volumeSource() const noexcept override;
    bool useDefaultModulators() const noexcept override { return true; }

private:
    cPluginBase* m_owner = nullptr;
};
