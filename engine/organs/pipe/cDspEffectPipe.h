#pragma once

#include "core/runtime/EngineConfig.h"
#include "effects/modules/cDspEffect.h"
#include "effects/modules/cDspModuleRest.h"
#include "effects/types/modulation/cEfxTremulant.h"
#include "instruments/dsp/cDspBiquadFilter.h"
#include "instruments/dsp/cDspFade.h"

// The pipe organ's module: its stop voices (two lines, left and right) pass a tremulant, a
// brilliance high shelf and the swell gain onto the main and send lines.
//   1001 expression 0..127, 1002 expression floor 0..127, 1003 send level 0..127,
//   1004 tremulant switch, 1005 tremulant kind 0..5, 1006 brilliance -12..12 dB,
//   1099 the organ's sound stops at once: the next block fades out over its length, as the
//   stopped voices do, and the module then forgets what its tremulant and filters still hold,
//   so nothing of the stopped notes rings on into the block after.
class cDspEffectPipe : public cDspEffect
{
public:
    static constexpr int kTremulantKinds = 6;
    static constexpr int kSoundOffId = 1099;

    cDspEffectPipe();
    ~cDspEffectPipe() override;

    void render(cBlockBuffer** inputs, cBlockBuffer** outputs) noexcept override;
    void reset() noexcept override;
    void connectLines() noexcept override;
    void setEffectPrm(int id, int value) noexcept override;
    bool isResting() const noexcept override { return m_rest.isResting(); }

    float getGainTarget() const noexcept { return m_outputGain.getTarget(); }
    float getSendLevel() const noexcept { return m_sendLevel; }
    float getBrilliance() const noexcept { return m_brillianceDb; }
    int getTremulantKind() const noexcept { return m_tremulantKind; }

private:
    void giveBackLines() noexcept override;
    void setTremulantKind(int kind) noexcept;
    void updateGain(int level) noexcept;
    // At rest the tremulant runs on silence: its sweep, fades and delay lines move on.
    void onSkippedBlock() noexcept override;

    int m_ownLines[2] = { -1, -1 };
    cEfxTremulant m_tremulant;
    cDspBiquadFilter m_brillianceLeft;
    cDspBiquadFilter m_brillianceRight;
    float m_brillianceDb = 0.0f;
    cDspFade m_outputGain;
    float m_sendLevel = 0.0f;
    int m_expression = 127;
    int m_minimum = 0;
    int m_tremulantKind = 0;
    bool m_fadingOut = false;
    float m_tremulantLeft[kEngineBlockSize] = {};
    float m_tremulantRight[kEngineBlockSize] = {};
    cDspModuleRest m_rest;
};
