// The render tool of the same build tree, run as a user runs it: what it accepts as the Sound Id.
#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include "support/DataFolderSandbox.h"

namespace
{
// This test lives in <build>/tests/plugin; the tool in <build>/tools.
juce::File renderTool()
{
    return juce::File::getSpecialLocation(juce::File::currentExecutableFile)
        .getParentDirectory()
        .getParentDirectory()
        .getParentDirectory()
        .getChildFile("tools/q7r_render");
}

struct ToolRun
{
    int exitCode = -1;
    juce::String output;
};

ToolRun runTool(const juce::StringArray& arguments)
{
    juce::ChildProcess process;
    ToolRun run;
    juce::StringArray command { renderTool().getFullPathName() };
    command.addArray(arguments);
    if (!process.start(command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return run;
    run.output = process.readAllProcessOutput();
    if (process.waitForProcessToFinish(60000))
        run.exitCode = static_cast<int>(process.getExitCode());
    return run;
}
}

// A Sound Id outside the parameter's range 0..70 used to be clamped to id 70 while the report
// named the tone the sound list gives the asked id: it is refused before anything is rendered.
TEST(RenderTool, RefusesASoundIdOutsideTheParameterRange)
{
    ASSERT_TRUE(renderTool().existsAsFile()) << "build the q7r_render tool first";
    const DataFolderSandbox sandbox;
    const juce::File midiFolder = sandbox.getRoot().getChildFile("midi");
    ASSERT_EQ(runTool({ "--make-demo-midi", midiFolder.getFullPathName() }).exitCode, 0);
    const juce::File midi = midiFolder.getChildFile("chord-320.mid");
    ASSERT_TRUE(midi.existsAsFile());
    const juce::File wav = sandbox.getRoot().getChildFile("out.wav");

    struct Case
    {
        const char* soundId;
        int exitCode;
        bool rangeMessage;
    };
    const Case cases[] = {
        { "71", 2, true },
        { "65535", 2, true },
        { "-1", 2, false }, // not a value the option takes at all: the usage
        // In range: refused later only because the sandbox holds no bank.
        { "70", 1, false },
        { "0", 1, false },
    };
    for (const Case& c : cases)
    {
        const ToolRun run = runTool({ "--sound-id", c.soundId, sandbox.getCommonBase().getFullPathName(),
                                  midi.getFullPathName(), wav.getFullPathName() });
        EXPECT_EQ(run.exitCode, c.exitCode) << c.soundId << "\n" << run.output;
        EXPECT_EQ(run.output.contains("--sound-id " + juce::String(c.soundId) + " is outside the Sound Id range 0 to 70"),
                  c.rangeMessage)
            << c.soundId << "\n" << run.output;
        EXPECT_FALSE(wav.exists()) << c.soundId;
    }
}
