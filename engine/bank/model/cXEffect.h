#pragma once

#include "bank/model/cXEffectPrmList.h"

// A preset's effect settings: the parameters of its three effect groups.
class cXEffect
{
public:
    cXEffect() = default;
    cXEffect(const cXEffect&) = default;
    cXEffect& operator=(const cXEffect&) = default;
    virtual ~cXEffect() = default;

    cXEffectPrmList m_prmList;
};
