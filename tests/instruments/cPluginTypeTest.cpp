/*
 * Checks that cPluginType::create turns each type number into the expected concrete plugin class.
 * It also checks that layers and the DSP effect exist only between connect and disconnect, and
 * that the mute kind consumes notes and controllers. Both tests connect the plugins to Channel, a
 * container whose only non-null answer is its MIDI channel. An ASSERT failure inside the row loop
 * ends the whole test, not just that row.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <typeinfo>

#include "core/CMidiChannel.h"
#include "effects/cDspEffect.h"
#include "effects/cDspEffectClass.h"
#include "instruments/cPluginBase.h"
#include "instruments/cPluginComponentStandard.h"
#include "instruments/cPluginComponentTest.h"
#include "instruments/cPluginContainer.h"
#include "instruments/cPluginMute.h"
#include "instruments/cPluginStandard.h"
#include "instruments/cPluginTest.h"
#include "instruments/cPluginType.h"

namespace
{
// Stub container: only getMidiChannel returns a real object, and every other hook hands back null.
class Channel : public cPluginContainer
{
public:
    cXPreset* getProgram() override { return nullptr; }
    cSynthVoice* newVoice() override { return nullptr; }
    CMidiChannel* getMidiChannel() override { return &m_midi; }
    cAudioProcessorThread* getAudioThread() override { return nullptr; }
    int getKeyShift() override { return 0; }
    cSynthSharedObject* getSharedObject(const std::string&) override { return nullptr; }
    cPrmSynthTuning* getTuning() override { return nullptr; }

    CMidiChannel m_midi;
};

// The exact class each row expects create to return.
enum Class
{
    StandardKind,
    MuteKind,
    TestKind
};
// The single component expected after connect, or None when connect must add no layer.
enum Layer
{
    None,
    StandardLayer,
    TestLayer
};
// Placed in a row's effectKind when getDspEffect must stay null even after connect.
constexpr int kNoEffect = -1;

// Builds an effect of the given kind through the effect factory only to read its name. Rows
// therefore compare the plugin's effect by name against what that kind reports.
std::string effectName(int kind)
{
    std::unique_ptr<cDspEffect> effect(cDspEffectClass::create(static_cast<unsigned>(kind)));
    return effect->getName();
}
}

// Type number -> class, layers and effect module kind. Kinds whose own layers or organ models
// are not in the engine yet play the standard kind.
TEST(cPluginType, KindTable)
{
    struct Row
    {
        unsigned type;
        Class cls;
        Layer layer;
        int effectKind;
    };
    // Worked rows: type 0 gives cPluginStandard with one standard layer and effect kind 2, type 18
    // gives cPluginTest with a test layer and kind 0, and both 255 and 0xFFFFFFFF fall to
    // cPluginMute with nothing.
    const Row rows[] = {
        { 0, StandardKind, StandardLayer, 2 },  { 1, StandardKind, StandardLayer, 2 },  { 2, StandardKind, StandardLayer, 2 },
        { 3, StandardKind, StandardLayer, 2 },  { 4, StandardKind, StandardLayer, 2 },  { 5, StandardKind, StandardLayer, 2 },
        { 6, StandardKind, StandardLayer, 2 },  { 7, StandardKind, StandardLayer, 2 },  { 8, StandardKind, StandardLayer, 2 },
        { 9, StandardKind, StandardLayer, 2 },  { 10, StandardKind, StandardLayer, 2 }, { 11, StandardKind, StandardLayer, 2 },
        { 12, StandardKind, StandardLayer, 2 }, { 13, MuteKind, None, kNoEffect },      { 14, MuteKind, None, kNoEffect },
        { 15, StandardKind, StandardLayer, 2 }, { 16, StandardKind, StandardLayer, 2 }, { 17, MuteKind, None, kNoEffect },
        { 18, TestKind, TestLayer, 0 },         { 19, MuteKind, None, kNoEffect },      { 255, MuteKind, None, kNoEffect },
        { 0xFFFFFFFFu, MuteKind, None, kNoEffect },
    };

    Channel channel;
    for (const Row& row : rows)
    {
        SCOPED_TRACE("type " + std::to_string(row.type));
        std::unique_ptr<cPluginInterface> plugin(cPluginType().create(row.type));
        ASSERT_NE(plugin, nullptr);
        // Every kind must derive from cPluginBase, because the counts and effect are read through
        // it.
        auto* base = dynamic_cast<cPluginBase*>(plugin.get());
        ASSERT_NE(base, nullptr);
        // typeid on the dereferenced pointer yields the dynamic type, so a subclass of the
        // expected class fails the row.
        switch (row.cls)
        {
        case StandardKind: EXPECT_EQ(typeid(*base), typeid(cPluginStandard)); break;
        case MuteKind: EXPECT_EQ(typeid(*base), typeid(cPluginMute)); break;
        case TestKind: EXPECT_EQ(typeid(*base), typeid(cPluginTest)); break;
        }
        EXPECT_EQ(base->getComponentCount(), 0) << "layers are built only at connect";
        EXPECT_EQ(base->getDspEffect(), nullptr);

        // Connect is the step that builds layers and the effect from the type.
        base->connect(&channel);
        if (row.layer == None)
        {
            EXPECT_EQ(base->getComponentCount(), 0);
        }
        else
        {
            ASSERT_EQ(base->getComponentCount(), 1);
            if (row.layer == StandardLayer)
                EXPECT_NE(dynamic_cast<cPluginComponentStandard*>(base->getComponent(0)), nullptr);
            else
                EXPECT_NE(dynamic_cast<cPluginComponentTest*>(base->getComponent(0)), nullptr);
        }
        if (row.effectKind == kNoEffect)
        {
            EXPECT_EQ(base->getDspEffect(), nullptr);
        }
        else
        {
            ASSERT_NE(base->getDspEffect(), nullptr);
            EXPECT_EQ(base->getDspEffect()->getName(), effectName(row.effectKind));
        }
        // Disconnect must remove both the layers and the effect again, leaving the plugin as it
        // was before connect.
        base->disconnect(&channel);
        EXPECT_EQ(base->getComponentCount(), 0);
        EXPECT_EQ(base->getDspEffect(), nullptr);
    }
}

// The mute kind reports note-on, note-off, control change and all-notes-off as handled, but not
// onSetControl. Its noteOn must not start the effect.
TEST(cPluginType, MuteSwallowsNotesAndControllers)
{
    Channel channel;
    std::unique_ptr<cPluginInterface> mute(cPluginType().create(cPluginType::kTypeMute));
    auto* base = static_cast<cPluginBase*>(mute.get());
    base->connect(&channel);
    EXPECT_TRUE(base->onNoteOn(60, 100));
    EXPECT_TRUE(base->onNoteOff(60, 0));
    EXPECT_TRUE(base->onControlChange(64, 127));
    EXPECT_TRUE(base->onAllNotesOff());
    EXPECT_FALSE(base->onSetControl(0, 1));
    // A voice is never asked for (the container would hand out null here).
    mute->noteOn(60, 100);
    EXPECT_FALSE(base->isEffectStarted());
}
