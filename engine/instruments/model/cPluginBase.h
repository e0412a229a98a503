#pragma once

#include <cstdint>
#include <vector>

#include "bank/model/cXEffectPrmList.h"
#include "instruments/model/cPluginInterface.h"

class cDspEffect;
class cPluginComponent;
class cSynthVoice;
class cXPreset;

// An instrument built from an ordered list of component layers, all of whose voices sound
// through one effect module. Each kind builds its layers and module in createComponents and may
// answer the hooks; the module is added to the engine with the instrument's first voice and
// released (or, never started, deleted) when the instrument goes.
class cPluginBase : public cPluginInterface
{
public:
    cPluginBase();
    ~cPluginBase() override;

    // Builds the layers and the effect module ahead; connecting then only attaches them.
    void prepare(unsigned sub) override;
    void connect(cPluginContainer* container) override;
    // Detaches the layers and releases a started module; the layers and a module never
    // started are deleted with the instrument, off the audio thread where it is retired.
    void disconnect(cPluginContainer* container) override;
    void reset() override;
    void noteOn(int key, int velocity) override;
    void noteOff(int key, int velocity) override;
    void chokeNote(int key) override;
    void changeModeKeepingKeys(int controller, int value) override;
    void releasePedalHold(int key) override;
    void holdBySostenuto(int key) override;
    void controlChange(int controller, int value) override;
    void setEffectParameter(int id, int value) override;
    void setControl(int index, int value) override;
    void updateTuning() override {}
    void onProgramChange() override {}

    // Builds the kind's layers (addComponent) and effect module (addDspEffect).
    virtual void createComponents() = 0;
    virtual void onDisconnect() {}
    // After a prepared instrument's layers are attached to its container.
    virtual void onConnectPrepared() {}
    // Hooks: true means handled, and the layers are skipped.
    virtual bool onNoteOn(int, int) { return false; }
    virtual bool onNoteOff(int, int) { return false; }
    virtual bool onControlChange(int, int) { return false; }
    virtual bool onSetControl(int, int) { return false; }
    virtual bool onAllNotesOff() { return false; }

    // Takes ownership and attaches the layer; returns its index.
    int addComponent(cPluginComponent* component);
    void addDspEffect(cDspEffect* effect);
    cDspEffect* getDspEffect() const noexcept { return m_effect; }
    // A voice for a zone of the given zone layer, routed to voice line 0 (or the given line)
    // of the effect module; starts the module with the first voice. Null only without a
    // container.
    cSynthVoice* allocateVoice(int layer);
    cSynthVoice* allocateVoiceOnBus(int layer, int line);
    void sendEffectParameters();
    void sendEffectParameterRange(int first, int last);
    void deleteDspEffect();
    void applyReverbSend();
    // 106 plus the control slot (0..5) that holds the kind, or -1.
    int findComponentControl(int kind) const;
    void allNotesOff();
    cPluginComponent* getComponent(int index) const noexcept;
    int getComponentCount() const noexcept { return static_cast<int>(m_components.size()); }
    void startDspEffect();
    void stopDspEffect();

    bool isConnected() const noexcept { return m_connected; }
    bool isEffectStarted() const noexcept { return m_effectStarted; }
    cPluginContainer* getContainer() const noexcept { return m_container; }
    cXPreset* getProgram() const noexcept { return m_program; }
    const cXEffectPrmList& getEffectParameters() const noexcept { return m_effectParameters; }
    // The channel's controller value, 0 without a container.
    int getController(int controller) const noexcept;
    // The engine clock at the event being handled, in milliseconds (32-bit, as the layers
    // stamp it); 0 without an engine.
    int32_t getClockMilliseconds() const noexcept;
    // The next number of the engine's random generator; 0 without an engine.
    int nextRandom() noexcept;

protected:
    bool m_connected = false;
    bool m_effectStarted = false;
    cDspEffect* m_effect = nullptr;
    cPluginContainer* m_container = nullptr;
    cXPreset* m_program = nullptr;
    cXEffectPrmList m_effectParameters;
    std::vector<cPluginComponent*> m_components;

private:
    void removeComponents();
    void detachComponents();
    void storeEffectParameter(int id, int value);
    void postEffectStart();

    // Reused for posting stored parameters, so that posting allocates nothing once warm.
    std::vector<cXEffectPrm> m_sendScratch;
    bool m_prepared = false;
    bool m_componentsAttached = false;
};
