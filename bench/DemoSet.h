#pragma once

// The demo set, installed for a benchmark below a stand-in common application-data folder with
// the build tree's demo set tool from a General MIDI bank (Debian's small one unless named), or
// made once for the build tree as the tests make it, for the benchmarks that host the built
// plug-ins on the real factory folder.
#include <cstdio>

#include <juce_core/juce_core.h>

namespace demoset
{
inline bool install(const juce::File& commonBase, const juce::File& generalMidi = juce::File(Q7R_TIMGM6MB_PATH))
{
    const juce::File tool = juce::File::getSpecialLocation(juce::File::currentExecutableFile)
                                .getParentDirectory()
                                .getParentDirectory()
                                .getChildFile("tools/q7r_demo_sounds");
    juce::ChildProcess process;
    const juce::StringArray arguments { "/bin/bash", Q7R_SOURCE_DIR "/scripts/install-demo-sounds.sh",
                                        "--data-folder", commonBase.getFullPathName(),
                                        "--tool", tool.getFullPathName(), "--bank", generalMidi.getFullPathName() };
    if (!process.start(arguments, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return false;
    const juce::String output = process.readAllProcessOutput();
    if (!process.waitForProcessToFinish(600000) || process.getExitCode() != 0)
    {
        std::fprintf(stderr, "%s\n", output.toRawUTF8());
        return false;
    }
    return true;
}

// The data folder holding the demo set made from `bank` once for the build tree
// (build/tests/demo-sets, by tests/support/demo-set-cache.sh), or none.
inline juce::File cached(const juce::String& bank)
{
    const juce::File build = juce::File::getSpecialLocation(juce::File::currentExecutableFile).getParentDirectory().getParentDirectory();
    juce::ChildProcess process;
    if (!process.start({ "/bin/sh", Q7R_SOURCE_DIR "/tests/support/demo-set-cache.sh",
                         build.getChildFile("tests/demo-sets").getFullPathName(),
                         build.getChildFile("tools/q7r_demo_sounds").getFullPathName(), bank }))
        return {};
    const juce::String output = process.readAllProcessOutput();
    if (!process.waitForProcessToFinish(900000) || process.getExitCode() != 0)
    {
        std::fprintf(stderr, "%s\n", output.toRawUTF8());
        return {};
    }
    juce::StringArray lines;
    lines.addLines(output.trim());
    return juce::File(lines[lines.size() - 1].trim());
}
}
