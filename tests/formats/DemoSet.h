#pragma once

// The demo set made from Debian's small General MIDI bank once for the build tree's run
// (tests/support/demo-set-cache.sh), for the test programs that play it through the built
// plug-ins. Needs Q7R_DEMO_SET_CACHE and Q7R_TIMGM6MB_PATH.
#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

namespace demoset
{
constexpr int kToneCount = 24;

// The data folder holding the set (its factory folders below it), or none.
inline juce::File make()
{
    const juce::File exe = juce::File::getSpecialLocation(juce::File::currentExecutableFile);
    const juce::File build = exe.getParentDirectory().getParentDirectory().getParentDirectory();
    juce::ChildProcess process;
    if (!process.start({ "/bin/sh", Q7R_DEMO_SET_CACHE, build.getChildFile("tests/demo-sets").getFullPathName(),
                         build.getChildFile("tools/q7r_demo_sounds").getFullPathName(), Q7R_TIMGM6MB_PATH },
                       juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return {};
    const juce::String output = process.readAllProcessOutput();
    if (!process.waitForProcessToFinish(540000) || process.getExitCode() != 0)
    {
        ADD_FAILURE() << output;
        return {};
    }
    juce::StringArray lines;
    lines.addLines(output.trim());
    return juce::File(lines[lines.size() - 1].trim());
}
}
