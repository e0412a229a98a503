#pragma once

#include "instruments/layers/cPluginComponent.h"
#include "organs/frame/cOrganStopManual.h"

class cPluginBase;

// The classic organ's one layer: a stop manual whose voices come from its instrument, dry or
// through the module's tremulant. The registration is switched singly by the program's controls
// or all at once by the register mask of controller 88 (bit r = register r). Controller 106, the
// first sound control, is the crescendo over that registration: its centre sounds the
// registration as drawn, fully left leaves its lowest register alone, fully right draws every
// register, one register at a time in between (taken away from the highest, added from the
// lowest), so every position sounds and the level only rises with the control.
class cPluginComponentClassic : public cPluginComponent, public cOrganStopManual
{
public:
    static constexpr int kRegisterMask = 88;
    static constexpr int kCrescendo = 106;
    // The sound control's centre, where it returns with every program change.
    static constexpr int kCrescendoCentre = 64;
    // The program's controls, stored in a preset as instrument parameters from this id on.
    static constexpr int kControlFirstId = 1000;
    static constexpr int kControlCount = 100;

    cPluginComponentClassic() = default;
    ~cPluginComponentClassic() override = default;

    void attach(cPluginBase* owner) override;
    void detach() override;
    void noteOn(int key, int velocity) override;
    void noteOff(int key, int velocity) override;
    void controlChange(int controller, int value) override;
    void setControl(int index, int value) override;
    void allNotesOff() override;

    // The registration as drawn (controller 88's mask and the on/off controls), then sounded
    // through the crescendo's present position.
    void applyCrescendo(int mask) noexcept;
    // The registers a crescendo position sounds for a registration (both 7-bit masks).
    static int crescendoMask(int registration, int position) noexcept;

protected:
    cSynthVoice* takeVoice(int layer, bool tremulant) noexcept override;
    int32_t clockMilliseconds() const noexcept override;
    int volumeSource() const noexcept override;
    bool useDefaultModulators() const noexcept override { return true; }

private:
    void soundRegisters() noexcept;

    cPluginBase* m_owner = nullptr;
    int m_registration = 0;
    int m_crescendo = kCrescendoCentre;
};
