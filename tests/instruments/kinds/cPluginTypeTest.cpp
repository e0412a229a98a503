/*
 * Checks how a plug-in type number maps to an instrument class, its layer components and its
 * effect module, and how the mute kind answers events. Each case builds its instrument inside
 * Made. Made records the log written while the instrument is made, connects any cPluginBase to a
 * stub Channel, and disconnects it when the scope ends. Effect modules are compared by dynamic
 * type against a fresh module of the expected kind from cDspEffectClass::create.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <typeinfo>

#include "core/synth/CMidiChannel.h"
#include "core/runtime/cLog.h"
#include "effects/modules/cDspEffect.h"
#include "effects/modules/cDspEffectClass.h"
#include "instruments/model/cPluginBase.h"
#include "instruments/layers/cPluginComponentStandard.h"
#include "instruments/layers/cPluginComponentTest.h"
#include "instruments/model/cPluginContainer.h"
#include "instruments/kinds/cPluginMute.h"
#include "instruments/kinds/cPluginStandard.h"
#include "instruments/kinds/cPluginTest.h"
#include "instruments/kinds/cPluginType.h"

namespace
{
// A container stub where only the MIDI channel is real. Program, voice, audio thread, shared
// object and tuning all come back null and key shift is 0, so an instrument connected here gets no
// voice when it asks for one.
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

bool sameKind(const cDspEffect* effect, unsigned kind)
{
    std::unique_ptr<cDspEffect> reference(cDspEffectClass::create(kind));
    // The null check runs first, so a missing module gives false instead of a null dereference.
    // typeid on the dereferenced objects compares their most derived classes, not their static
    // types.
    return effect != nullptr && typeid(*effect) == typeid(*reference);
}

// Connects a new instrument of the type, checks it, and disconnects it again.
struct Made
{
    explicit Made(unsigned type, cPluginContainer& channel) : m_channel(channel)
    {
        // Standard error is captured only around create, with log level 1 turned on just for that
        // call. So m_log holds only what was written while this instrument was made, such as the
        // notice that a kind plays the standard layers.
        testing::internal::CaptureStderr();
        cLog::getInstance().setLevel(1, true);
        m_plugin.reset(cPluginType().create(type));
        cLog::getInstance().setLevel(1, false);
        m_log = testing::internal::GetCapturedStderr();
        // An instrument not derived from cPluginBase leaves m_base null and is never connected or
        // disconnected.
        m_base = dynamic_cast<cPluginBase*>(m_plugin.get());
        if (m_base != nullptr)
            m_base->connect(&channel);
    }
    ~Made()
    {
        // A destructor body runs before its members are destroyed, so the instrument is
        // disconnected while m_plugin still owns it.
        if (m_base != nullptr)
            m_base->disconnect(&m_channel);
    }
    bool isStandardSet() const
    {
        // True only for exactly cPluginStandard, not a subclass, with a single component of the
        // standard layer class and an effect-array module.
        return m_base != nullptr && typeid(*m_base) == typeid(cPluginStandard) && m_base->getComponentCount() == 1 &&
               dynamic_cast<cPluginComponentStandard*>(m_base->getComponent(0)) != nullptr &&
               sameKind(m_base->getDspEffect(), cDspEffectClass::kKindEfxArray);
    }

    cPluginContainer& m_channel;
    std::unique_ptr<cPluginInterface> m_plugin;
    cPluginBase* m_base = nullptr;
    std::string m_log;
};
}

// Type number -> class, layers and effect module kind, for the kinds of this engine.
TEST(cPluginType, KindTable)
{
    Channel channel;
    {
        Made standard(0, channel);
        EXPECT_TRUE(standard.isStandardSet());
        // Type 0 is the standard set itself, so it must not log the fallback notice.
        EXPECT_EQ(standard.m_log.find("plays the standard layers"), std::string::npos);
    }
    {
        Made test(18, channel);
        ASSERT_NE(test.m_base, nullptr);
        EXPECT_EQ(typeid(*test.m_base), typeid(cPluginTest));
        ASSERT_EQ(test.m_base->getComponentCount(), 1);
        EXPECT_NE(dynamic_cast<cPluginComponentTest*>(test.m_base->getComponent(0)), nullptr);
        EXPECT_TRUE(sameKind(test.m_base->getDspEffect(), cDspEffectClass::kKindThru));
    }
    // Unused numbers, including 255 and the largest unsigned value, all give the mute instrument
    // with no layers and no effect module.
    for (const unsigned type : { 13u, 14u, 17u, 19u, 255u, 0xFFFFFFFFu })
    {
        Made mute(type, channel);
        ASSERT_NE(mute.m_base, nullptr) << type;
        EXPECT_EQ(typeid(*mute.m_base), typeid(cPluginMute)) << type;
        EXPECT_EQ(mute.m_base->getComponentCount(), 0) << type;
        EXPECT_EQ(mute.m_base->getDspEffect(), nullptr) << type;
    }
}

// A kind whose own layers (or organ model) the engine does not have yet plays the standard set
// and says so; a kind that has them uses its own class with its effect module kind.
TEST(cPluginType, KindsWithoutTheirOwnLayersPlayTheStandardSet)
{
    struct Row
    {
        unsigned type;
        int effectKind; // of the kind's own class; -1 where it brings its own module
    };
    // The table leaves out 13, 14 and 17, which KindTable checks as mute. Rows with effectKind -1
    // skip the module check.
    const Row rows[] = { { 1, 2 },  { 2, 2 },  { 3, 2 },  { 4, 2 },  { 5, 2 },   { 6, 3 },   { 7, 5 },
                         { 8, -1 }, { 9, 2 },  { 10, -1 }, { 11, -1 }, { 12, -1 }, { 15, 2 }, { 16, 2 } };
    Channel channel;
    for (const Row& row : rows)
    {
        SCOPED_TRACE("type " + std::to_string(row.type));
        Made made(row.type, channel);
        ASSERT_NE(made.m_plugin, nullptr);
        // Whether a kind fell back is read from its log, so the same table holds both before and
        // after a kind gets layers of its own.
        if (made.m_log.find("plays the standard layers") != std::string::npos)
        {
            EXPECT_TRUE(made.isStandardSet());
            continue;
        }
        if (made.m_base == nullptr)
            continue; // an organ manual
        EXPECT_NE(typeid(*made.m_base), typeid(cPluginStandard));
        EXPECT_GE(made.m_base->getComponentCount(), 1);
        if (row.effectKind >= 0)
        {
            EXPECT_TRUE(sameKind(made.m_base->getDspEffect(), static_cast<unsigned>(row.effectKind)));
        }
    }
}

TEST(cPluginType, MuteSwallowsNotesAndControllers)
{
    Channel channel;
    std::unique_ptr<cPluginInterface> mute(cPluginType().create(cPluginType::kTypeMute));
    // A static_cast is enough here because KindTable already shows that mute numbers give a
    // cPluginBase subclass.
    auto* base = static_cast<cPluginBase*>(mute.get());
    base->connect(&channel);
    EXPECT_TRUE(base->onNoteOn(60, 100));
    EXPECT_TRUE(base->onNoteOff(60, 0));
    EXPECT_TRUE(base->onControlChange(64, 127));
    EXPECT_TRUE(base->onAllNotesOff());
    EXPECT_FALSE(base->onSetControl(0, 1));
    // A voice is never asked for (the container would hand out null here).
    mute->noteOn(60, 100);
    // Consistent with KindTable, where the mute instrument has no effect module at all.
    EXPECT_FALSE(base->isEffectStarted());
}
