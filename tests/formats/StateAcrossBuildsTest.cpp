// One saved state for all three deliverables: the processor created in this process as the
// standalone program creates it, the built CLAP file loaded with dlopen, and the built LV2 bundle
// hosted through JUCE's LV2 host. A host project, a standalone state file and a preset moved
// between them must give the same bytes back and the same values, so every comparison here is
// byte for byte.
//
// The LV2 build keeps the processor's bytes base64-encoded in the Turtle state text the host
// receives, under the property "<URI>:StateString"; the test reads them from there and writes
// them back there. The real data folders are held for the whole run (see RealDataFolders.h);
// nothing here needs a bank.
#include "ClapProductModule.h"
#include "ClapTestHost.h"
#include "Lv2Product.h"

#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "plugin/Parameters.h"
#include "plugin/userdata/PresetEntry.h"
#include "plugin/userdata/cUserXml.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
using clapTest::ByteStream;
using clapTest::Instance;

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

using clapProduct::module;
using lv2Product::kUri;

// One parameter as a host sees it: its ID, its displayed name and a plain value on its grid.
struct Change
{
    const char* id;
    const char* name;
    float plain;
};

// Volume -9 dB, pan +31, reverb off, 430 Hz, temperament preset 3 (a macro that rewrites the
// 128 key tunings when a host sets it), reverb type 2.
const Change kChanges[] = { { Parameters::ID::masterVolume, "Volume", -9.0f },
                            { Parameters::ID::masterPan, "Master Pan", 31.0f },
                            { Parameters::ID::revEnable, "Reverb On", 0.0f },
                            { Parameters::ID::masterTune, "Master Tune", 430.0f },
                            { Parameters::ID::temperamentPreset, "Temperament Preset", 3.0f },
                            { Parameters::ID::revType, "Reverb Type", 2.0f } };

std::vector<uint8_t> toVector(const juce::MemoryBlock& block)
{
    const auto* data = static_cast<const uint8_t*>(block.getData());
    return { data, data + block.getSize() };
}

// The XML inside state bytes, one element a line, for readable differences.
std::string xmlOf(const std::vector<uint8_t>& bytes)
{
    const auto xml = juce::AudioProcessor::getXmlFromBinary(bytes.data(), static_cast<int>(bytes.size()));
    if (xml == nullptr)
        return "(no XML in " + std::to_string(bytes.size()) + " bytes)";
    return xml->toString().toStdString();
}

// A fresh instance's preset record is a new record, and a new record gets a random id: the same
// bytes apart from that id, which each build writes as 32 lowercase hexadecimal digits. The id is
// zeroed in place, so every other byte is still compared.
std::vector<uint8_t> withoutFreshId(std::vector<uint8_t> bytes)
{
    const auto xml = juce::AudioProcessor::getXmlFromBinary(bytes.data(), static_cast<int>(bytes.size()));
    const auto* record = xml != nullptr ? xml->getChildByName(Parameters::PresetId::presetData) : nullptr;
    if (record == nullptr)
        return bytes;
    const std::string id = record->getStringAttribute(Parameters::PresetId::id).toStdString();
    EXPECT_EQ(32u, id.size()) << id;
    EXPECT_EQ(std::string::npos, id.find_first_not_of("0123456789abcdef")) << id;
    const std::string attribute = "id=\"" + id + "\"";
    const auto at = std::search(bytes.begin(), bytes.end(), attribute.begin(), attribute.end());
    EXPECT_NE(bytes.end(), at) << attribute;
    if (at != bytes.end())
        std::fill_n(at + 4, id.size(), uint8_t('0'));
    return bytes;
}

void expectSameState(const std::vector<uint8_t>& expected, const std::vector<uint8_t>& actual, const char* build)
{
    EXPECT_EQ(xmlOf(expected), xmlOf(actual)) << build;
    EXPECT_TRUE(expected == actual) << build << ": " << expected.size() << " bytes expected, " << actual.size()
                                    << " saved";
}

// The framework's framing of a saved state around a text: a magic number, its length, the text,
// a NUL.
std::vector<uint8_t> framed(const std::string& text)
{
    juce::MemoryOutputStream out;
    out.writeInt(0x21324356);
    out.writeInt(static_cast<int>(text.size()));
    out.write(text.data(), text.size());
    out.writeByte(0);
    return toVector(out.getMemoryBlock());
}

juce::RangedAudioParameter* rangedById(juce::AudioProcessor& processor, const juce::String& id)
{
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter); ranged != nullptr && ranged->paramID == id)
            return ranged;
    return nullptr;
}

juce::AudioProcessorParameter* byName(juce::AudioProcessor& processor, const juce::String& name)
{
    for (auto* parameter : processor.getParameters())
        if (parameter->getName(100) == name)
            return parameter;
    return nullptr;
}

// What the parameter tree holds once a plain value has gone through a parameter.
float onGrid(juce::RangedAudioParameter& parameter, float plain)
{
    return parameter.convertFrom0to1(parameter.convertTo0to1(plain));
}

// The Turtle state text the JUCE LV2 host gives and takes, with the processor's bytes in it.
struct Lv2StateText
{
    juce::String text;
    int literalStart = -1;
    int literalEnd = -1;

    explicit Lv2StateText(const juce::MemoryBlock& turtle) : text(turtle.toString())
    {
        const juce::String property = juce::String(kUri) + ":StateString>";
        const int at = text.indexOf(property);
        if (at < 0)
            return;
        literalStart = text.indexOfChar(at + property.length(), '"');
        if (literalStart >= 0)
            literalEnd = text.indexOfChar(++literalStart, '"');
    }

    bool found() const { return literalStart >= 0 && literalEnd > literalStart; }

    std::vector<uint8_t> bytes() const
    {
        juce::MemoryBlock block;
        if (!found() || !block.fromBase64Encoding(text.substring(literalStart, literalEnd)))
            return {};
        return toVector(block);
    }

    // The same text with other processor bytes in the literal.
    juce::String withBytes(const std::vector<uint8_t>& bytes) const
    {
        const juce::MemoryBlock block(bytes.data(), bytes.size());
        return text.substring(0, literalStart) + block.toBase64Encoding() + text.substring(literalEnd);
    }
};

class StateAcrossBuilds : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(nullptr, module().factory) << dlerror();
        if (lv2.installedCopy.isNotEmpty())
            GTEST_SKIP() << "an installed copy in " << lv2.installedCopy
                         << " would be loaded in place of the built bundle";
    }

    void TearDown() override
    {
        juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
    }

    static std::unique_ptr<juce::AudioProcessor> createStandalone()
    {
        juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Standalone);
        std::unique_ptr<juce::AudioProcessor> processor(createPluginFilter());
        juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
        EXPECT_EQ(juce::AudioProcessor::wrapperType_Standalone, processor->wrapperType);
        return processor;
    }

    static std::vector<uint8_t> stateOf(juce::AudioProcessor& processor)
    {
        juce::MemoryBlock block;
        processor.getStateInformation(block);
        return toVector(block);
    }

    std::unique_ptr<juce::AudioPluginInstance> createLv2()
    {
        auto instance = lv2.create(kRate, kBlock);
        if (instance != nullptr)
            instance->prepareToPlay(kRate, kBlock);
        return instance;
    }

    // One block without notes: parameter messages travel between the LV2 host and the plug-in
    // only while it runs.
    static void runLv2Block(juce::AudioPluginInstance& instance)
    {
        juce::AudioBuffer<float> buffer(2, kBlock);
        buffer.clear();
        juce::MidiBuffer midi;
        instance.processBlock(buffer, midi);
    }

    static std::vector<uint8_t> lv2StateOf(juce::AudioPluginInstance& instance)
    {
        juce::MemoryBlock turtle;
        instance.getStateInformation(turtle);
        const Lv2StateText state(turtle);
        EXPECT_TRUE(state.found()) << "no " << kUri << ":StateString literal in:\n" << turtle.toString();
        return state.bytes();
    }

    juce::ScopedJuceInitialiser_GUI juceInit;
    lv2Product::Host lv2;
};

TEST_F(StateAcrossBuilds, FreshInstancesSaveTheSameBytes)
{
    auto standalone = createStandalone();
    const std::vector<uint8_t> expected = stateOf(*standalone);
    ASSERT_FALSE(expected.empty());
    const auto xml = juce::AudioProcessor::getXmlFromBinary(expected.data(), static_cast<int>(expected.size()));
    ASSERT_NE(nullptr, xml);
    EXPECT_TRUE(xml->hasTagName("data")) << xml->getTagName();
    EXPECT_NE(nullptr, xml->getChildByName(Parameters::treeId));
    EXPECT_NE(nullptr, xml->getChildByName(Parameters::PresetId::presetData));

    Instance clap(module().factory);
    ASSERT_TRUE(clap.ready());
    expectSameState(withoutFreshId(expected), withoutFreshId(clap.save()), "CLAP");

    auto lv2 = createLv2();
    ASSERT_NE(nullptr, lv2);
    expectSameState(withoutFreshId(expected), withoutFreshId(lv2StateOf(*lv2)), "LV2");
    lv2->releaseResources();
}

// A state as a host project or a preset would hold it: parameters away from their defaults and
// a full preset record with two tags. Each build loads it, saves it back unchanged and shows
// the values through its own parameter interface.
TEST_F(StateAcrossBuilds, CraftedStateRestoresAndSavesBackUnchangedInEveryBuild)
{
    auto reference = createStandalone();
    const std::vector<uint8_t> defaults = stateOf(*reference);
    auto xml = juce::AudioProcessor::getXmlFromBinary(defaults.data(), static_cast<int>(defaults.size()));
    ASSERT_NE(nullptr, xml);
    auto* tree = xml->getChildByName(Parameters::treeId);
    ASSERT_NE(nullptr, tree);

    std::vector<std::pair<Change, float>> expected;
    for (const Change& change : kChanges)
    {
        auto* parameter = rangedById(*reference, change.id);
        ASSERT_NE(nullptr, parameter) << change.id;
        const float value = onGrid(*parameter, change.plain);
        auto* element = tree->getChildByAttribute("id", change.id);
        ASSERT_NE(nullptr, element) << change.id;
        ASSERT_NE(element->getDoubleAttribute("value"), static_cast<double>(value)) << change.id << " is its default";
        // As the tree writes a float value.
        element->setAttribute("value", juce::var(static_cast<double>(value)).toString());
        expected.emplace_back(change, value);
    }

    xml->deleteAllChildElementsWithTagName(Parameters::PresetId::presetData);
    auto* record = xml->createNewChildElement(Parameters::PresetId::presetData);
    record->setAttribute("name", juce::String::fromUTF8("Nuit \xc3\x89lectrique"));
    record->setAttribute("description", "Soft keys & a <dark> room");
    record->setAttribute("author", "Kestrano Tests");
    record->setAttribute("filename", "Nuit Electrique.xml");
    record->setAttribute("type", 1);
    record->setAttribute("creation", "2026-11-02 21:14:05");
    record->setAttribute("lastModified", "2026-12-01 08:03:59");
    record->setAttribute("favorite", "yes");
    record->setAttribute("img", 7);
    record->setAttribute("color", 3355596);
    record->setAttribute("instrument", "Electric Piano");
    record->setAttribute("id", "0f1e2d3c4b5a69788796a5b4c3d2e1f0");
    auto* tags = record->createNewChildElement("tags_data");
    tags->createNewChildElement("tag")->setAttribute("name", "Soft");
    tags->createNewChildElement("tag")->setAttribute("name", "Late Night");

    // Framed as the builds write a state: what is beyond ASCII as its UTF-8 bytes.
    const std::vector<uint8_t> crafted = framed(cUserXml::toText(*xml, juce::XmlElement::TextFormat().singleLine()));

    {
        SCOPED_TRACE("standalone");
        auto standalone = createStandalone();
        standalone->setStateInformation(crafted.data(), static_cast<int>(crafted.size()));
        expectSameState(crafted, stateOf(*standalone), "standalone");
        for (const auto& [change, value] : expected)
        {
            auto* parameter = rangedById(*standalone, change.id);
            EXPECT_EQ(value, parameter->convertFrom0to1(parameter->getValue())) << change.id;
        }
    }
    {
        SCOPED_TRACE("CLAP");
        Instance clap(module().factory);
        ASSERT_TRUE(clap.ready());
        ByteStream in;
        in.bytes = crafted;
        ASSERT_TRUE(clap.state->load(clap.plugin, &in.is));
        expectSameState(crafted, clap.save(), "CLAP");
        for (const auto& [change, value] : expected)
            EXPECT_EQ(static_cast<double>(value), clap.value(clapTest::fnv1a(change.id))) << change.id;
    }
    {
        SCOPED_TRACE("LV2");
        auto lv2 = createLv2();
        ASSERT_NE(nullptr, lv2);
        juce::MemoryBlock turtle;
        lv2->getStateInformation(turtle);
        const Lv2StateText own(turtle);
        ASSERT_TRUE(own.found()) << turtle.toString();
        const juce::String injected = own.withBytes(crafted);
        lv2->setStateInformation(injected.toRawUTF8(), static_cast<int>(injected.getNumBytesAsUTF8()));
        runLv2Block(*lv2);
        expectSameState(crafted, lv2StateOf(*lv2), "LV2");
        for (const auto& [change, value] : expected)
        {
            auto* parameter = byName(*lv2, change.name);
            ASSERT_NE(nullptr, parameter) << change.name;
            const float normalised = rangedById(*reference, change.id)->convertTo0to1(value);
            EXPECT_NEAR(normalised, parameter->getValue(), 1e-5) << change.name;
        }
        lv2->releaseResources();
    }
}

// The same edits made through each build's own host interface end in the same bytes,
// including the key tunings the temperament macro writes and the reverb values its type sets.
TEST_F(StateAcrossBuilds, SameEditsThroughEachHostInterfaceSaveTheSameBytes)
{
    auto standalone = createStandalone();
    const std::vector<uint8_t> defaults = stateOf(*standalone);
    for (const Change& change : kChanges)
    {
        auto* parameter = rangedById(*standalone, change.id);
        ASSERT_NE(nullptr, parameter) << change.id;
        parameter->setValueNotifyingHost(parameter->convertTo0to1(change.plain));
    }
    const std::vector<uint8_t> expected = stateOf(*standalone);

    // The macros ran: more of the tree changed than the edits themselves.
    const auto before = juce::AudioProcessor::getXmlFromBinary(defaults.data(), static_cast<int>(defaults.size()));
    const auto after = juce::AudioProcessor::getXmlFromBinary(expected.data(), static_cast<int>(expected.size()));
    ASSERT_NE(nullptr, before);
    ASSERT_NE(nullptr, after);
    int changed = 0;
    const auto* treeBefore = before->getChildByName(Parameters::treeId);
    const auto* treeAfter = after->getChildByName(Parameters::treeId);
    ASSERT_NE(nullptr, treeBefore);
    ASSERT_NE(nullptr, treeAfter);
    for (const auto* element : treeAfter->getChildIterator())
        if (const auto* old = treeBefore->getChildByAttribute("id", element->getStringAttribute("id"));
            old == nullptr || !old->isEquivalentTo(element, false))
            ++changed;
    EXPECT_GT(changed, static_cast<int>(std::size(kChanges)));

    {
        SCOPED_TRACE("CLAP");
        Instance clap(module().factory);
        ASSERT_TRUE(clap.ready());
        for (const Change& change : kChanges)
            clap.setByFlush(clapTest::fnv1a(change.id), static_cast<double>(change.plain));
        expectSameState(withoutFreshId(expected), withoutFreshId(clap.save()), "CLAP");
    }
    {
        SCOPED_TRACE("LV2");
        auto lv2 = createLv2();
        ASSERT_NE(nullptr, lv2);
        for (const Change& change : kChanges)
        {
            auto* parameter = byName(*lv2, change.name);
            ASSERT_NE(nullptr, parameter) << change.name;
            parameter->setValueNotifyingHost(rangedById(*standalone, change.id)->convertTo0to1(change.plain));
            // One block per edit, as a host sends automation.
            runLv2Block(*lv2);
        }
        expectSameState(withoutFreshId(expected), withoutFreshId(lv2StateOf(*lv2)), "LV2");
        lv2->releaseResources();
    }
}

// Texts of a preset record that the framework's writer turns into more character references than
// the reader expands (every character beyond ASCII and every '"', '&' and '>'): a state holding
// them, in a form the reader takes, is restored by each build, and what each then saves is read
// back whole by every build, with the same texts and values.
TEST_F(StateAcrossBuilds, LongTextsOfAPresetRecordReadBackFromEverySave)
{
    const auto repeat = [](const std::string& piece, int count) {
        std::string text;
        for (int i = 0; i < count; ++i)
            text += piece;
        return text;
    };
    struct Case
    {
        const char* what;
        std::string name;
        std::string description;
    };
    const Case cases[] = {
        { "35 KB of prose with quotes", "Prose", repeat("He said \"play it softer\" & she answered \"no\" > ", 700) },
        { "6,000 quotes", "Quotes", std::string(6000, '"') },
        { "a name of 4,200 hiragana", repeat("\xe3\x81\x82", 4200), "Long name" },
        { "a description of 5,000 accented letters", "Accents", repeat("\xc3\xa9", 5000) },
    };
    // In single quotes around the double ones, as the reader takes a value: only '&', '<' and
    // the single quote escaped.
    const auto quoted = [](const std::string& text) {
        std::string value = "'";
        for (const char c : text)
            value += c == '&' ? std::string("&amp;") : c == '<' ? std::string("&lt;") : c == '\'' ? std::string("&apos;") : std::string(1, c);
        return value + "'";
    };

    auto reference = createStandalone();
    const std::vector<uint8_t> defaults = stateOf(*reference);
    const auto xml = juce::AudioProcessor::getXmlFromBinary(defaults.data(), static_cast<int>(defaults.size()));
    ASSERT_NE(nullptr, xml);
    auto* tree = xml->getChildByName(Parameters::treeId);
    ASSERT_NE(nullptr, tree);
    auto* volume = tree->getChildByAttribute("id", Parameters::ID::masterVolume);
    ASSERT_NE(nullptr, volume);
    volume->setAttribute("value", "-9.0");
    const std::string treeText = tree->toString(juce::XmlElement::TextFormat().singleLine().withoutHeader()).toStdString();

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> crafted = framed("<data>" + treeText + "<preset_data name=" + quoted(c.name) + " description="
                                                    + quoted(c.description) + " filename=\"Prose.kqb\" type=\"1\"/></data>");
        std::vector<uint8_t> saved;
        {
            auto standalone = createStandalone();
            standalone->setStateInformation(crafted.data(), static_cast<int>(crafted.size()));
            saved = stateOf(*standalone);
        }
        ASSERT_GT(saved.size(), 8u);
        // The saved state is one its reader takes, with the texts as they were.
        const auto back = cUserXml::parseBytes(saved.data() + 8, saved.size() - 9, "saved state");
        ASSERT_NE(nullptr, back);
        PresetEntry record;
        record.readFromXml(back->getChildByName(Parameters::PresetId::presetData));
        EXPECT_TRUE(record.name.toStdString() == c.name) << record.name.length() << " characters";
        EXPECT_TRUE(record.description.toStdString() == c.description) << record.description.length() << " characters";
        std::printf("%s: %zu bytes saved\n", c.what, saved.size());

        {
            SCOPED_TRACE("CLAP");
            Instance clap(module().factory);
            ASSERT_TRUE(clap.ready());
            ByteStream in;
            in.bytes = crafted;
            ASSERT_TRUE(clap.state->load(clap.plugin, &in.is));
            expectSameState(saved, clap.save(), "CLAP");
            Instance again(module().factory);
            ASSERT_TRUE(again.ready());
            ByteStream fromSave;
            fromSave.bytes = saved;
            ASSERT_TRUE(again.state->load(again.plugin, &fromSave.is));
            EXPECT_EQ(-9.0, again.value(clapTest::fnv1a(Parameters::ID::masterVolume)));
            expectSameState(saved, again.save(), "CLAP");
        }
        {
            SCOPED_TRACE("LV2");
            auto lv2 = createLv2();
            ASSERT_NE(nullptr, lv2);
            juce::MemoryBlock turtle;
            lv2->getStateInformation(turtle);
            const Lv2StateText own(turtle);
            ASSERT_TRUE(own.found()) << turtle.toString();
            for (const std::vector<uint8_t>* bytes : std::initializer_list<const std::vector<uint8_t>*>{ &crafted, &saved })
            {
                const juce::String injected = own.withBytes(*bytes);
                lv2->setStateInformation(injected.toRawUTF8(), static_cast<int>(injected.getNumBytesAsUTF8()));
                runLv2Block(*lv2);
                expectSameState(saved, lv2StateOf(*lv2), "LV2");
            }
            auto* parameter = byName(*lv2, "Volume");
            ASSERT_NE(nullptr, parameter);
            EXPECT_NEAR(rangedById(*reference, Parameters::ID::masterVolume)->convertTo0to1(-9.0f), parameter->getValue(), 1e-5);
            lv2->releaseResources();
        }
    }
}
}
