/*
 * Tests cPluginBase through TwoLayerKind, whose createComponents adds two RecordingLayer
 * components and one SpyEffect module, all writing into journals that the Rig owns. Rig connects
 * the kind to a pluginrig::Channel on construction and disconnects it on destruction. takeLayers
 * and takeParameters swap a journal out, so each check sees only the calls made since the last
 * take. Layer lines read "name:call" and module lines "id=value", so each expected vector fixes
 * both the order of the layers and the order of the parameter posts.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "effects/modules/cDspEffectThru.h"
#include "effects/insert/cEfxType.h"
#include "instruments/model/cPluginBase.h"
#include "instruments/layers/cPluginComponent.h"
#include "support/PluginChannel.h"

namespace
{
using Journal = std::vector<std::string>;

// A pass-through module that notes every parameter the engine hands it.
class SpyEffect : public cDspEffectThru
{
public:
    explicit SpyEffect(Journal& journal) : m_journal(journal) {}
    // Each parameter the engine posts to the module becomes one "id=value" line; the journal is
    // held by reference and must outlive the spy.
    void setEffectPrm(int id, int value) noexcept override
    {
        m_journal.push_back(std::to_string(id) + "=" + std::to_string(value));
    }

private:
    Journal& m_journal;
};

// A layer that notes its calls and takes one voice (unstarted) per note-on.
class RecordingLayer : public cPluginComponent
{
public:
    RecordingLayer(const std::string& name, Journal& journal) : m_name(name), m_journal(journal) {}
    void attach(cPluginBase* owner) override { m_owner = owner; }
    // noteOn dereferences the owner set in attach, so a layer must be attached before it gets a
    // note.
    void noteOn(int key, int) override
    {
        // Each note-on takes one voice from the owner; the parameter test relies on this voice to
        // start the effect module on the next render.
        m_owner->allocateVoice(0);
        note("on" + std::to_string(key));
    }
    void noteOff(int key, int) override { note("off" + std::to_string(key)); }
    void controlChange(int controller, int value) override
    {
        note("cc" + std::to_string(controller) + "=" + std::to_string(value));
    }
    void allNotesOff() override { note("allNotesOff"); }

private:
    void note(const std::string& what) { m_journal.push_back(m_name + ":" + what); }

    std::string m_name;
    Journal& m_journal;
    cPluginBase* m_owner = nullptr;
};

class TwoLayerKind : public cPluginBase
{
public:
    explicit TwoLayerKind(Journal& layers, Journal& parameters) : m_layers(layers), m_parameters(parameters) {}
    void createComponents() override
    {
        addComponent(new RecordingLayer("L1", m_layers));
        addComponent(new RecordingLayer("L2", m_layers));
        addDspEffect(new SpyEffect(m_parameters));
    }
    // Returning true means the hook has taken the note, so no layer sees it; the default of -1
    // matches no key.
    bool onNoteOn(int key, int) override { return key == m_swallowedKey; }

    int m_swallowedKey = -1;

private:
    Journal& m_layers;
    Journal& m_parameters;
};

using pluginrig::Channel;

struct Rig
{
    Rig() : kind(layers, parameters) { kind.connect(&channel); }
    ~Rig()
    {
        kind.disconnect(&channel);
        channel.commitAndRender();
    }
    Journal takeLayers()
    {
        Journal out;
        out.swap(layers);
        return out;
    }
    Journal takeParameters()
    {
        Journal out;
        out.swap(parameters);
        return out;
    }

    // Journals and channel are declared before kind, so they are built before kind's constructor
    // takes references to them and are destroyed after it.
    Journal layers;
    Journal parameters;
    Channel channel;
    TwoLayerKind kind;
};
}

TEST(cPluginBase, EventsReachTheLayersInOrderUnlessAHookTakesThem)
{
    Rig rig;
    rig.kind.m_swallowedKey = 61;
    rig.kind.noteOn(60, 100);
    rig.kind.noteOn(61, 100);
    rig.kind.noteOff(60, 0);
    // Each event reaches L1 and then L2, in the order the layers were added; key 61 never appears
    // because the hook took it.
    EXPECT_EQ(rig.takeLayers(), (Journal{ "L1:on60", "L2:on60", "L1:off60", "L2:off60" }));

    struct Case
    {
        int controller, value;
        Journal expected;
    };
    // Controller 121 with value 5 gives nothing, but with value 0 each layer in turn gets
    // controllers 64, 66 and 67 set to 0; controller 120 becomes allNotesOff, and the others pass
    // through unchanged.
    const Case cases[] = {
        { 121, 5, {} },
        { 121, 0, { "L1:cc64=0", "L1:cc66=0", "L1:cc67=0", "L2:cc64=0", "L2:cc66=0", "L2:cc67=0" } },
        { 120, 0, { "L1:allNotesOff", "L2:allNotesOff" } },
        // All Notes Off comes as the pipe's note-offs, which the pedals may hold: the layers
        // forget nothing.
        { 123, 0, { "L1:cc123=0", "L2:cc123=0" } },
        { 91, 30, { "L1:cc91=30", "L2:cc91=30" } },
        { 1, 64, { "L1:cc1=64", "L2:cc1=64" } },
    };
    for (const Case& c : cases)
    {
        rig.kind.controlChange(c.controller, c.value);
        EXPECT_EQ(rig.takeLayers(), c.expected) << c.controller << "=" << c.value;
    }
}

// Parameters are stored until the first voice starts the module, then posted in id order; once
// started every change is posted as it comes.
TEST(cPluginBase, EffectParametersReachTheModuleOnceItRuns)
{
    Rig rig;
    // A single controller change made before any voice exists later shows up as three parameter
    // posts, ids 3, 203 and 403.
    rig.kind.controlChange(91, 40);
    rig.kind.setEffectParameter(2, 100);
    rig.channel.commitAndRender();
    EXPECT_TRUE(rig.takeParameters().empty()) << "nothing is posted before the module starts";
    // The engine counts one effects job before the note and two once the note has been rendered.
    EXPECT_EQ(rig.channel.engine.getEffectsJobCount(), 1);

    rig.kind.noteOn(60, 100);
    rig.channel.commitAndRender();
    EXPECT_TRUE(rig.kind.isEffectStarted());
    EXPECT_EQ(rig.channel.engine.getEffectsJobCount(), 2);
    // Stored values come out sorted by id, so 2 comes before 3 even though controller 91 was set
    // first.
    EXPECT_EQ(rig.takeParameters(), (Journal{ "2=100", "3=40", "203=40", "403=40" }));

    // Selecting group B's type posts the selector, then the type's parameters in id order.
    const unsigned type = 2;
    rig.kind.setEffectParameter(200, static_cast<int>(type));
    rig.channel.commitAndRender();
    const Journal posted = rig.takeParameters();
    ASSERT_EQ(posted.size(), 1u + static_cast<size_t>(cEfxType::getPrmCount(type)));
    EXPECT_EQ(posted.front(), "200=2");
    // Starting from 299 forces the first type parameter to be 300 or more; each later id must be
    // above the one before it and none above 315.
    int lastId = 299;
    for (size_t i = 1; i < posted.size(); ++i)
    {
        const int id = std::stoi(posted[i].substr(0, posted[i].find('=')));
        EXPECT_GT(id, lastId);
        EXPECT_LE(id, 315);
        lastId = id;
    }

    rig.kind.controlChange(91, 90);
    rig.channel.commitAndRender();
    // Once the module has started, a change is posted at once with only its own three ids; nothing
    // stored is sent again.
    EXPECT_EQ(rig.takeParameters(), (Journal{ "3=90", "203=90", "403=90" }));
}

TEST(cPluginBase, DisconnectOnlyFromItsOwnContainer)
{
    Rig rig;
    Channel stranger;
    testing::internal::CaptureStderr();
    rig.kind.disconnect(&stranger);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Cannot disconnect plugin because of different container!!"),
              std::string::npos);
    // A disconnect that names another channel only logs an error; the kind stays connected and
    // keeps both layers.
    EXPECT_TRUE(rig.kind.isConnected());
    EXPECT_EQ(rig.kind.getComponentCount(), 2);
}

TEST(cPluginBase, FindComponentControlSearchesTheSixSlots)
{
    Rig rig;
    EXPECT_EQ(rig.kind.findComponentControl(7), -1);
    rig.channel.preset.getControls().setControl(2, 7);
    rig.channel.preset.getControls().setControl(4, 7);
    // The result is 106 plus the slot index: slots 2 and 4 both hold kind 7, and the lower one
    // gives 108; slot 5 holding 9 gives 111.
    EXPECT_EQ(rig.kind.findComponentControl(7), 108) << "the first slot that holds the kind";
    rig.channel.preset.getControls().setControl(5, 9);
    EXPECT_EQ(rig.kind.findComponentControl(9), 111);
}
