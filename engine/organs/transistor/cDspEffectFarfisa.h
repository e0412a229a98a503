#pragma once

#include "effects/modules/cDspEffect.h"
#include "effects/modules/cDspModuleRest.h"
#include "instruments/dsp/cDspFade.h"
#include "instruments/dsp/cDspFirstOrderFilter.h"
#include "organs/frame/cDspOwnLines.h"
#include "organs/transistor/cDspFarfisaVoiceFactory.h"
#include "organs/transistor/cDspTabFilter.h"
#include "organs/transistor/cDspTransistorOutput.h"

// The second transistor organ's module: the ten tabs' colour filters and the pedal-bass chain,
// then the shared output chain. Each chain takes a line of its own, into which every oscillator
// adds the footage groups the chain listens to (16', 8', 4', 2 2/3', pedal) at the chain's
// scaling for that oscillator. Parameters 1007..1016 tabs, 1017/1018 pedal switch and mode,
// 1019/1020 vibrato, 1021..1031 cabinet, 1032 rotary kind, 1033 expression, 1034 floor,
// 1035 send, 1036..1043 amplifier.
class cDspEffectFarfisa : public cDspEffect
{
public:
    // Lines 0..7 the tab chains in the order below, line 8 the pedal chain.
    static constexpr int kLineCount = cDspFarfisaVoice::kLineCount;
    static constexpr int kPedalLine = 8;
    static constexpr int kTabCount = 10;

    cDspEffectFarfisa();
    ~cDspEffectFarfisa() override;

    void render(cBlockBuffer** inputs, cBlockBuffer** outputs) noexcept override;
    void reset() noexcept override;
    void connectLines() noexcept override;
    void setEffectPrm(int id, int value) noexcept override;
    // Once declared finished the module fades out over its expression glide before it leaves.
    void setFinished() noexcept override;
    bool isFinished() const noexcept override;
    bool isResting() const noexcept override { return m_rest.isResting(); }
    bool isRinging() const noexcept override { return m_rest.isRinging(); }

    void setTabSwitch(int tab, int value) noexcept;
    void setPedalBassSwitch(int index, int value) noexcept;

    int getTab(int tab) const noexcept { return m_tabs[tab]; }
    // The organ's 73 oscillator voices live with its module: the engine deletes the module only
    // after it has carried out every voice removal posted before the module's release.
    cDspFarfisaVoiceFactory& getVoices() noexcept { return m_voices; }
    const cDspTransistorOutput& getOutput() const noexcept { return m_output; }

private:
    void giveBackLines() noexcept override;
    enum Chain
    {
        kBass16,
        kStrings16,
        kFlute8,
        kOboe8,
        kTrumpet8,
        kStrings8,
        kFlute4,
        k223,
        kChainCount,
    };
    void setPedalMode(bool sharp) noexcept;
    // Each oscillator's level through each chain.
    using ChainLevels = float[cDspFarfisaVoiceFactory::kVoiceCount][kChainCount];
    static void measureChainLevels(ChainLevels& levels) noexcept;
    // Gives every oscillator its weight on each chain's line.
    void scaleChains() noexcept;
    // The pedal line's block (it lies beyond the eight the engine mixes for the module).
    const float* takePedalLine() noexcept;
    void onSkippedBlock() noexcept override { m_output.stepSilentBlock(); }
    // The tabs' 25 ms switch fades settle inside the quiet second a module waits before resting.
    bool isSteady() const noexcept { return m_pedalMode.isSteady() && m_pedalSwitch.isSteady() && m_output.isSteady(); }

    cDspFarfisaVoiceFactory m_voices;
    cDspOwnLines m_ownLines{ cDspBusLine::kLineCount };
    cDspOwnLines m_pedalLine{ 1 };
    cDspTabFilter m_chains[kChainCount];
    cDspFirstOrderFilter m_pedal[4];
    cDspFade m_pedalMode;
    cDspFade m_pedalSwitch;
    cDspTransistorOutput m_output;
    bool m_finishedFlag = false;
    int m_tabs[kTabCount] = {};
    int m_pedalStates[2] = {};
    cDspModuleRest m_rest;
};
