#pragma once

// The real factory folder as a hosted plug-in finds it: a hosted plug-in looks for its banks
// below the common application-data folder, where no seam in code reaches. The tests write a
// bank (a looped 480 Hz sine on key 60, as two tones) there only when no factory folder exists yet
// (an installed copy is never touched) and the location is writable, and remove everything
// they created. Every test process that uses the real folders holds the same lock while it does.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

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

// The second tone is the same sine as another program, so a host can change tones; it has a
// picture of its own, so an editor shows which one plays.
constexpr int kSecondToneKind = 0;
inline const char* const kSoundList =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<soundinfo version=\"1.0\" plugin=\"test\">"
    "<soundfontlist><soundfont filename=\"tone.sf2\" block=\"0\"/></soundfontlist><tonelist>"
    "<tone name=\"Sine\" id=\"0\" cc00=\"0\" cc32=\"0\" pc=\"0\" icon=\"0\" soundfont=\"tone.sf2\" group=\"Test\"/>"
    "<tone name=\"Sine Again\" id=\"1\" cc00=\"0\" cc32=\"0\" pc=\"1\" icon=\"3\" soundfont=\"tone.sf2\" group=\"Test\"/>"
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

// An exclusive lock on a folder itself, which leaves no lock file behind; waits at most
// `timeoutMs`. Released when the descriptor closes, also when the process is killed.
class FolderLock
{
public:
    FolderLock(const juce::File& folder, int timeoutMs)
        : m_fd(::open(folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        for (int waited = 0; m_fd >= 0 && !m_held; waited += 20)
        {
            m_held = ::flock(m_fd, LOCK_EX | LOCK_NB) == 0;
            if (!m_held && waited >= timeoutMs)
                break;
            if (!m_held)
                juce::Thread::sleep(20);
        }
    }
    ~FolderLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool held() const { return m_held; }

private:
    const int m_fd;
    bool m_held = false;
};

// The folder the factory folders are made in (the common application-data folder), or the
// nearest of its ancestors that exists.
inline juce::File factoryBase()
{
    juce::File base = cPluginPath().getFactoryRoot().getParentDirectory().getParentDirectory();
    while (!base.isDirectory() && base != base.getParentDirectory())
        base = base.getParentDirectory();
    return base;
}

// Holds the factory fixture (and the user folders the plug-in creates) while a test runs. One
// process at a time: ctest runs the tests that use it one after another (their resource lock
// q7r_real_data_folders), so none waits here long enough to give up and find another's fixture
// vanish under it; the lock on the common application-data folder keeps test runs of several
// build trees apart where they share it (where the test has a folder of its own, nobody else
// waits on it).
class RealDataFolders
{
public:
    // The sine bank (two tones), or another bank written as "tone.sf2" with its sound list.
    RealDataFolders() : RealDataFolders(makeToneBank(kToneHz, 1, kSecondToneKind), kSoundList) {}
    RealDataFolders(const std::vector<uint8_t>& bank, const std::string& list)
    {
        const juce::File sound = claimFactory();
        m_fixtureWritten =
            sound != juce::File()
            && sound.getChildFile("tone.sf2").replaceWithData(bank.data(), bank.size())
            && cFileXWriter::writeFile(sound.getChildFile("sound_list.kql").getFullPathName().toStdString(),
                                       reinterpret_cast<const uint8_t*>(list.data()), list.size()) == 0;
    }
    // A whole installed set (its factory folders below `dataFolder`, as the demo set's install
    // script lays them out) copied in.
    explicit RealDataFolders(const juce::File& dataFolder)
    {
        const juce::File sound = claimFactory();
        if (sound == juce::File())
            return;
        const juce::File from = dataFolder.getChildFile(cPluginPath().getFactoryRoot().getRelativePathFrom(
            cPluginPath().getFactoryRoot().getParentDirectory().getParentDirectory()));
        m_fixtureWritten = from.isDirectory() && from.copyDirectoryTo(cPluginPath().getFactoryRoot());
    }

    ~RealDataFolders()
    {
        if (m_factoryCreated != juce::File())
            m_factoryCreated.deleteRecursively();
        if (m_userCreated != juce::File())
            m_userCreated.deleteRecursively();
    }

    bool fixtureWritten() const { return m_fixtureWritten; }

private:
    // The factory's sound folder, made, when no factory folder exists yet and the lock is held;
    // else no folder. What it creates is removed again.
    juce::File claimFactory()
    {
        if (!m_lock.held())
            return {};
        cPluginPath path;
        const juce::File userRoot = path.getUserRoot();
        m_userCreated = firstMissing(userRoot, userRoot.getParentDirectory().getParentDirectory());

        const juce::File factoryRoot = path.getFactoryRoot();
        if (factoryRoot.exists())
            return {};
        m_factoryCreated = firstMissing(factoryRoot, factoryRoot.getParentDirectory().getParentDirectory());
        const juce::File sound = path.getFactorySoundFolder();
        return sound.createDirectory().wasOk() ? sound : juce::File();
    }

    FolderLock m_lock { factoryBase(), 120000 };
    bool m_fixtureWritten = false;
    juce::File m_factoryCreated;
    juce::File m_userCreated;
};
}
