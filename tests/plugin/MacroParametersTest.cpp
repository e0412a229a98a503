/*
 * Tests how macro parameters expand into the parameters they control. The reverb type sets five
 * reverb values, and an effect type resets and re-sends that type's parameters. A temperament and
 * root set 128 key tunings, and a velocity preset sets nine curve points. A fixture feeds each
 * macro change to `MacroParameters` under a loading flag and counts host notifications. The
 * dispatcher sends into an event recorder. A last test checks the real processor, including that
 * loading a saved state expands nothing.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "core/protocol/cEfxSysex.h"
#include "core/protocol/cSysexData.h"
#include "plugin/MacroParameters.h"
#include "plugin/ParameterDispatcher.h"
#include "plugin/Parameters.h"
#include "plugin/PluginProcessor.h"
#include "plugin/cEfxTable.h"
#include "plugin/cReverbMacro.h"
#include "plugin/userdata/cTemperament.h"
#include "plugin/userdata/cVelocityCompander.h"
#include "support/DataFolderSandbox.h"
#include "support/ParameterTreeHost.h"

using plugintest::EventRecorder;
using plugintest::ParameterTreeHost;

namespace
{
// The order matches the macro fields level, damping, size, width and predelay, which the type loop
// below compares index by index.
const char* const kReverbIds[5] = { Parameters::ID::revLevel, Parameters::ID::revDamp, Parameters::ID::revSize,
                                    Parameters::ID::revWidth, Parameters::ID::revPredelay };

// Stands in for the processor's parameter-tree listener: forwards every change to the macros
// under the test's loading flag and counts what the host is told.
class MacroRig : public ::testing::Test, public juce::AudioProcessorValueTreeState::Listener,
                 public juce::AudioProcessorListener
{
protected:
    // Each macro id gets this fixture as listener, so a macro change reaches
    // `handleParameterChange` just as it would from the processor. The dispatcher's engine output
    // goes to `recorder`.
    void SetUp() override
    {
        for (const char* id : MacroParameters::macroIds)
            host.tree.addParameterListener(id, this);
        host.addListener(this);
        dispatcher.setEngine(&recorder, nullptr);
    }
    // Listeners are removed before the members are destroyed, so no callback reaches a
    // half-destroyed fixture.
    void TearDown() override
    {
        host.removeListener(this);
        for (const char* id : MacroParameters::macroIds)
            host.tree.removeParameterListener(id, this);
    }

    // The fixture's `loading` flag is passed through, so a test can make changes look like a state
    // load.
    void parameterChanged(const juce::String& id, float) override { macros.handleParameterChange(id, loading); }
    // Every parameter change that would reach the host is counted. Only the no-op macro test reads
    // the count.
    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override { ++hostNotifications; }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}

    int value(const juce::String& id) const { return static_cast<int>(host.get(id)); }

    juce::ScopedJuceInitialiser_GUI juce;
    DataFolderSandbox sandbox;
    ParameterTreeHost host;
    // The dispatcher and macros take `host.tree`, so they must be declared after `host`; members
    // are built in declaration order.
    ParameterDispatcher dispatcher { host.tree };
    MacroParameters macros { host.tree, dispatcher };
    EventRecorder recorder;
    bool loading = false;
    int hostNotifications = 0;
};
}

TEST_F(MacroRig, ReverbTypeSetsTheFiveReverbValues)
{
    host.set(Parameters::ID::revType, 14);
    const int studioBooth[5] = { 50, 60, 0, 127, 10 };
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(value(kReverbIds[i]), studioBooth[i]) << kReverbIds[i];

    host.set(Parameters::ID::revType, 0);
    const int hall[5] = { 30, 110, 68, 127, 10 };
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(value(kReverbIds[i]), hall[i]) << kReverbIds[i];

    // At type 0 the value equals the one just set and may not notify. The hall values checked
    // above already hold, so the check still passes. Expected values are clamped to 0..127 like
    // the parameters.
    for (int type = 0; type < cReverbMacro::kCount; ++type)
    {
        host.set(Parameters::ID::revType, static_cast<float>(type));
        const auto& m = cReverbMacro::getName(type);
        const int expected[5] = { m.level, m.damping, m.size, m.width, m.predelay };
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(value(kReverbIds[i]), juce::jlimit(0, 127, expected[i])) << "type " << type;
    }
}

TEST_F(MacroRig, EffectTypeResetsThatTypesParametersOfTheSlotAndMarksThemUnsent)
{
    // Slot index 1 gets a marker value, to show a type change in slot index 0 leaves other slots
    // alone. Slot index 0 gets one too, to show its value is reset. The dispatch records a sent
    // state that the type change must reset to `kNotSent`.
    host.set("EFX1type5param0", 99);
    host.set("EFX0type5param0", 99);
    dispatcher.dispatch(true, -1, 17);

    host.set(Parameters::ID::efx1Type, 5);
    const int chorus[6] = { 12, 25, 0, 50, 7, 18 };
    for (int k = 0; k < 6; ++k)
    {
        EXPECT_EQ(value(Parameters::getEffectParameterId(0, 5, k)), chorus[k]) << k;
        EXPECT_EQ(dispatcher.getEffectParameterSent(0, 5, k), ParameterDispatcher::kNotSent) << k;
    }
    EXPECT_EQ(value("EFX1type5param0"), 99) << "other slots keep their values";

    // Every type resets to its catalogue defaults.
    for (int type = 0; type < cEfxTable::kTypeCount; ++type)
    {
        host.set(Parameters::ID::efx3Type, static_cast<float>(type));
        const cEfxTable::Entry& entry = cEfxTable::getEntry(type);
        for (int k = 0; k < entry.paramCount; ++k)
        {
            const juce::String id = Parameters::getEffectParameterId(2, type, k);
            // Not every type and index pair has a host parameter; missing ones are skipped rather
            // than dereferenced.
            if (host.tree.getParameter(id) != nullptr)
            {
                EXPECT_EQ(value(id), entry.params[k].defaultValue) << id;
            }
        }
    }
}

TEST_F(MacroRig, EffectTypeSwitchSendsTheTypeThenEveryParameterOfTheNewType)
{
    host.set(Parameters::ID::efx2Type, 3);
    // The dispatch first settles type 3 so its sent states can be recorded. They must be unchanged
    // after switching to type 5.
    dispatcher.dispatch(false, -1, 17);
    std::vector<int> type3Sent;
    for (int k = 0; k < cEfxTable::kMaxParams; ++k)
        type3Sent.push_back(dispatcher.getEffectParameterSent(1, 3, k));

    // The new type's parameters already hold their defaults; they are sent all the same.
    host.set(Parameters::ID::efx2Type, 5);
    // Only the messages caused by the switch are compared.
    recorder.events.clear();
    dispatcher.dispatch(false, -1, 17);

    const cEfxTable::Entry& chorus = cEfxTable::getEntry(5);
    std::vector<std::vector<uint8_t>> expected;
    // Builds the exact bytes expected: the type message first, then each chorus parameter in index
    // order. Comparing whole vectors checks the order and that nothing extra was sent.
    const auto channelMessage = [](int id, int v) {
        cSysexData data;
        cEfxSysex().makeParameterChange(data, 0, id, v);
        return std::vector<uint8_t>(data.getData(), data.getData() + data.getLength());
    };
    expected.push_back(channelMessage(200, 5));
    for (int k = 0; k < chorus.paramCount; ++k)
        expected.push_back(channelMessage(300 + k, chorus.params[k].defaultValue));
    std::vector<std::vector<uint8_t>> sent;
    for (const auto& e : recorder.events)
        sent.push_back(e.bytes);
    EXPECT_EQ(sent, expected);
    for (int k = 0; k < cEfxTable::kMaxParams; ++k)
        EXPECT_EQ(dispatcher.getEffectParameterSent(1, 3, k), type3Sent[static_cast<size_t>(k)]);
}

TEST_F(MacroRig, TemperamentAndRootSetAll128KeyTunings)
{
    cTemperament catalogue;
    // The root is set before the preset, so each preset change expands with the root in place. The
    // root change itself also triggers an expansion.
    for (int preset : { 1, 3, 10, 22 })
        for (int root : { 0, 7 })
        {
            SCOPED_TRACE(testing::Message() << "temperament " << preset << " root " << root);
            host.set(Parameters::ID::temperamentRoot, static_cast<float>(root));
            host.set(Parameters::ID::temperamentPreset, static_cast<float>(preset));
            cTemperament::Tuning tuning;
            catalogue.getTuning(preset, tuning, root);
            int differing = 0;
            for (int k = 0; k < 128; ++k)
                differing += value(Parameters::getKeyTuningId(k)) != juce::jlimit(-9999, 9999, int(tuning.offset[k]));
            EXPECT_EQ(differing, 0);
        }

    // Preset 0 leaves every key untuned.
    host.set(Parameters::ID::temperamentPreset, 0);
    for (int k = 0; k < 128; ++k)
        EXPECT_EQ(value(Parameters::getKeyTuningId(k)), 0);
}

TEST_F(MacroRig, ChangingOnlyTheRootRecomputesFromTheCurrentTemperament)
{
    host.set(Parameters::ID::temperamentPreset, 5);
    host.set(Parameters::ID::temperamentRoot, 2);
    cTemperament::Tuning tuning;
    cTemperament().getTuning(5, tuning, 2);
    for (int k = 0; k < 128; ++k)
        EXPECT_EQ(value(Parameters::getKeyTuningId(k)), tuning.offset[k]) << k;
}

TEST_F(MacroRig, VelocityPresetSetsTheNinePoints)
{
    cVelocityCompander catalogue;
    // Preset 0 comes last, so a return to it after other curves is checked as well.
    for (int preset : { 3, 12, 20, 0 })
    {
        host.set(Parameters::ID::velcompPreset, static_cast<float>(preset));
        cVelocityCompander::Curve curve;
        catalogue.getCurve(preset, curve);
        for (int i = 0; i < 9; ++i)
            EXPECT_EQ(value(Parameters::ID::velcompPoint[i]), curve.p[i]) << "preset " << preset << " point " << i;
    }
}

TEST_F(MacroRig, NothingExpandsWhileLoadingAndExpansionResumesAfter)
{
    // Distinct values in each macro's targets show whether any expansion happened while loading.
    host.set(Parameters::ID::revDamp, 1);
    host.set("EFX1type4param0", 5);
    host.set("temperament_N60", 7);
    host.set(Parameters::ID::velcompPpp, 3);

    loading = true;
    host.set(Parameters::ID::revType, 14);
    host.set(Parameters::ID::efx2Type, 4);
    host.set(Parameters::ID::temperamentPreset, 10);
    host.set(Parameters::ID::velcompPreset, 5);
    EXPECT_EQ(value(Parameters::ID::revDamp), 1);
    EXPECT_EQ(value("EFX1type4param0"), 5);
    EXPECT_EQ(value("temperament_N60"), 7);
    EXPECT_EQ(value(Parameters::ID::velcompPpp), 3);

    loading = false;
    // `revType` already holds 14 from the load, so setting 14 again would not notify. Going
    // through 13 makes a real change, after which damping gets type 14's value of 60.
    host.set(Parameters::ID::revType, 13);
    host.set(Parameters::ID::revType, 14);
    EXPECT_EQ(value(Parameters::ID::revDamp), 60);
}

TEST_F(MacroRig, AMacroThatChangesNothingTellsTheHostNothing)
{
    host.set(Parameters::ID::revType, 14);
    // Each call recomputes values equal to what the parameters already hold, so no host
    // notification may follow.
    hostNotifications = 0;
    macros.applyReverbMacro();
    macros.resetEffectParameters(0);
    macros.applyTemperament();
    macros.applyVelocityCurve();
    EXPECT_EQ(hostNotifications, 0);

    // Out-of-range values are clamped into the parameter's range.
    auto* level = host.tree.getParameter(Parameters::ID::revLevel);
    // The value 500 is clamped to 127. The call returns true because the stored value changed.
    EXPECT_TRUE(MacroParameters::setIntParameter(level, 500));
    EXPECT_EQ(value(Parameters::ID::revLevel), 127);
    // The call returns false when the value is already there, for a null parameter, and for an id
    // that is not a macro.
    EXPECT_FALSE(MacroParameters::setIntParameter(level, 127));
    EXPECT_FALSE(MacroParameters::setIntParameter(nullptr, 1));
    EXPECT_FALSE(macros.handleParameterChange(Parameters::ID::revLevel, false));
}

TEST_F(MacroRig, UserTemperamentIsReadWhenSelectedHereAndKeptForOtherThreads)
{
    cTemperament catalogue;
    cTemperament::Tuning saved;
    saved.offset[60] = 1500;
    saved.offset[61] = -800;
    // The assertion treats a return of 0 from `saveUserTemperament` as success.
    ASSERT_EQ(catalogue.saveUserTemperament(cTemperament::kFirstUser, saved), 0);

    host.set(Parameters::ID::temperamentPreset, static_cast<float>(cTemperament::kFirstUser));
    EXPECT_EQ(value("temperament_N60"), 1500);
    EXPECT_EQ(value("temperament_N61"), -800);

    // Automation from another thread touches no file: the copy read here is used.
    ASSERT_TRUE(juce::File(catalogue.getUserFileName(cTemperament::kFirstUser)).deleteFile());
    host.set(Parameters::ID::temperamentPreset, 0);
    std::thread automation([this] {
        host.set(Parameters::ID::temperamentPreset, static_cast<float>(cTemperament::kFirstUser));
    });
    automation.join();
    EXPECT_EQ(value("temperament_N60"), 1500);

    // Selected again here, the file is read again: gone, so flat.
    host.set(Parameters::ID::temperamentPreset, 0);
    // Selecting on this thread reads the file again. The file is gone, so key 60's offset becomes
    // 0.
    host.set(Parameters::ID::temperamentPreset, static_cast<float>(cTemperament::kFirstUser));
    EXPECT_EQ(value("temperament_N60"), 0);
}

TEST(MacroProcessor, TheProcessorExpandsMacrosButNotWhileAStateLoads)
{
    juce::ScopedJuceInitialiser_GUI juce;
    DataFolderSandbox sandbox;
    // The wrapper type is set before the processor is built.
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Undefined;
    AudioPluginAudioProcessor processor;
    auto& tree = processor.getParameters();
    const auto set = [&tree](const char* id, float v) {
        auto* p = tree.getParameter(id);
        p->setValueNotifyingHost(p->convertTo0to1(v));
    };
    const auto get = [&tree](const char* id) { return static_cast<int>(tree.getRawParameterValue(id)->load()); };

    set(Parameters::ID::revType, 14);
    // The processor's own listener expands the reverb type, with no fixture involved.
    EXPECT_EQ(get(Parameters::ID::revDamp), 60);
    set(Parameters::ID::velcompPreset, 3);
    cVelocityCompander::Curve curve;
    cVelocityCompander().getCurve(3, curve);
    EXPECT_EQ(get(Parameters::ID::velcompMax), curve.p[8]);

    // A saved state whose reverb type disagrees with its reverb values keeps the values.
    juce::ValueTree state = tree.copyState();
    // The saved state is edited so that its reverb type (2) disagrees with its damping (1). After
    // loading both must survive, showing no expansion ran during the load.
    for (auto child : state)
    {
        if (child.getProperty("id") == juce::var(Parameters::ID::revType))
            child.setProperty("value", 2, nullptr);
        if (child.getProperty("id") == juce::var(Parameters::ID::revDamp))
            child.setProperty("value", 1, nullptr);
    }
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary(*state.createXml(), block);
    processor.setStateInformation(block.getData(), static_cast<int>(block.getSize()));
    EXPECT_EQ(get(Parameters::ID::revType), 2);
    EXPECT_EQ(get(Parameters::ID::revDamp), 1);
}
