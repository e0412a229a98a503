#include "plugin/userdata/cSettings.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include <unistd.h>

#include "core/runtime/cLog.h"
#include "plugin/ProcessExit.h"
#include "plugin/cPluginPath.h"
#include "plugin/userdata/cUserFile.h"
#include "plugin/cUtf8.h"
#include "plugin/userdata/cUserXml.h"

cSettings::cSettings() {}

cSettings::~cSettings()
{
    finishSaves();
}

void cSettings::reset()
{
    m_midiChannel = kAnyChannel;
    m_updateCheck = true;
}

void cSettings::setMidiChannel(int channel)
{
    if (channel == m_midiChannel || m_locked != 0)
        return;
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_midiChannel = channel;
    m_changed = true;
    m_channelChanged = true;
    ++m_channelEdits;
}

juce::String cSettings::getMidiChannelName(int channel)
{
    return channel == kAnyChannel ? juce::String("Any") : juce::String(channel);
}

void cSettings::setUpdateCheck(bool on)
{
    if (on == m_updateCheck)
        return;
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_updateCheck = on;
    m_changed = true;
    m_updateCheckChanged = true;
    ++m_updateCheckEdits;
}

bool cSettings::isChanged() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_changed || m_keptInUse;
}

bool cSettings::isDamaged() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_damaged;
}

juce::String cSettings::getSaveError() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_saveError;
}

juce::File cSettings::getFile()
{
    return cPluginPath().getPath(cPluginPath::kUserSetting).getChildFile("settings.xml");
}

juce::File cSettings::getLastGoodFile()
{
    return getFile().getSiblingFile("settings.xml.lastgood");
}

juce::File cSettings::getUnsavedFile()
{
    return getFile().getSiblingFile("settings.xml.unsaved");
}

juce::File cSettings::getUnsavedLockFile()
{
    return getFile().getSiblingFile(".settings.unsaved.lock");
}

juce::File cSettings::getLockFile()
{
    return getFile().getSiblingFile(".settings.lock");
}

namespace
{
// The file's document with the given entries in it: the first of each name takes the new value
// and later ones of that name go; one that is missing comes first (the channel) or after the
// channel (the update check). Built anew, each child visited once, as a file with many entries
// would otherwise cost a walk of the list per entry.
std::unique_ptr<juce::XmlElement> withEntries(const juce::XmlElement& file, std::optional<int> channel,
                                              std::optional<int> updateCheck)
{
    auto root = std::make_unique<juce::XmlElement>(file.getTagName());
    for (int i = 0, count = file.getNumAttributes(); i < count; ++i)
        root->setAttribute(file.getAttributeName(i), file.getAttributeValue(i));
    const auto entry = [](const char* name, int value) {
        auto element = std::make_unique<juce::XmlElement>(name);
        element->setAttribute("value", value);
        return element;
    };
    std::vector<std::unique_ptr<juce::XmlElement>> children;
    bool channelPlaced = false;
    bool updateCheckPlaced = false;
    int channelAt = -1;
    for (auto* child = file.getFirstChildElement(); child != nullptr; child = child->getNextElement())
    {
        if (cUserXml::isNamed(*child, "channel") && channel)
        {
            if (!std::exchange(channelPlaced, true))
            {
                channelAt = static_cast<int>(children.size());
                children.push_back(entry("channel", *channel));
            }
            continue;
        }
        if (cUserXml::isNamed(*child, "updatecheck") && updateCheck)
        {
            if (!std::exchange(updateCheckPlaced, true))
                children.push_back(entry("updatecheck", *updateCheck));
            continue;
        }
        if (channelAt < 0 && cUserXml::isNamed(*child, "channel"))
            channelAt = static_cast<int>(children.size());
        children.push_back(std::make_unique<juce::XmlElement>(*child));
    }
    if (channel && !channelPlaced)
    {
        children.insert(children.begin(), entry("channel", *channel));
        channelAt = 0;
    }
    if (updateCheck && !updateCheckPlaced)
        children.insert(children.begin() + (channelAt + 1), entry("updatecheck", *updateCheck));
    // Put in front, last first: each in one step.
    for (auto it = children.rbegin(); it != children.rend(); ++it)
        root->prependChildElement(it->release());
    return root;
}

// Keeps a damaged settings file before it is replaced: a copy beside it, or, for one too large to
// be read at all, the file itself moved aside in one rename (its target, where the path is a
// link), so that the write that follows makes a new one in its place.
juce::File keepDamagedFile(const juce::File& file, juce::String& why)
{
    if (cUserFile::identify(file).size > cUserXml::kMaxFileSize)
        return cUserFile::moveAside(cUserFile::resolveLinks(file), "damaged", &why, true);
    return cUserFile::keepCopy(file, "damaged", &why);
}

// Why a save did not write when another program held the lock past kLockWaitMs.
const char* const kLockHeld = "another program holds its lock";

juce::String keptName(bool channel, int value)
{
    return channel ? "MIDI channel " + cSettings::getMidiChannelName(value)
                   : juce::String("update check ") + (value != 0 ? "on" : "off");
}
}

cSettings::Wanted cSettings::wanted() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    Wanted wanted;
    if (m_locked == 0 && m_channelChanged)
        wanted.channel = m_midiChannel.load();
    if (m_updateCheckChanged)
        wanted.updateCheck = m_updateCheck.load();
    wanted.locked = m_locked != 0;
    wanted.currentUpdateCheck = m_updateCheck.load();
    wanted.storedChannel = m_storedChannel;
    wanted.channelEdits = m_channelEdits;
    wanted.updateCheckEdits = m_updateCheckEdits;
    const auto before = [](const KeptSeen& seen, unsigned edits) {
        KeptBefore kept;
        kept.known = seen.taken && seen.edits == edits;
        kept.entry = seen.entry;
        return kept;
    };
    wanted.channelKeptBefore = before(m_channelKeptSeen, m_channelEdits);
    wanted.updateCheckKeptBefore = before(m_updateCheckKeptSeen, m_updateCheckEdits);
    return wanted;
}

int cSettings::save()
{
    return saveWaiting(kLockWaitMs, nullptr);
}

int cSettings::saveWaiting(int lockWaitMs, const std::atomic<bool>* giveUp)
{
    const std::lock_guard<std::mutex> oneAtATime(m_saving);
    // What this save is for, taken again once the lock is held.
    auto now = wanted();
    const auto fail = [this, &now](const juce::String& why) {
        cLog::getInstance().log(3, "Settings not saved: %s", why.toRawUTF8());
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_saveError = why;
        m_failed = now;
        return -1;
    };
    // A change's first save notes what the kept file holds for it before waiting for the lock:
    // whatever a closing program keeps after that was chosen after this change.
    const bool channelNew = now.channel && !now.channelKeptBefore.known;
    const bool updateCheckNew = now.updateCheck && !now.updateCheckKeptBefore.known;
    if (channelNew || updateCheckNew)
    {
        const auto kept = readKept();
        const std::lock_guard<std::mutex> values(m_mutex);
        if (channelNew)
            m_channelKeptSeen = { true, now.channelEdits, kept.channel };
        if (updateCheckNew)
            m_updateCheckKeptSeen = { true, now.updateCheckEdits, kept.updateCheck };
    }
    const auto file = getFile();
    // Programs save one after the other, each over what the last one wrote: the lock is held from
    // the read of the file to its replace, so no save lands between them.
    const cUserFile::ScopedLock lock(getLockFile(), lockWaitMs, giveUp);
    if (lock.getSetAside() != juce::File())
        cLog::getInstance().log(2, "Settings lock file could not be used (%s); moved aside to %s",
                                lock.getSetAsideReason().toRawUTF8(), lock.getSetAside().getFullPathName().toRawUTF8());
    if (!lock.isLocked())
    {
        if (!lock.isUnsupported())
            return fail(lock.getReason().isNotEmpty() ? "its lock cannot be taken: " + lock.getReason()
                                                      : juce::String(kLockHeld));
        cLog::getInstance().log(2, "Settings saved without their lock (%s): the file is read again before it is replaced",
                                lock.getReason().toRawUTF8());
    }
    now = wanted();
    // The changes closing programs kept are merged by whichever program saves first, with the
    // kept file's lock held from its read to its rewrite so that no closing program's addition
    // falls between. A closing program holds that lock only for a moment; one stopped holding it
    // leaves the kept changes to a later save, as does a kept file made after this look.
    const auto keptFile = getUnsavedFile();
    const bool keptThere = keptFile.exists() || keptFile.isSymbolicLink();
    std::optional<cUserFile::ScopedLock> keptLock;
    if (keptThere)
        keptLock.emplace(getUnsavedLockFile(), lockWaitMs, giveUp);
    const bool mayMerge = keptLock && (keptLock->isLocked() || keptLock->isUnsupported());
    // Where the file system takes no locks, a program may replace the file between this one's
    // read and its write: the file is replaced only while it still holds what was read, and
    // otherwise read and merged again. (Under the lock this never happens.)
    for (int attempt = 0; attempt < 16; ++attempt)
    {
        juce::String why;
        const auto read = cUserFile::read(file, cUserXml::kMaxFileSize);
        const auto kept = mayMerge ? readKept(true) : Kept();
        Merged merged;
        const int result = saveOver(now, read, kept, merged, why);
        if (result == 0)
        {
            if (mayMerge && kept.read.status != cUserFile::ReadStatus::missing)
            {
                if (kept.unreadable && cUserFile::keepCopy(getUnsavedFile(), "damaged") == juce::File())
                    merged.left.unreadable = true; // no copy: the file stays
                juce::String keptWhy;
                if (!merged.left.unreadable && !writeKept(merged.left, keptWhy))
                    cLog::getInstance().log(2, "Settings: the kept change stays in %s (%s); a later save finds it done",
                                            getUnsavedFile().getFullPathName().toRawUTF8(), keptWhy.toRawUTF8());
                if (merged.channelOverOwn || merged.updateCheckOverOwn)
                    cLog::getInstance().log(3, "Settings: a change another program kept at close after this one's was made is saved in its place (%s)",
                                            (merged.channelOverOwn ? keptName(true, *merged.channel) : keptName(false, *merged.updateCheck)).toRawUTF8());
                else if (merged.channel || merged.updateCheck)
                    cLog::getInstance().log(2, "Settings: the change a closing program kept is saved now");
                if (!merged.setAside.isEmpty())
                    cLog::getInstance().log(3, "Settings: a change a closing program kept is set aside, as the setting was changed since (%s)",
                                            merged.setAside.joinIntoString(", ").toRawUTF8());
            }
            // Saved: a later save writes only what changes after this.
            const std::lock_guard<std::mutex> values(m_mutex);
            m_saveError = {};
            m_damaged = false;
            if (m_channelEdits == now.channelEdits)
                m_channelChanged = false;
            if (m_updateCheckEdits == now.updateCheckEdits)
                m_updateCheckChanged = false;
            m_changed = m_channelChanged || m_updateCheckChanged;
            // A newer change kept elsewhere took the place of this program's: it is shown here too,
            // unless the setting changed here again meanwhile.
            if (merged.channelOverOwn && m_channelEdits == now.channelEdits && merged.writtenChannel)
            {
                m_storedChannel = *merged.writtenChannel;
                if (m_locked == 0)
                    m_midiChannel = *merged.writtenChannel;
            }
            if (merged.updateCheckOverOwn && m_updateCheckEdits == now.updateCheckEdits && merged.writtenUpdateCheck)
                m_updateCheck = *merged.writtenUpdateCheck != 0;
            // A kept change used here is merged (by this save or another program's): the file's
            // value stands where this program has not changed the setting since.
            if (m_keptInUse && (mayMerge || !keptThere))
            {
                if (merged.writtenChannel)
                {
                    m_storedChannel = *merged.writtenChannel;
                    if (m_locked == 0 && m_channelEdits == m_keptChannelEdits)
                        m_midiChannel = *merged.writtenChannel;
                }
                if (merged.writtenUpdateCheck && m_updateCheckEdits == m_keptUpdateCheckEdits)
                    m_updateCheck = *merged.writtenUpdateCheck != 0;
                m_keptInUse = false;
            }
            return 0;
        }
        if (why != cUserFile::changedMeanwhile)
        {
            const std::lock_guard<std::mutex> values(m_mutex);
            m_saveError = why;
            m_failed = now;
            return -1;
        }
    }
    return fail("other programs kept changing it");
}

void cSettings::saveLater()
{
    const std::lock_guard<std::mutex> lock(m_laterMutex);
    if (m_finishing)
        return;
    m_saveAsked = true;
    if (!m_saver.joinable())
    {
        try
        {
            m_saver = std::thread([this] { saveLoop(); });
        }
        catch (const std::system_error&)
        {
            // No thread to be had: saved at close, as before the page saved at once.
            cLog::getInstance().log(3, "Settings: no thread to save them on; they are saved when the program closes");
            return;
        }
    }
    m_laterWake.notify_one();
}

void cSettings::saveLoop()
{
    juce::Thread::setCurrentThreadName("Settings");
    std::unique_lock<std::mutex> lock(m_laterMutex);
    for (;;)
    {
        m_laterWake.wait(lock, [this] { return m_saveAsked || m_finishing; });
        if (!m_saveAsked)
            return;
        m_saveAsked = false;
        lock.unlock();
        const int result = saveInTurn();
        bool closing = false;
        {
            const std::lock_guard<std::mutex> asked(m_laterMutex);
            closing = m_finishing;
        }
        // At close the change is saved again, waiting its turn, and kept when it cannot be.
        if (result != 0 && onSaveFailed && !closing)
        {
            // Told once for the changes it could not write; a save that carried none (a repair
            // at start) is only logged.
            bool tell = false;
            juce::String why;
            {
                const std::lock_guard<std::mutex> values(m_mutex);
                const bool carried = m_failed.channel || m_failed.updateCheck;
                tell = carried
                       && (m_failed.channelEdits != m_told.channelEdits || m_failed.updateCheckEdits != m_told.updateCheckEdits);
                if (tell)
                    m_told = m_failed;
                why = m_saveError;
            }
            if (tell)
                onSaveFailed(why);
        }
        lock.lock();
    }
}

int cSettings::saveInTurn()
{
    int result = saveWaiting(kLockWaitMs, &m_closing);
    // Another program's save is waited out here, where nobody waits for this one: only a lock
    // held far longer than any save takes is told.
    const auto busySince = juce::Time::getMillisecondCounter();
    for (;;)
    {
        {
            const std::lock_guard<std::mutex> values(m_mutex);
            if (result == 0 || m_saveError != kLockHeld)
                return result;
        }
        if (m_closing.load(std::memory_order_acquire))
            return result;
        if (juce::Time::getMillisecondCounter() - busySince >= kBusyWaitMs)
            return result;
        result = saveWaiting(kLockWaitMs, &m_closing);
    }
}

int cSettings::saveBeforeClose()
{
    finishSaves();
    // One more try while the lock is free: a host closing an instance or ending its process
    // waits for no other program, and a change that cannot be saved now is kept below.
    if (!isChanged() || saveWaiting(0, nullptr) == 0)
        return 0;
    const auto unsaved = wanted();
    // Only a kept change used here, not merged: it stays in the kept file as it is.
    if (!unsaved.channel && !unsaved.updateCheck)
        return -1;
    const auto why = getSaveError();
    juce::String keptWhy;
    bool busy = false;
    if (keepUnsaved(unsaved, keptWhy, 0, &busy))
        cLog::getInstance().log(3, "Settings not saved at close (%s): the change is kept in %s for the next start",
                                why.toRawUTF8(), getUnsavedFile().getFullPathName().toRawUTF8());
    else if (busy)
        keepLater(unsaved, why);
    else
        cLog::getInstance().log(3, "Settings not saved at close (%s), and the change could not be kept in %s (%s): it is lost",
                                why.toRawUTF8(), getUnsavedFile().getFullPathName().toRawUTF8(), keptWhy.toRawUTF8());
    return -1;
}

namespace
{
// Set when the process's end has waited what it may for the writer: a change still waiting its
// turn is then written without the lock, the last resort.
std::atomic<bool> g_keptWriteLastResort { false };
}

void cSettings::keepAndLog(const Wanted& unsaved, const juce::String& why, int lockWaitMs, int giveUpAfterMs)
{
    juce::String keptWhy;
    const auto since = juce::Time::getMillisecondCounter();
    bool kept = false;
    for (;;)
    {
        bool busy = false;
        kept = keepUnsaved(unsaved, keptWhy, lockWaitMs, &busy);
        if (kept || !busy)
            break;
        // Written without the lock, it would race the merge of the program that holds it, whose
        // replace would take this change away: it waits its turn instead, as long as the process
        // lives. Only a process that ends and cannot wait on writes it so.
        if ((giveUpAfterMs >= 0 && juce::Time::getMillisecondCounter() - since >= juce::uint32(giveUpAfterMs))
            || g_keptWriteLastResort.load(std::memory_order_acquire))
        {
            kept = keepUnsaved(unsaved, keptWhy, 0);
            break;
        }
    }
    if (kept)
        cLog::getInstance().log(3, "Settings not saved at close (%s): the change is kept in %s for the next start",
                                why.toRawUTF8(), getUnsavedFile().getFullPathName().toRawUTF8());
    else
        cLog::getInstance().log(3, "Settings not saved at close (%s), and the change could not be kept in %s (%s): it is lost",
                                why.toRawUTF8(), getUnsavedFile().getFullPathName().toRawUTF8(), keptWhy.toRawUTF8());
}

namespace
{
// The process's writer of changes kept at close while another program held the kept file's
// lock: one thread at a time works through what closing instances hand it. Never destroyed, so
// that no static destructor joins a thread (a forked child has none of them).
struct KeptWriter
{
    std::mutex mutex;
    std::condition_variable idle;
    std::vector<std::function<void()>> queue;
    bool running = false;
    std::thread thread;
};

KeptWriter& keptWriter()
{
    static auto* writer = new KeptWriter();
    return *writer;
}

// The process that started the writer: only there does its exit wait for it (a child a host
// makes by fork() inherits the handler, not the thread).
std::atomic<pid_t> g_writerOwner { 0 };

void finishKeptWritesAtExit()
{
    if (::getpid() == g_writerOwner.load(std::memory_order_acquire))
        cSettings::finishKeptWrites();
}
}

void cSettings::keepLater(const Wanted& unsaved, const juce::String& why)
{
    // The process ends: no thread starts any more, and its end waits for this as for the writer.
    if (processExit::isEnding())
    {
        keepAndLog(unsaved, why, kLockWaitMs, kKeptWriteBoundMs);
        return;
    }
    auto job = [unsaved, why] { keepAndLog(unsaved, why, kLockWaitMs, -1); };
    // A program of the settings alone (no processor's exit handler) waits for it too.
    if (g_writerOwner.exchange(::getpid(), std::memory_order_acq_rel) != ::getpid())
        std::atexit(finishKeptWritesAtExit);
    auto& writer = keptWriter();
    std::unique_lock<std::mutex> lock(writer.mutex);
    writer.queue.push_back(std::move(job));
    if (writer.running)
        return;
    // The last thread has left its loop: joining it is immediate.
    if (writer.thread.joinable())
        writer.thread.join();
    try
    {
        writer.running = true;
        writer.thread = std::thread([&writer] {
            juce::Thread::setCurrentThreadName("Settings kept");
            std::unique_lock<std::mutex> held(writer.mutex);
            while (!writer.queue.empty())
            {
                auto next = std::move(writer.queue.front());
                writer.queue.erase(writer.queue.begin());
                held.unlock();
                next();
                held.lock();
            }
            writer.running = false;
            writer.idle.notify_all();
        });
    }
    catch (const std::system_error&)
    {
        // No thread to be had: kept here, waiting as a close once did.
        writer.running = false;
        auto jobs = std::move(writer.queue);
        writer.queue.clear();
        lock.unlock();
        for (auto& each : jobs)
            each();
    }
}

bool cSettings::finishKeptWrites(int boundMs)
{
    auto& writer = keptWriter();
    const auto done = [&writer] { return !writer.running && writer.queue.empty(); };
    std::unique_lock<std::mutex> lock(writer.mutex);
    // Its turn first; past the first part of the bound, the last resort (the writer's wait for
    // the lock ends within kLockWaitMs).
    const int lastResortAfter = juce::jmax(0, boundMs - kLockWaitMs - 1000);
    if (!writer.idle.wait_for(lock, std::chrono::milliseconds(lastResortAfter), done))
    {
        g_keptWriteLastResort.store(true, std::memory_order_release);
        if (!writer.idle.wait_for(lock, std::chrono::milliseconds(juce::jmax(0, boundMs - lastResortAfter)), done))
        {
            cLog::getInstance().log(3, "Settings: a change kept at close still waits for another program's lock on %s as "
                                       "this program ends: it is lost",
                                    getUnsavedFile().getFullPathName().toRawUTF8());
            return false;
        }
    }
    if (writer.thread.joinable())
        writer.thread.join();
    return true;
}

namespace
{
const char* const kKeptNone = "none";

std::optional<int> switchValue(std::optional<bool> on)
{
    return on ? std::optional<int>(*on ? 1 : 0) : std::nullopt;
}

// The read of the kept file's path found something that is no settings file at all.
bool blocksTheKeptFile(const cUserFile::ReadResult& read)
{
    return read.status == cUserFile::ReadStatus::notRegular || read.status == cUserFile::ReadStatus::tooLarge
           || read.status == cUserFile::ReadStatus::failed || read.status == cUserFile::ReadStatus::danglingLink;
}
}

cSettings::Kept cSettings::readKept(bool moveBlockerAside)
{
    Kept kept;
    const auto file = getUnsavedFile();
    kept.read = cUserFile::read(file, cUserXml::kMaxFileSize);
    if (blocksTheKeptFile(kept.read))
    {
        // It holds no change of any program's: moved aside once, whole, as an odd lock file is,
        // so that closing programs can keep theirs again.
        juce::String why;
        const auto aside = moveBlockerAside ? cUserFile::moveAside(file, "aside", &why) : juce::File();
        if (aside == juce::File())
        {
            kept.blocked = true;
            kept.unreadable = true;
            kept.reason = kept.read.reason + (why.isNotEmpty() ? ", and " + why : juce::String());
            return kept;
        }
        cLog::getInstance().log(2, "Settings: %s could not hold kept changes (%s); moved aside to %s",
                                file.getFullPathName().toRawUTF8(), kept.read.reason.toRawUTF8(),
                                aside.getFullPathName().toRawUTF8());
        kept.read = cUserFile::read(file, cUserXml::kMaxFileSize);
        if (blocksTheKeptFile(kept.read))
        {
            kept.blocked = true;
            kept.unreadable = true;
            kept.reason = kept.read.reason;
            return kept;
        }
    }
    if (kept.read.status == cUserFile::ReadStatus::missing)
        return kept;
    std::unique_ptr<juce::XmlElement> root;
    const auto entries = readEntries(kept.read, &root);
    const auto entryOf = [&root](const char* name, std::optional<int> value) -> std::optional<KeptEntry> {
        if (!value)
            return std::nullopt;
        KeptEntry entry;
        entry.value = *value;
        const auto* element = root != nullptr && root->getTagName().equalsIgnoreCase("settings")
                                  ? cUserXml::findChild(*root, name) : nullptr;
        if (element != nullptr && element->hasAttribute("over"))
        {
            entry.baseKnown = true;
            const auto base = element->getStringAttribute("over");
            if (base != kKeptNone)
                entry.base = cUserXml::parseInt(base);
        }
        return entry;
    };
    kept.channel = entryOf("channel", entries.channel);
    kept.updateCheck = entryOf("updatecheck", switchValue(entries.updateCheck));
    kept.unreadable = !kept.channel && !kept.updateCheck;
    if (kept.unreadable)
        kept.reason = kept.read.ok() ? juce::String("no entry") : kept.read.reason;
    return kept;
}

bool cSettings::writeKept(const Kept& kept, juce::String& why)
{
    const auto file = getUnsavedFile();
    const auto unchanged = [&kept, &file] {
        const auto now = cUserFile::read(file, cUserXml::kMaxFileSize);
        return now.status == kept.read.status && now.data == kept.read.data;
    };
    if (!kept.channel && !kept.updateCheck)
    {
        if (kept.read.status == cUserFile::ReadStatus::missing)
            return true;
        if (!unchanged())
        {
            why = cUserFile::changedMeanwhile;
            return false;
        }
        why = "it cannot be removed";
        return file.deleteFile();
    }
    juce::XmlElement root("settings");
    root.setAttribute("version", "1.0");
    const auto add = [&root](const char* name, const std::optional<KeptEntry>& entry) {
        if (!entry)
            return;
        auto* element = root.createNewChildElement(name);
        element->setAttribute("value", entry->value);
        if (entry->baseKnown)
            element->setAttribute("over", entry->base ? juce::String(*entry->base) : juce::String(kKeptNone));
    };
    add("channel", kept.channel);
    add("updatecheck", kept.updateCheck);
    const auto text = cUserXml::toText(root);
    return cUserFile::replace(file, text.data(), text.size(), &why, 0644, unchanged);
}

cSettings::KeptState cSettings::stateOf(const KeptEntry& entry, std::optional<int> inFile)
{
    if (!entry.baseKnown || inFile == entry.base)
        return KeptState::fresh;
    return inFile == entry.value ? KeptState::done : KeptState::stale;
}

cSettings::Merged cSettings::mergeKept(const Wanted& wanted, const Kept& kept, const Entries& inFile, bool locked)
{
    Merged merged;
    merged.left = kept;
    const auto merge = [&](const std::optional<KeptEntry>& entry, std::optional<int> ownChange, const KeptBefore& before,
                           std::optional<int> file, bool channel, std::optional<int>& applied, bool& overOwn,
                           std::optional<KeptEntry>& left) {
        if (!entry)
            return;
        if (ownChange)
        {
            // Against this program's own change, the later choice stands: one kept since that
            // change's first save was made after it. Where this program changed the setting
            // again while the save waited, which came first is not known: the kept one stays
            // kept, to be set aside and told, not dropped.
            if (*ownChange != entry->value && before.known && before.entry != entry)
            {
                applied = entry->value;
                overOwn = true;
            }
            else if (*ownChange != entry->value && !before.known)
                return;
            left.reset();
            return;
        }
        left.reset();
        switch (stateOf(*entry, file))
        {
            case KeptState::fresh: applied = entry->value; break;
            case KeptState::done: break;
            case KeptState::stale:
                merged.setAside.add(keptName(channel, entry->value) + " (" + (file ? keptName(channel, *file) : juce::String("none"))
                                    + " now)");
                break;
        }
    };
    // A plug-in instance leaves the channel to the standalone program.
    if (!locked)
        merge(kept.channel, wanted.channel, wanted.channelKeptBefore, inFile.channel, true, merged.channel,
              merged.channelOverOwn, merged.left.channel);
    merge(kept.updateCheck, switchValue(wanted.updateCheck), wanted.updateCheckKeptBefore, switchValue(inFile.updateCheck),
          false, merged.updateCheck, merged.updateCheckOverOwn, merged.left.updateCheck);
    merged.left.unreadable = false;
    return merged;
}

bool cSettings::keepUnsaved(const Wanted& unsaved, juce::String& why, int lockWaitMs, bool* busy)
{
    // Closing programs merge their changes into the kept file one at a time; each entry records
    // what the settings file held then, so that a later change made elsewhere wins over it.
    const cUserFile::ScopedLock lock(getUnsavedLockFile(), lockWaitMs);
    if (busy != nullptr && !lock.isLocked() && !lock.isUnsupported() && lock.getReason().isEmpty())
    {
        *busy = true;
        why = kLockHeld;
        return false;
    }
    if (!lock.isLocked())
        cLog::getInstance().log(2, "Settings: the kept change is written without its lock (%s)",
                                lock.getReason().isNotEmpty() ? lock.getReason().toRawUTF8() : kLockHeld);
    const auto read = cUserFile::read(getFile(), cUserXml::kMaxFileSize);
    const auto inFile = readEntries(read);
    for (int attempt = 0; attempt < 16; ++attempt)
    {
        auto kept = readKept(true);
        if (kept.blocked)
        {
            why = kept.reason;
            return false;
        }
        if (kept.unreadable && cUserFile::keepCopy(getUnsavedFile(), "damaged", &why) == juce::File())
        {
            why = "the unreadable file there could not be kept as a copy (" + why + ")";
            return false;
        }
        const auto entry = [](int value, std::optional<int> base) {
            KeptEntry made;
            made.value = value;
            made.baseKnown = true;
            made.base = base;
            return made;
        };
        // A change another program kept since this one's first save was made later: it stays.
        const auto keep = [&entry](std::optional<KeptEntry>& there, int value, std::optional<int> base,
                                   const KeptBefore& before, bool channel) {
            if (there && there->value != value && before.known && before.entry != there)
            {
                cLog::getInstance().log(3, "Settings: a change another program kept after this one's stays kept (%s over %s)",
                                        keptName(channel, there->value).toRawUTF8(), keptName(channel, value).toRawUTF8());
                return;
            }
            there = entry(value, base);
        };
        if (unsaved.channel)
            keep(kept.channel, *unsaved.channel, inFile.channel, unsaved.channelKeptBefore, true);
        if (unsaved.updateCheck)
            keep(kept.updateCheck, *unsaved.updateCheck ? 1 : 0, switchValue(inFile.updateCheck),
                 unsaved.updateCheckKeptBefore, false);
        if (writeKept(kept, why))
            return true;
        if (why != cUserFile::changedMeanwhile)
            return false;
    }
    why = "other programs kept changing it";
    return false;
}

void cSettings::takeUnsaved()
{
    // Read only: the first save of any program merges it, under the locks.
    const auto kept = readKept();
    if (kept.read.status == cUserFile::ReadStatus::missing)
        return;
    if (kept.blocked)
    {
        // No change was ever kept in it: nothing is lost, and a closing program moves it aside.
        cLog::getInstance().log(2, "Settings: %s holds no kept change (%s); it is moved aside when a change is kept",
                                getUnsavedFile().getFullPathName().toRawUTF8(), kept.reason.toRawUTF8());
        return;
    }
    const auto inFile = readEntries(cUserFile::read(getFile(), cUserXml::kMaxFileSize));
    juce::StringArray taken, setAside;
    {
        const std::lock_guard<std::mutex> values(m_mutex);
        const auto take = [&](const std::optional<KeptEntry>& entry, std::optional<int> file, bool channel) {
            if (!entry)
                return;
            switch (stateOf(*entry, file))
            {
                case KeptState::fresh:
                    if (channel)
                        m_midiChannel = entry->value;
                    else
                        m_updateCheck = entry->value != 0;
                    taken.add(keptName(channel, entry->value));
                    break;
                case KeptState::done: break;
                case KeptState::stale:
                    setAside.add(keptName(channel, entry->value) + " (" + (file ? keptName(channel, *file) : juce::String("none"))
                                 + " now)");
                    break;
            }
        };
        // The channel is the standalone program's to take and tell.
        if (m_locked == 0)
            take(kept.channel, inFile.channel, true);
        take(kept.updateCheck, switchValue(inFile.updateCheck), false);
        m_keptInUse = kept.unreadable || !taken.isEmpty() || !setAside.isEmpty();
        m_keptChannelEdits = m_channelEdits;
        m_keptUpdateCheckEdits = m_updateCheckEdits;
    }
    juce::String report;
    if (kept.unreadable)
        report << "A settings change that could not be saved when the program last closed cannot be read ("
               << getUnsavedFile().getFullPathName() << ", " << kept.reason << "): it is lost, its file kept as "
               << getUnsavedFile().getFileName() << ".damaged.";
    if (!taken.isEmpty())
        report << (report.isNotEmpty() ? "\n" : "") << "Settings changed when the program last closed could not be saved then ("
               << taken.joinIntoString(", ") << "): they are used now and saved again.";
    if (!setAside.isEmpty())
        report << (report.isNotEmpty() ? "\n" : "") << "Settings changed when a program last closed could not be saved then, and the setting was changed since in another program, whose choice stays ("
               << setAside.joinIntoString(", ") << ").";
    if (report.isEmpty())
        return;
    m_loadReport << (m_loadReport.isNotEmpty() ? "\n" : "") << report;
    cLog::getInstance().log(3, "%s", report.replace("\n", " ").toRawUTF8());
}

void cSettings::finishSaves()
{
    {
        const std::lock_guard<std::mutex> lock(m_laterMutex);
        m_finishing = true;
        m_closing.store(true, std::memory_order_release);
        m_laterWake.notify_one();
    }
    if (m_saver.joinable() && m_saver.get_id() != std::this_thread::get_id())
        m_saver.join();
}

int cSettings::saveOver(const Wanted& wanted, const cUserFile::ReadResult& read, const Kept& kept, Merged& merged,
                        juce::String& why)
{
    // What the file holds now, so that entries this instance did not change (the channel of a
    // locked plug-in instance, what another program saved meanwhile, entries of other versions)
    // stay as they are.
    std::unique_ptr<juce::XmlElement> parsed;
    const auto fromFile = readEntries(read, &parsed);
    if (parsed != nullptr && !parsed->getTagName().equalsIgnoreCase("settings"))
        parsed.reset();
    const auto file = getFile();
    const auto unchanged = [&read, &file] {
        const auto now = cUserFile::read(file, cUserXml::kMaxFileSize);
        return now.status == read.status && now.data == read.data;
    };
    return writeOver(wanted, read.status, fromFile, parsed.get(), kept, merged, why, unchanged);
}

int cSettings::writeOver(const Wanted& wanted, cUserFile::ReadStatus status, const Entries& fromFile,
                         const juce::XmlElement* parsed, const Kept& kept, Merged& merged, juce::String& why,
                         const std::function<bool()>& unchanged)
{
    const auto file = getFile();
    const auto inFile = parsed != nullptr ? fromFile : Entries();
    const auto stored = readStored(status, fromFile);
    // The file as it is now, damaged or with an entry that cannot be read: kept before it is
    // replaced (one another program mended since load is not kept again).
    const bool keepDamaged = parsed == nullptr || (inFile.channelSeen && !inFile.channel)
                             || (inFile.updateCheckSeen && !inFile.updateCheck);
    merged = mergeKept(wanted, kept, fromFile, wanted.locked);
    std::optional<int> channel = merged.channel ? merged.channel : wanted.channel;
    // The file lost its channel since load (or never parsed): the last good one stands.
    if (!channel && !inFile.channel)
        channel = stored.channel.value_or(wanted.storedChannel);
    std::optional<int> updateCheck = merged.updateCheck ? merged.updateCheck : switchValue(wanted.updateCheck);
    if (!updateCheck && !inFile.updateCheck)
        // Unchanged here: as a load would read it now (off where the file's cannot be read).
        updateCheck = stored.updateCheck.value_or(wanted.currentUpdateCheck) ? 1 : 0;
    auto root = withEntries(parsed != nullptr ? *parsed : juce::XmlElement("settings"), channel, updateCheck);
    root->setTagName("settings");
    root->setAttribute("version", "1.0");

    // The file that could not be read is kept just before it is replaced, once it is known to still
    // hold what was read: a try that finds it changed keeps nothing, so a file another program
    // keeps rewriting leaves one copy, of the damage that was replaced.
    juce::String copyWhy;
    bool copyFailed = false;
    const auto keepThenReplace = [&] {
        if (!unchanged())
            return false;
        if (!keepDamaged || status == cUserFile::ReadStatus::missing)
            return true;
        const auto copy = keepDamagedFile(file, copyWhy);
        if (copy == juce::File() && cUserFile::read(file).status != cUserFile::ReadStatus::missing)
        {
            copyFailed = true;
            return false;
        }
        if (copy != juce::File())
            cLog::getInstance().log(2, "Unreadable settings kept as %s", copy.getFullPathName().toRawUTF8());
        return true;
    };
    const auto text = cUserXml::toText(*root);
    why = cUserXml::checkText(juce::String::fromUTF8(text.data(), static_cast<int>(text.size())));
    if (why.isNotEmpty())
        why = "the document would be " + why + ", beyond what is read back";
    if (why.isNotEmpty() || !cUserFile::replace(file, text.data(), text.size(), &why, 0644, keepThenReplace))
    {
        if (copyFailed)
            why = "no copy of the unreadable file could be kept (" + copyWhy + ")";
        if (why != cUserFile::changedMeanwhile)
            cLog::getInstance().log(3, "Settings not saved: %s (%s)", file.getFullPathName().toRawUTF8(), why.toRawUTF8());
        return -1;
    }
    merged.writtenChannel = channel ? channel : inFile.channel;
    merged.writtenUpdateCheck = updateCheck ? updateCheck : switchValue(inFile.updateCheck);
    // What was just written is what a later damage falls back on.
    if (!cUserXml::writeFile(*root, getLastGoodFile()))
        cLog::getInstance().log(2, "No last good copy of the settings kept");
    return 0;
}

namespace
{
bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool isNameChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'
           || c == ':' || c == '.';
}

// A start tag whose name ends at pos, read to its end as far as it is intact.
struct Tag
{
    std::optional<std::string_view> value; // its "value" attribute, when its quotes close in the tag
    size_t end = 0;                        // just past it, or where it broke off
    bool closed = false;                   // ends with "/>" or ">"; false: broken off or cut short
    bool empty = false;                    // "/>"
};

Tag readTag(std::string_view bytes, size_t pos)
{
    Tag tag;
    for (;;)
    {
        while (pos < bytes.size() && isBlank(bytes[pos]))
            ++pos;
        tag.end = pos;
        if (pos >= bytes.size())
            return tag;
        if (bytes[pos] == '>' || bytes.compare(pos, 2, "/>") == 0)
        {
            tag.empty = bytes[pos] == '/';
            tag.end = pos + (tag.empty ? 2 : 1);
            tag.closed = true;
            return tag;
        }
        const auto nameStart = pos;
        while (pos < bytes.size() && isNameChar(bytes[pos]))
            ++pos;
        const auto name = bytes.substr(nameStart, pos - nameStart);
        while (pos < bytes.size() && isBlank(bytes[pos]))
            ++pos;
        if (name.empty() || pos >= bytes.size() || bytes[pos] != '=')
            return tag;
        ++pos;
        while (pos < bytes.size() && isBlank(bytes[pos]))
            ++pos;
        if (pos >= bytes.size() || (bytes[pos] != '"' && bytes[pos] != '\''))
            return tag;
        const char quote = bytes[pos++];
        const char ends[] = { quote, '<', '>', 0 };
        const auto end = bytes.find_first_of(ends, pos);
        if (end == std::string_view::npos || bytes[end] != quote)
            return tag;
        if (name == "value" && !tag.value)
            tag.value = bytes.substr(pos, end - pos);
        pos = end + 1;
    }
}

std::optional<bool> readSwitch(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return std::nullopt;
    const char c = text[first];
    if (c == '1' || c == 't' || c == 'T' || c == 'y' || c == 'Y')
        return true;
    if (c == '0' || c == 'f' || c == 'F' || c == 'n' || c == 'N')
        return false;
    return std::nullopt;
}
}

cSettings::Entries cSettings::scan(std::string_view bytes)
{
    Entries entries;
    // Where the name of each element open around the current place starts, the root first. An
    // entry is a child of the root; where damage hides the nesting (a tag broken off, an end tag
    // that is not the innermost element's, markup after the root), no later element can be
    // placed, and an entry there is seen but cannot be read. From there on the nesting no longer
    // matters and is not kept: what a scan holds stays a fraction of the text, whatever the text.
    std::vector<uint32_t> open;
    const auto closesInnermost = [&bytes, &open](std::string_view name) {
        if (open.empty())
            return false;
        const size_t start = open.back();
        return bytes.compare(start, name.size(), name) == 0
               && (start + name.size() >= bytes.size() || !isNameChar(bytes[start + name.size()]));
    };
    bool rootSeen = false;
    bool placeable = true;
    size_t pos = 0;
    while ((pos = bytes.find('<', pos)) != std::string_view::npos)
    {
        // Past damage only an entry not yet seen can change what is found: once both are, the
        // rest of the text is not looked at.
        if (!placeable && rootSeen && (entries.channel || entries.channelSeen)
            && (entries.updateCheck || entries.updateCheckSeen))
            break;
        // Comments, CDATA sections and declarations hold no entry; an unterminated one ends the
        // text.
        const auto skipPast = [&bytes, &pos](const char* end) {
            const auto found = bytes.find(end, pos);
            pos = found == std::string_view::npos ? bytes.size() : found + std::strlen(end);
        };
        if (bytes.compare(pos, 4, "<!--") == 0)
        {
            pos += 4;
            skipPast("-->");
            continue;
        }
        if (bytes.compare(pos, 9, "<![CDATA[") == 0)
        {
            pos += 9;
            skipPast("]]>");
            continue;
        }
        if (bytes.compare(pos, 2, "<?") == 0)
        {
            skipPast("?>");
            continue;
        }
        if (bytes.compare(pos, 2, "<!") == 0)
        {
            // A document type's internal subset holds markup of its own. Only up to the
            // declaration's end is looked at.
            const auto subset = bytes.find_first_of("[>", pos);
            if (subset != std::string_view::npos && bytes[subset] == '[')
            {
                pos = subset;
                skipPast("]");
            }
            skipPast(">");
            continue;
        }
        const bool endTag = bytes.compare(pos, 2, "</") == 0;
        pos += endTag ? 2 : 1;
        const auto nameStart = pos;
        while (pos < bytes.size() && isNameChar(bytes[pos]))
            ++pos;
        const auto name = bytes.substr(nameStart, pos - nameStart);
        if (name.empty())
        {
            // A '<' that starts no markup: the text is not XML from here on.
            placeable = false;
            continue;
        }
        if (endTag)
        {
            const auto close = bytes.find_first_of("<>", pos);
            if (placeable)
            {
                // Only the innermost element may end here; once the root ends, nothing after
                // it is an entry.
                if (close == std::string_view::npos || bytes[close] != '>' || !closesInnermost(name))
                    placeable = false;
                else
                    open.pop_back();
                if (open.empty())
                    placeable = false;
            }
            pos = close == std::string_view::npos ? bytes.size() : close + (bytes[close] == '>' ? 1 : 0);
            continue;
        }
        if (pos < bytes.size() && !isBlank(bytes[pos]) && bytes[pos] != '/' && bytes[pos] != '>')
        {
            placeable = false;
            continue;
        }
        const auto tag = readTag(bytes, pos);
        pos = tag.end;
        if (!rootSeen)
        {
            rootSeen = true;
            entries.rootFound = juce::String::fromUTF8(name.data(), static_cast<int>(name.size())).equalsIgnoreCase("settings");
        }
        else
        {
            const bool entry = placeable && open.size() == 1;
            if (name == "channel" && !entries.channel && (entry || (!placeable && !entries.channelSeen)))
            {
                entries.channelSeen = true;
                // A value that is not strict UTF-8 must never become a string: it stays unread.
                if (entry && tag.value && cUtf8::isStrict(tag.value->data(), tag.value->size()))
                {
                    const int channel
                        = cUserXml::parseInt(juce::String::fromUTF8(tag.value->data(), static_cast<int>(tag.value->size())));
                    if (channel >= 1 && channel <= kAnyChannel)
                        entries.channel = channel;
                }
            }
            else if (name == "updatecheck" && !entries.updateCheck && (entry || (!placeable && !entries.updateCheckSeen)))
            {
                entries.updateCheckSeen = true;
                if (entry && tag.value)
                    entries.updateCheck = readSwitch(*tag.value);
            }
        }
        if (!tag.closed)
            placeable = false;
        else if (!tag.empty && placeable)
            open.push_back(static_cast<uint32_t>(nameStart));
    }
    if (!entries.rootFound)
        return {};
    return entries;
}

cSettings::Entries cSettings::readLastGood(bool* found)
{
    const auto read = cUserFile::read(getLastGoodFile(), cUserXml::kMaxFileSize);
    if (found != nullptr)
        *found = read.status != cUserFile::ReadStatus::missing;
    if (!read.ok())
        return {};
    return scan(std::string_view(static_cast<const char*>(read.data.getData()), read.data.getSize()));
}

cSettings::Entries cSettings::readEntries(const cUserFile::ReadResult& read, std::unique_ptr<juce::XmlElement>* parsed)
{
    const auto* bytes = static_cast<const char*>(read.data.getData());
    const auto size = read.data.getSize();
    std::unique_ptr<juce::XmlElement> root;
    // What a damaged file's scan reads: its bytes up to the text's end, or a UTF-16 text as UTF-8.
    // The decoded text goes before the scan, so a large file is held once beside its bytes.
    size_t scanned = size;
    std::string converted;
    if (read.ok())
    {
        juce::String text;
        if (cUserXml::decodeText(bytes, size, text))
        {
            root = cUserXml::parseText(text, getFile().getFullPathName());
            const bool whole = root != nullptr && root->getTagName().equalsIgnoreCase("settings");
            const bool utf16 = size >= 2
                               && (juce::CharPointer_UTF16::isByteOrderMarkBigEndian(bytes)
                                   || juce::CharPointer_UTF16::isByteOrderMarkLittleEndian(bytes));
            if (!whole && text.isNotEmpty())
            {
                if (utf16)
                    converted = text.toStdString();
                else if (const auto* nul = static_cast<const char*>(std::memchr(bytes, 0, size)))
                    scanned = static_cast<size_t>(nul - bytes);
            }
        }
    }
    Entries entries;
    if (root != nullptr && root->getTagName().equalsIgnoreCase("settings"))
        entries = entriesOf(*root);
    else if (read.ok())
        // Of a damaged file, what it still holds (a text that is not UTF-8 is scanned as bytes:
        // the entries are ASCII).
        entries = converted.empty() ? scan(std::string_view(bytes, scanned)) : scan(converted);
    if (parsed != nullptr)
        *parsed = std::move(root);
    return entries;
}

cSettings::Stored cSettings::readStored(cUserFile::ReadStatus status, const Entries& fromFile)
{
    Stored stored;
    bool lastGoodFound = false;
    const auto lastGood = readLastGood(&lastGoodFound);
    if (status == cUserFile::ReadStatus::missing)
    {
        stored.channel = lastGood.channel;
        if (lastGoodFound)
            stored.updateCheck = lastGood.updateCheck.value_or(false);
        return stored;
    }
    stored.channel = fromFile.channel ? fromFile.channel : lastGood.channel;
    stored.updateCheck = fromFile.updateCheck.value_or(false);
    return stored;
}

cSettings::Entries cSettings::entriesOf(const juce::XmlElement& root)
{
    Entries entries;
    entries.rootFound = true;
    if (auto* channel = cUserXml::findChild(root, "channel"))
    {
        entries.channelSeen = true;
        if (channel->hasAttribute("value"))
            if (const int value = cUserXml::parseInt(channel->getStringAttribute("value")); value >= 1 && value <= kAnyChannel)
                entries.channel = value;
    }
    if (auto* update = cUserXml::findChild(root, "updatecheck"))
    {
        entries.updateCheckSeen = true;
        if (update->hasAttribute("value"))
            entries.updateCheck = readSwitch(update->getStringAttribute("value").toStdString());
    }
    return entries;
}

void cSettings::take(const Entries& entries)
{
    if (entries.updateCheck)
        m_updateCheck = *entries.updateCheck;
    if (entries.channel)
    {
        m_storedChannel = *entries.channel;
        if (m_locked == 0)
            m_midiChannel = *entries.channel;
    }
}

juce::String cSettings::takeLoadReport()
{
    auto report = m_loadReport;
    m_loadReport = {};
    return report;
}

int cSettings::load()
{
    const int result = loadFile();
    takeUnsaved();
    return result;
}

int cSettings::loadFile()
{
    m_updateCheck = true;
    m_midiChannel = kAnyChannel;
    m_storedChannel = kAnyChannel;
    m_damaged = false;
    m_loadReport = {};
    m_keptInUse = false;

    removeLeftovers();
    const auto file = getFile();
    // The file read is the one that stands when it is the same before and after the read.
    const auto before = cUserFile::identify(file);
    auto read = cUserFile::read(file, cUserXml::kMaxFileSize);
    const auto readAs = cUserFile::identify(file) == before ? before : cUserFile::Identity();
    if (read.status == cUserFile::ReadStatus::missing)
        return loadLastGood();

    std::unique_ptr<juce::XmlElement> root;
    const auto fromFile = readEntries(read, &root);
    // Its entries are taken: the bytes of a large damaged file are not held on.
    read.data.reset();
    const bool intact = root != nullptr && root->getTagName().equalsIgnoreCase("settings");
    const bool channelRead = fromFile.channel.has_value();
    const bool updateRead = fromFile.updateCheck.has_value();
    // An entry there that cannot be read is kept as it was before a save replaces it.
    m_damaged = !intact || (fromFile.channelSeen && !channelRead) || (fromFile.updateCheckSeen && !updateRead);
    Entries lastGood;
    if (!channelRead)
    {
        lastGood = readLastGood();
        lastGood.updateCheck.reset();
        take(lastGood);
    }
    take(fromFile);
    // A file is there, so the musician chose; a choice that cannot be read keeps the check off.
    if (!updateRead)
        m_updateCheck = false;
    // The first program to read the damage sets it aside now, not on a save that reads it all
    // again: every program and instance after it reads the mended file.
    // One too large to read is set aside as well, unread.
    if (m_damaged && (read.ok() || read.status == cUserFile::ReadStatus::tooLarge)
        && mendAtLoad(readAs, read.status, fromFile, intact ? root.get() : nullptr))
        m_damaged = false;
    // The channel is not a plug-in instance's to use: nothing to tell there.
    const bool channelTold = !channelRead && m_locked == 0;
    if (intact && updateRead && !channelTold)
    {
        if (!channelRead)
            cLog::getInstance().log(2, "Settings: no readable MIDI channel in %s; it is not used in a plug-in",
                                    file.getFullPathName().toRawUTF8());
        return 0;
    }

    const auto entryState = [](bool seen, bool readable) {
        return juce::String(readable ? "read" : seen ? "cannot be read" : "is missing");
    };
    juce::String report;
    report << "The settings file " << file.getFullPathName();
    if (intact)
    {
        juce::StringArray entries;
        if (!updateRead)
            entries.add("its update check " + entryState(fromFile.updateCheckSeen, false));
        if (channelTold)
            entries.add("its MIDI channel " + entryState(fromFile.channelSeen, false));
        report << " is incomplete (" << entries.joinIntoString(", ") << ")";
    }
    else
        report << " is damaged ("
               << (!read.ok() ? read.reason
                   : root != nullptr ? "its root element is <" + cUtf8::shortened(root->getTagName(), 40) + ">"
                                     : juce::String("it is not well-formed XML"))
               << ")";
    const auto origin = [](bool inFile, bool inCopy) {
        return juce::String(inFile ? "from the file" : inCopy ? "from the last good copy" : "not readable");
    };
    report << ".\nKept: MIDI channel " << getMidiChannelName(m_midiChannel) << " ("
           << (m_locked != 0 ? juce::String("fixed in a plug-in") : origin(channelRead, lastGood.channel.has_value()))
           << "), update check " << (m_updateCheck ? "on" : "off") << " (" << origin(updateRead, false) << ").";
    if (!updateRead)
        report << "\nThe update check stays off until you switch it on.";
    m_loadReport = report;
    cLog::getInstance().log(3, "%s", report.replace("\n", " ").toRawUTF8());
    if (intact)
        return 0;
    return root != nullptr ? 254 : 255;
}

bool cSettings::mendAtLoad(const cUserFile::Identity& readAs, cUserFile::ReadStatus status, const Entries& fromFile,
                           const juce::XmlElement* parsed)
{
    const auto file = getFile();
    const cUserFile::ScopedLock lock(getLockFile(), kRepairWaitMs);
    if (lock.getSetAside() != juce::File())
        cLog::getInstance().log(2, "Settings lock file could not be used (%s); moved aside to %s",
                                lock.getSetAsideReason().toRawUTF8(), lock.getSetAside().getFullPathName().toRawUTF8());
    if (!lock.isLocked() && !lock.isUnsupported())
        return false;
    // A file another program mended or saved since it was read is not this one's to replace.
    const auto unchanged = [&file, &readAs] { return readAs.isValid() && cUserFile::identify(file) == readAs; };
    if (!unchanged())
        return false;
    // Nothing changed here: the file takes what load took, as a save of no change writes it.
    Wanted asRead;
    asRead.locked = m_locked != 0;
    asRead.currentUpdateCheck = m_updateCheck;
    asRead.storedChannel = m_storedChannel;
    Merged merged;
    juce::String why;
    if (writeOver(asRead, status, fromFile, parsed, Kept(), merged, why, unchanged) != 0)
        return false;
    cLog::getInstance().log(2, "Settings: the damaged file %s is replaced by what was read of it",
                            file.getFullPathName().toRawUTF8());
    return true;
}

void cSettings::removeLeftovers()
{
    const auto folder = getFile().getParentDirectory();
    if (!folder.isDirectory())
        return;
    // Only while no other program saves, and never waiting; a temporary file still being written
    // (the standalone keeps its state in this folder too) is left to its writer.
    const cUserFile::ScopedLock lock(getLockFile(), 0);
    if (!lock.isLocked())
        return;
    for (const auto& child : folder.findChildFiles(juce::File::findFiles, false, ".q7r-*"))
        if (!child.isSymbolicLink() && cUserFile::isTemporaryName(child.getFileName()) && cUserFile::removeAbandoned(child))
            cLog::getInstance().log(2, "Removed the temporary file of an interrupted settings save: %s",
                                    child.getFullPathName().toRawUTF8());
}

int cSettings::loadLastGood()
{
    const auto file = getFile();
    bool found = false;
    const auto lastGood = readLastGood(&found);
    if (!found)
    {
        // No settings file until the first save: that is normal, not an error.
        cLog::getInstance().log(1, "Settings not read, defaults kept: %s", file.getFullPathName().toRawUTF8());
        return 255;
    }
    // The file went since a save: the copy of that save holds what the musician chose, and an
    // update check it does not hold readably stays off.
    take(lastGood);
    m_updateCheck = lastGood.updateCheck.value_or(false);
    const auto origin = [](bool read) { return juce::String(read ? "from the last good copy" : "not readable"); };
    juce::String report;
    report << "The settings file " << file.getFullPathName() << " is missing.\nKept: MIDI channel "
           << getMidiChannelName(m_midiChannel) << " ("
           << (m_locked != 0 ? juce::String("fixed in a plug-in") : origin(lastGood.channel.has_value()))
           << "), update check " << (m_updateCheck ? "on" : "off") << " (" << origin(lastGood.updateCheck.has_value())
           << "), as " << getLastGoodFile().getFullPathName() << " holds them.";
    if (!m_updateCheck)
        report << "\nThe update check stays off until you switch it on.";
    m_loadReport = report;
    cLog::getInstance().log(3, "%s", report.replace("\n", " ").toRawUTF8());
    return 255;
}
