#pragma once

#include <string>
#include <vector>

#include "core/audio/cAudioProcessorThread.h"
#include "core/synth/cSynth.h"
#include "core/synth/cSynthChannel.h"
#include "organs/frame/cPluginCommonBase.h"
#include "support/KindRig.h"
#include "support/OrganBank.h"

// An organ whose bank holds its manuals as programs 0, 1, ..., played on the channels of the
// same numbers (0 upper, 1 lower, 2 pedal); every other channel leaves the organ for a plain
// program.
namespace organrig
{
class Organ
{
public:
    Organ(const std::string& bank, int manuals) : m_rig(bank, 0, 0)
    {
        for (int channel = 1; channel < manuals; ++channel)
            m_rig.harness().selectPreset(channel, 0, channel);
        for (int channel = manuals; channel < 16; ++channel)
            m_rig.harness().selectPreset(channel, 0, organbank::kPlainProgram);
        m_rig.play(20);
    }
    void control(int index, int value, int channel = 0) { m_rig.harness().channelParameter(channel, 1000 + index, value); }
    void on(int key, int channel = 0) { m_rig.harness().noteOn(channel, key, 100); }
    void off(int key, int channel = 0) { m_rig.harness().noteOff(channel, key); }
    void cc(int controller, int value, int channel = 0) { m_rig.harness().controlChange(channel, controller, value); }
    std::vector<float> play(double ms) { return m_rig.play(ms); }
    // The object the manuals share under `path`, or nullptr once the organ is gone.
    const cSynthSharedObject* shared(const std::string& path) { return m_rig.harness().synth().getSharedObject(path); }
    kindrig::Rig& rig() { return m_rig; }
    const kindrig::Rig& rig() const { return m_rig; }

private:
    kindrig::Rig m_rig;
};

// How a held chord ends.
enum class End
{
    Release,     // every key let go
    AllNotesOff, // controller 123 on the upper and pedal manuals
    Removal,     // the three manuals' channels reset, which removes the organ
};
constexpr End kEnds[] = { End::Release, End::AllNotesOff, End::Removal };

// Holds a chord on the upper manual and key 36 on the pedal, for the stops already drawn.
inline void holdChord(Organ& organ)
{
    for (int key : { 48, 60, 64, 67 })
        organ.on(key);
    organ.on(36, 2);
    organ.play(200);
}

inline void endChord(Organ& organ, End end)
{
    if (end == End::Release)
    {
        for (int key : { 48, 60, 64, 67 })
            organ.off(key);
        organ.off(36, 2);
    }
    else if (end == End::AllNotesOff)
    {
        organ.cc(123, 0);
        organ.cc(123, 0, 2);
    }
    else
    {
        for (int channel = 0; channel < 3; ++channel)
            organ.rig().harness().synth().getChannel(channel)->reset();
        organ.rig().harness().engine().commitMessages();
    }
}

// Hands the model keys out of range on any manual index it may be given; the caller checks that
// nothing sounds.
inline void pressKeysOutsideTheKeyboards(Organ& organ, cPluginCommonBase& model)
{
    for (int manual : { 0, 1, 2, 7 })
        for (int key : { -5, 0, 20, 109, 128, 100000 })
        {
            model.onKeyOn(manual, key, 100);
            model.onKeyOff(manual, key, 64);
        }
    model.onKeyOn(2, 73, 100);
    organ.play(100);
}
}
