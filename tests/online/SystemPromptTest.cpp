#include <gtest/gtest.h>

#include "demo/DemoRecipe.h"
#include "online/AIAssistantModel.h"

namespace
{
// The chat model may only answer with names it was told about: every preset the instrument ships
// must be named, quoted, in the instruction text that goes with each request.
TEST(SystemPromptTest, NamesEveryShippedPresetAndTheReplyContract)
{
    const auto prompt = AIAssistantModel::getSystemPrompt();
    ASSERT_TRUE(prompt.isNotEmpty());
    for (const auto& tone : demo::getTones())
        EXPECT_TRUE(prompt.contains("\"" + juce::String(tone.name) + "\"")) << tone.name;
    EXPECT_TRUE(prompt.contains("\"preset_name\""));
    EXPECT_TRUE(prompt.contains("\"reason\""));
}
}
