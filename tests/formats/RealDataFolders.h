#pragma once

// The real factory folder as a hosted plug-in finds it: a hosted plug-in looks for its banks
// below the common application-data folder, where no seam in code reaches. The tests write a
// bank (a looped 480 Hz sine on key 60, as two tones) there only when no factory folder exists yet
// (an installed copy is never touched) and the location is writable, and remove everything
// they created. Every test process that uses the real folders holds the same lock.
#include <cstdint>
#include <string>
#include <vector>

#include <juce_core/juce_core.h>

#include "bank/files/cFileXWriter.h"
#include "plugin/cPluginPath.h"
#include "support/ToneBank.h"

namespace realdata
{
using tonebank::kToneHz;
using tonebank::makeToneBank;

// The second tone is the same sine as another program, so a host can change tones.
constexpr int kSecondToneKind = 0;
inline const char* const kSoundList =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<soundinfo version=\"1.0\" plugin=\"test\">"
    "<soundfontlist><soundfont filename=\"tone.sf2\" block=\"0\"/></soundfontlist><tonelist>"
    "<tone name=\"Sine\" id=\"0\" cc00=\"0\" cc32=\"0\" pc=\"0\" icon=\"0\" soundfont=\"tone.sf2\" group=\"Test\"/>"
    "<tone name=\"Sine Again\" id=\"1\" cc00=\"0\" cc32=\"0\" pc=\"1\" icon=\"0\" soundfont=\"tone.sf2\" group=\"Test\"/>"
    "</tonelist></soundinfo>";

// The first of `folder` and its ancestors up to `stop` that does not exist yet: what to remove
// afterwards so nothing created on the way is left behind.
inline juce::File firstMissing(const juce::File& folder, const juce::File& stop)
{
    juce::File missing;
    for (juce::File f = folder; f != stop && !f.exists(); f = f.getParentDirectory())
        missing = f;
    return missing;
}

// Holds the factory fixture (and the user folders the plug-in creates) while a test runs. One
// process at a time: ctest runs the tests that use it one after another (their resource lock
// q7r_real_data_folders), so none waits here long enough to give up and find another's fixture
// vanish under it; this lock keeps test runs of several build trees apart.
class RealDataFolders
{
public:
    // The sine bank (two tones), or another bank written as "tone.sf2" with its sound list.
    RealDataFolders() : RealDataFolders(makeToneBank(kToneHz, 1, kSecondToneKind), kSoundList) {}
    RealDataFolders(const std::vector<uint8_t>& bank, const std::string& list)
    {
        m_lockHeld = m_lock.enter(120000);
        if (!m_lockHeld)
            return;
        cPluginPath path;
        const juce::File userRoot = path.getUserRoot();
        m_userCreated = firstMissing(userRoot, userRoot.getParentDirectory().getParentDirectory());

        const juce::File factoryRoot = path.getFactoryRoot();
        if (factoryRoot.exists())
            return;
        m_factoryCreated = firstMissing(factoryRoot, factoryRoot.getParentDirectory().getParentDirectory());
        const juce::File sound = path.getFactorySoundFolder();
        if (sound.createDirectory().failed())
            return;
        m_fixtureWritten =
            sound.getChildFile("tone.sf2").replaceWithData(bank.data(), bank.size())
            && cFileXWriter::writeFile(sound.getChildFile("sound_list.kql").getFullPathName().toStdString(),
                                       reinterpret_cast<const uint8_t*>(list.data()), list.size()) == 0;
    }

    ~RealDataFolders()
    {
        if (m_factoryCreated != juce::File())
            m_factoryCreated.deleteRecursively();
        if (m_userCreated != juce::File())
            m_userCreated.deleteRecursively();
        if (m_lockHeld)
            m_lock.exit();
    }

    bool fixtureWritten() const { return m_fixtureWritten; }

private:
    juce::InterProcessLock m_lock { "Q7R_RealDataFolders" };
    bool m_lockHeld = false;
    bool m_fixtureWritten = false;
    juce::File m_factoryCreated;
    juce::File m_userCreated;
};
}
