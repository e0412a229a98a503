#pragma once

#include "core/runtime/EngineConfig.h"
#include "effects/modules/cDspEffect.h"
#include "effects/modules/cDspModuleRest.h"
#include "effects/types/modulation/cEfxTremulant.h"

// The classic organ's module, one shared by every classic-organ instrument: two voice groups,
// one passed dry and one through a built-in tremulant, summed onto the main and send lines.
class cDspEffectClassic : public cDspEffect
{
public:
    static constexpr int kTremulantType = 22;
    // The organs' sound stops at once: the next block fades out over its length, as the stopped
    // voices do, and the tremulant then forgets what it still holds, so nothing of the stopped
    // notes rings on into the block after. Beyond every id a preset carries.
    static constexpr int kSoundOffId = 32000;

    cDspEffectClassic();
    ~cDspEffectClassic() override;

    void render(cBlockBuffer** inputs, cBlockBuffer** outputs) noexcept override;
    void reset() noexcept override;
    // Takes four lines the first time only: dry left and right (voice line 0), tremulant left
    // and right (voice line 1).
    void connectLines() noexcept override;
    // 0 selects the type the effect ids address, 3 the send level; 100 to 199 reach the
    // tremulant while the tremulant's type is selected; kSoundOffId.
    void setEffectPrm(int id, int value) noexcept override;
    bool isResting() const noexcept override { return m_rest.isResting(); }

    int getSelectedType() const noexcept { return m_selectedType; }
    float getSendLevel() const noexcept { return m_sendLevel; }

private:
    void giveBackLines() noexcept override;
    // At rest the tremulant runs on silence: its sweep, fades and delay lines move on.
    void onSkippedBlock() noexcept override;
    static constexpr int kOwnLineCount = 4;

    int m_ownLines[kOwnLineCount] = { -1, -1, -1, -1 };
    cEfxTremulant m_tremulant;
    float m_tremulantLeft[kEngineBlockSize] = {};
    float m_tremulantRight[kEngineBlockSize] = {};
    float m_sendLevel = 0.5f;
    int m_selectedType = 0;
    bool m_fadingOut = false;
    cDspModuleRest m_rest;
};
