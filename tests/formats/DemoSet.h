#pragma once

// The demo set made from Debian's small General MIDI bank once for the build tree's run
// (tests/support/demo-set-cache.sh), for the test programs that play it through the built
// plug-ins. Needs Q7R_DEMO_SET_CACHE and Q7R_TIMGM6MB_PATH.
#include <memory>

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include "RealDataFolders.h"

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

// A test with the demo set in the factory folders (RealDataFolders) while it runs; skipped where
// the bank is not installed, or a factory folder exists (an installed one is left alone).
class Fixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!juce::File(Q7R_TIMGM6MB_PATH).existsAsFile())
            GTEST_SKIP() << Q7R_TIMGM6MB_PATH << " is not installed (Debian package timgm6mb-soundfont)";
        const juce::File set = make();
        ASSERT_TRUE(set.isDirectory());
        data = std::make_unique<realdata::RealDataFolders>(set);
        if (!data->fixtureWritten())
            GTEST_SKIP() << "a factory folder exists (an installed one is left alone) or is not writable";
    }

    std::unique_ptr<realdata::RealDataFolders> data;
};
}
