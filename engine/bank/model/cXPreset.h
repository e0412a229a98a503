#pragma once

#include <memory>
#include <string>

#include "bank/model/cXControlList.h"
#include "bank/model/cXEffect.h"
#include "bank/model/cXPresetZone.h"
#include "bank/model/cXPresetZoneList.h"
#include "bank/model/cXProgram.h"

class cXfont;

// One preset of a bank: its program key, an optional global zone, the local zones that name
// instruments, its effect settings and its six controls.
class cXPreset
{
public:
    cXPreset();
    cXPreset(const cXPreset&) = delete;
    cXPreset& operator=(const cXPreset&) = delete;
    virtual ~cXPreset();

    const std::string& getName() const { return m_name; }
    void setName(const std::string& name) { m_name = name; }

    const cXProgram& getProgram() const { return m_program; }
    cXProgram& getProgram() { return m_program; }
    void setProgram(const cXProgram& program) { m_program = program; }

    cXPresetZone* getGlobalZone() const { return m_globalZone.get(); }
    // Takes ownership; the previous global zone is deleted.
    void setGlobalZone(cXPresetZone* zone);

    cXPresetZoneList& getZones() { return m_zones; }
    const cXPresetZoneList& getZones() const { return m_zones; }

    cXEffect& getEffect() { return m_effect; }
    const cXEffect& getEffect() const { return m_effect; }
    cXControlList& getControls() { return m_controls; }
    const cXControlList& getControls() const { return m_controls; }

    cXfont* getBank() const { return m_bank; }
    void setBank(cXfont* bank) { m_bank = bank; }

    // The instrument model of the preset (generator 29 of the global zone); 0 without one.
    unsigned getPluginType() const;
    // The model's sub-number (generator 61 of the global zone); 0 without one.
    unsigned getPluginSub() const;

private:
    unsigned getGlobalGenerator(int id) const;

    std::string m_name;
    cXProgram m_program;
    std::unique_ptr<cXPresetZone> m_globalZone;
    cXPresetZoneList m_zones;
    cXEffect m_effect;
    cXControlList m_controls;
    cXfont* m_bank = nullptr;
};
