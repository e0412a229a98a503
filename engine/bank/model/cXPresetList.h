#pragma once

#include "bank/model/cXPointerList.h"
#include "bank/model/cXPreset.h"

// A bank's presets in file order; owns them.
class cXPresetList : public cXPointerList<cXPreset>
{
public:
    cXPresetList() : cXPointerList<cXPreset>("Wrong Preset Index!!!") {}
    ~cXPresetList() override = default;

    cXPreset* getPreset(int index) const { return get(index); }

    // The first preset in list order whose key equals the given one, or null.
    cXPreset* findByProgram(const cXProgram& program) const
    {
        for (cXPreset* preset : m_elements)
            if (preset->getProgram().equals(program))
                return preset;
        return nullptr;
    }
};
