/*
 * Runs the metronome's module: its voice and input lines are the auxiliary line, and process does
 * no audio work but finishes once the state leaves running.
 */
#include "effects/modules/cDspEffectMetronomeV.h"

cDspEffectMetronomeV::cDspEffectMetronomeV() = default;

cDspEffectMetronomeV::~cDspEffectMetronomeV() = default;

void cDspEffectMetronomeV::connectLines() noexcept
{
    setVoiceLines(m_auxLine);
    setInputLine(m_auxLine);
}

int cDspEffectMetronomeV::process(int) noexcept
{
    if (m_state != kStateRunning)
        setFinished();
    return isFinished() ? 1 : 0;
}
