#pragma once

class cDspEffect;

// Creates an effect module by its numbered kind. Holds no state; create one where needed.
class cDspEffectClass
{
public:
    enum Kind : unsigned
    {
        kKindThru = 0,
        kKindEfx = 1,
        kKindEfxArray = 2,
        kKindMetronome = 3,
        kKindToneWheel = 4,
        kKindClassic = 5,
        kKindVox = 6,
        kKindFarfisa = 7,
        kKindPipe = 8,
    };

    cDspEffectClass() = default;
    virtual ~cDspEffectClass();

    // A new module owned by the caller; an unknown kind gives the pass-through module.
    static cDspEffect* create(unsigned kind);
};
