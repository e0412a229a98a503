#pragma once

#include <cstdint>
#include <string>

#include "instruments/model/cPluginInterface.h"
#include "organs/frame/cPluginManualVirtualKeyboard.h"
#include "organs/frame/cPluginManualVirtualKeyboardDelegate.h"

class cPluginCommonBase;
class cPluginContainer;
class cXPreset;

// One manual of a modelled organ: an instrument in a channel's pipe that makes no sound itself.
// It finds the organ's shared model by a path made from its preset (font, bank, program / 3),
// creating it when it is the first, registers as manual program % 3, and forwards its keys
// (through its key-state keeper), controllers and parameters. The last manual to leave deletes
// the model. A preset that carries control values (parameters 1000..1099) sets them on the
// model as the manual connects.
class cPluginManualBase : public cPluginInterface, public cPluginManualVirtualKeyboardDelegate
{
public:
    static constexpr int kPathSize = 64;
    // A preset carries the organ's controls 0..99 as parameters 1000..1099 of its effect list.
    static constexpr int kControlFirstId = 1000;
    static constexpr int kControlCount = 100;

    cPluginManualBase();
    ~cPluginManualBase() override;

    // Builds the organ model this manual creates when it is the first, for the variant.
    void prepare(unsigned sub) override;
    void connect(cPluginContainer* container) override;
    void disconnect(cPluginContainer* container) override;
    void reset() override;
    void noteOn(int key, int velocity) override;
    void noteOff(int key, int velocity) override;
    void chokeNote(int key) override;
    void releasePedalHold(int key) override { m_keyboard.releasePedalHold(key); }
    void holdBySostenuto(int key) override { m_keyboard.holdBySostenuto(key); }
    void controlChange(int controller, int value) override;
    void setEffectParameter(int id, int value) override;
    void setControl(int index, int value) override;
    void updateTuning() override;
    void onProgramChange() override;
    // Every key the keeper holds, down or by a pedal: the organ sounds it until it lets it go;
    // once it holds none, those it held last while the organ's own stage rings them out.
    void addHeldKeys(uint64_t (&keys)[2]) const noexcept override;

    const uint8_t* getControlValues() override;
    void onVirtualKeyOn(int key, int velocity) override;
    void onVirtualKeyOff(int key, int velocity) override;

    const std::string& getPath() const noexcept { return m_path; }
    int getManualIndex() const noexcept { return m_manualIndex; }
    cPluginContainer* getContainer() const noexcept { return m_container; }
    cXPreset* getPreset() const noexcept { return m_preset; }
    cPluginCommonBase* getModel() const noexcept { return m_model; }
    bool isRegistered() const noexcept { return m_registered; }
    bool isConnected() const noexcept { return m_connected; }
    cPluginManualVirtualKeyboard& getKeyboard() noexcept { return m_keyboard; }

protected:
    virtual cPluginCommonBase* createCommon() = 0;
    virtual void registerByProgram() = 0;
    virtual void onDisconnect() {}
    // Registers under the path made from the format (font index, middle field, program / 3).
    void registerWithFormat(const char* format, int middleField);
    void registerManual(int index, const char* path);
    // The preset's drawbars and organ settings, sent to the model as set-control values.
    void applyPresetControls();

private:
    bool m_registered = false;
    bool m_connected = false;
    cPluginContainer* m_container = nullptr;
    cXPreset* m_preset = nullptr;
    int32_t m_manualIndex = 0;
    std::string m_path;
    cPluginCommonBase* m_model = nullptr;
    // Built by prepare; the model when this manual is the organ's first, else deleted with it.
    cPluginCommonBase* m_spareModel = nullptr;
    bool m_volumeHeld = false;
    uint8_t m_heldVolume = 100;
    cPluginManualVirtualKeyboard m_keyboard;
    // Each played key's key as the channel received it (the key shift may differ).
    uint8_t m_receivedKeys[cPluginManualVirtualKeyboard::kKeyCount] = {};
    // The keys addHeldKeys last found held, kept while the organ rings them out after.
    mutable uint64_t m_ringingKeys[2] = {};
};
