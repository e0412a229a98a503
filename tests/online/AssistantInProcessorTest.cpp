/*
 * Runs the plugin processor against a loopback chat server and checks the whole assistant path. A
 * prompt goes out with the preset list, the reply names a preset in lower case, and that preset
 * becomes the current program with its stored parameter value loaded. The model then broadcasts
 * the reply's reason once. Afterwards the saved processor state must not contain any part of the
 * chat key. SetUp builds a two-entry factory preset index and stores the key; TearDown clears the
 * process-wide service address override.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "LoopbackHttpServer.h"
#include "MessageLoop.h"
#include "plugin/cAppEnvironment.h"
#include "support/ProcessorFixture.h"

namespace
{
using namespace processorTest;
using Reply = LoopbackHttpServer::Reply;
using Request = LoopbackHttpServer::Request;

// Chat key stored during SetUp; the first test later searches the saved state for a fragment of
// it.
const juce::String kKey = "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";

class AssistantInProcessorTest : public ProcessorFixture
{
protected:
    void SetUp() override
    {
        ProcessorFixture::SetUp();
        writeGoodSetup();
        const auto presets = sandbox.getFactoryRoot().getChildFile("Preset");
        // The index order sets the program numbers: Grand Piano is program 0 and Bright Tines is
        // program 1, which is what the test checks before and after the reply.
        DataFolderSandbox::writeText(presets.getChildFile("presets.kqdb"),
                                     R"({"presets":[{"name":"Grand Piano","filename":"Grand.kqb"},)"
                                     R"({"name":"Bright Tines","filename":"Bright.kqb","tags":"bright, bell"}]})");
        // Each preset gets a different value, so the masterVolume read after the reply shows which
        // file was actually loaded.
        writePreset(presets.getChildFile("Grand.kqb"), -6.0f);
        writePreset(presets.getChildFile("Bright.kqb"), -12.0f);
        // Asserted so the test stops here if the key cannot be stored, instead of failing later on
        // a request with no key.
        ASSERT_TRUE(cAppEnvironment::setChatApiKey(kKey));
    }
    void TearDown() override
    {
        // The override is global to the process, so it is cleared before the base teardown;
        // otherwise later tests would still point at this test's dead loopback port.
        cAppEnvironment::clearServiceAddressOverride();
        ProcessorFixture::TearDown();
    }
};

// Records model.reason on every change broadcast, so the test can wait for exactly one
// notification and read what it carried.
struct ReasonReader : juce::ChangeListener
{
    explicit ReasonReader(AIAssistantModel& m) : model(m) {}
    void changeListenerCallback(juce::ChangeBroadcaster*) override { reasons.add(model.reason); }
    AIAssistantModel& model;
    juce::StringArray reasons;
};

TEST_F(AssistantInProcessorTest, TheRepliedPresetIsSelectedAndTheKeyStaysOutOfTheSavedState)
{
    LoopbackHttpServer server([](const Request&) {
        const std::string content = R"({"preset_name": "bright tines", "reason": "A bell-like attack that cuts through."})";
        // Builds {"choices":[{"message":{"content":...}}]}, where content is itself a JSON string
        // holding preset_name and reason.
        return Reply { 200, nlohmann::json { { "choices", { { { "message", { { "content", content } } } } } } }.dump() };
    });
    ASSERT_TRUE(cAppEnvironment::setServiceAddressOverride(server.url("/api/v1/chat/completions"),
                                                           server.url("/API/version.php")));
    auto processor = create();
    processor->prepareToPlay(kRate, 64);
    // Precondition: program 0 is current, so ending on program 1 proves the reply caused the
    // change.
    ASSERT_EQ(processor->getCurrentProgram(), 0);
    auto& model = processor->getAIAssistantModel();
    ReasonReader view(model);
    model.addChangeListener(&view);

    ASSERT_TRUE(model.sendPrompt("something bright for a funk tune"));
    // sendPrompt only starts the request, so the message loop is pumped until the listener has
    // seen one broadcast.
    ASSERT_TRUE(runMessageLoopUntil([&] { return view.reasons.size() == 1; }));
    EXPECT_EQ(processor->getCurrentProgram(), 1);
    EXPECT_FLOAT_EQ(processor->getParameters().getRawParameterValue(Parameters::ID::masterVolume)->load(), -12.0f);
    EXPECT_EQ(view.reasons[0], "A bell-like attack that cuts through.");
    // The display name appears in the first request body, so the preset list travels with the
    // prompt.
    EXPECT_NE(server.getRequests().at(0).body.find("Bright Tines"), std::string::npos);

    juce::MemoryBlock state;
    processor->getStateInformation(state);
    const std::string bytes(static_cast<const char*>(state.getData()), state.getSize());
    EXPECT_EQ(bytes.find("ffeeddccbbaa"), std::string::npos);

    // The listener is a local that is destroyed before the processor, so it is detached first and
    // the model keeps no dangling pointer.
    model.removeChangeListener(&view);
}
}
