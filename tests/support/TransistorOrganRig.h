#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/audio/cAudioProcessorThread.h"
#include "core/synth/cSynth.h"
#include "core/synth/cSynthChannel.h"
#include "support/KindRig.h"
#include "support/OrganBank.h"

// A transistor organ played on channels 0 (upper), 1 (lower) and 2 (pedal), whose bank holds the
// three manuals as programs 0..2; every other channel leaves the organ for a plain program.
namespace transistorrig
{
template <typename Model>
class Organ
{
public:
    // `sharedPath` names the organ model the manuals share in the synth.
    Organ(const std::string& bank, std::string sharedPath) : m_rig(bank, 0, 0), m_sharedPath(std::move(sharedPath))
    {
        m_rig.harness().selectPreset(1, 0, 1);
        m_rig.harness().selectPreset(2, 0, 2);
        for (int channel = 3; channel < 16; ++channel)
            m_rig.harness().selectPreset(channel, 0, organbank::kPlainProgram);
        m_rig.play(20);
    }
    void control(int index, int value, int channel = 0) { m_rig.harness().channelParameter(channel, 1000 + index, value); }
    void on(int key, int channel = 0) { m_rig.harness().noteOn(channel, key, 100); }
    void off(int key, int channel = 0) { m_rig.harness().noteOff(channel, key); }
    void cc(int controller, int value, int channel = 0) { m_rig.harness().controlChange(channel, controller, value); }
    std::vector<float> play(double ms) { return m_rig.play(ms); }
    Model* model()
    {
        const cSynthSharedObject* entry = m_rig.harness().synth().getSharedObject(m_sharedPath);
        return entry != nullptr ? static_cast<Model*>(entry->m_object) : nullptr;
    }
    kindrig::Rig& rig() { return m_rig; }
    const kindrig::Rig& rig() const { return m_rig; }

private:
    kindrig::Rig m_rig;
    std::string m_sharedPath;
};

// How a held chord ends.
enum class End
{
    Release,     // every key let go
    AllNotesOff, // controller 123 on the upper and pedal manuals
    Removal,     // the three manuals' channels reset, which removes the organ
};
constexpr End kEnds[] = { End::Release, End::AllNotesOff, End::Removal };

// Holds a chord on the upper manual and key 36 on the pedal, for the organ's stops already drawn.
template <typename Model>
void holdChord(Organ<Model>& organ)
{
    for (int key : { 48, 60, 64, 67 })
        organ.on(key);
    organ.on(36, 2);
    organ.play(200);
}

template <typename Model>
void endChord(Organ<Model>& organ, End end)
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

// Keys out of range, on any manual index the model may be handed, start nothing; the caller
// checks that nothing sounds.
template <typename Model>
void pressKeysOutsideTheKeyboards(Organ<Model>& organ)
{
    Model* model = organ.model();
    for (int manual : { 0, 1, 2, 7 })
        for (int key : { -5, 0, 20, 109, 128, 100000 })
        {
            model->onKeyOn(manual, key, 100);
            model->onKeyOff(manual, key, 64);
        }
    model->onKeyOn(2, 73, 100);
    organ.play(100);
}
}
