#include "plugin/userdata/PresetDatabase.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/runtime/cLog.h"
#include "plugin/Parameters.h"
#include "plugin/cUtf8.h"
#include "plugin/userdata/PresetLibraryHelpers.h"
#include "plugin/userdata/cUserXml.h"

using namespace presetLibrary;

namespace
{
namespace Id = Parameters::PresetId;
using Json = nlohmann::json;
}

void PresetDatabase::stagePending(const char* operation, const PresetEntry& record, const juce::XmlElement* element,
                                  juce::int64 asked)
{
    auto root = Json::object();
    root["operation"] = operation;
    root["record"] = userRecord(record);
    // When it was asked for: pending changes are made in that order, and one older than what
    // the preset has become since is not made.
    root["time"] = asked;
    std::string preset;
    if (element != nullptr)
    {
        preset = cUserXml::toText(*element);
        root["preset"] = preset;
    }
    const auto body = dump(root, -1).toStdString();
    // Never over another program's pending change.
    auto file = getChildFile(userPresetFolder, PresetJournal::newPendingName());
    for (int attempt = 0; attempt < 16 && (file.exists() || file.isSymbolicLink()); ++attempt)
        file = getChildFile(userPresetFolder, PresetJournal::newPendingName());
    juce::String why;
    // Never more than its readers take.
    if (body.empty() || static_cast<juce::int64>(body.size()) > PresetLibraryReader::maxSize
        || static_cast<juce::int64>(preset.size()) > cUserXml::kMaxFileSize)
        why = "it is too large to keep";
    else if (const auto refusal = cUserXml::checkText(juce::String::fromUTF8(preset.data(), static_cast<int>(preset.size())));
             element != nullptr && refusal.isNotEmpty())
        why = "it would be " + refusal;
    const bool deleting = element == nullptr;
    if (why.isEmpty() && cUserFile::replace(file, body.data(), body.size(), &why, 0600))
    {
        cLog::getInstance().log(2, "Preset \"%s\" waits in %s for the next program that takes the library",
                                record.name.toRawUTF8(), path(file));
        return;
    }
    cLog::getInstance().log(3, "Preset \"%s\" not %s: the program closed while it waited its turn, and it could "
                               "not be kept for later (%s)",
                            record.name.toRawUTF8(), deleting ? "deleted" : "saved", why.toRawUTF8());
    // No window is left to tell it in: an empty file, which a full disk still takes, names the
    // preset so that the next start tells it.
    const auto name = shortenStem(record.name.replaceCharacters("/\\", "__").removeCharacters(juce::String::charToString(0)))
                          .substring(0, 100);
    const auto marker = getChildFile(userPresetFolder, juce::String(deleting ? lostDeletePrefix : lostSavePrefix)
                                                           + juce::String::toHexString(asked) + "-" + name + ".lost");
    if (marker != juce::File())
        marker.create();
}

void PresetDatabase::finishPendingStores()
{
    auto& log = cLog::getInstance();
    // Changes that could not even be left here when their program closed: told once.
    for (const auto& file : userPresetFolder.findChildFiles(juce::File::findFiles, false, ".q7r-lost-*.lost"))
    {
        const auto fileName = file.getFileName();
        const bool deleting = fileName.startsWith(lostDeletePrefix);
        if (file.isSymbolicLink() || (!deleting && !fileName.startsWith(lostSavePrefix)))
            continue;
        const auto name = fileName.fromFirstOccurrenceOf(deleting ? lostDeletePrefix : lostSavePrefix, false, false)
                              .fromFirstOccurrenceOf("-", false, false)
                              .dropLastCharacters(5);
        journalReport << "The preset \"" << cUtf8::shortened(name, 80) << "\" was not "
                      << (deleting ? "deleted" : "saved")
                      << ": its program closed while it waited for the library, and the change could not be kept "
                         "in the folder (a full disk, a folder that cannot be written). "
                      << (deleting ? "Delete it again." : "Save it again.") << "\n";
        file.deleteFile();
    }
    struct Pending
    {
        juce::File file;
        juce::var root;
        std::unique_ptr<juce::XmlElement> tree;
        juce::int64 time = 0;
        // When the preset file it changes was last written, as the pending changes were taken up
        // (ms since 1970; 0 when there is none).
        juce::int64 presetChanged = 0;
    };
    std::vector<Pending> pendings;
    for (const auto& file : userPresetFolder.findChildFiles(juce::File::findFiles, false, ".q7r-pending-*"))
    {
        if (file.isSymbolicLink() || !PresetJournal::isPendingName(file.getFileName()))
            continue;
        const auto content = cUserFile::read(file, PresetLibraryReader::maxSize);
        Pending pending;
        pending.file = file;
        juce::String why = content.reason;
        bool readable = false;
        if (content.ok()
            && PresetLibraryReader::parseJson(std::string(static_cast<const char*>(content.data.getData()),
                                                          content.data.getSize()),
                                              pending.root, why))
        {
            const auto operation = pending.root.getProperty("operation", {}).toString();
            if (operation == "delete")
                readable = true;
            else if (operation == "add" || operation == "overwrite")
            {
                const auto text = pending.root.getProperty("preset", {}).toString().toStdString();
                pending.tree = cUserXml::parseBytes(text.data(), text.size(), file.getFullPathName());
                readable = pending.tree != nullptr && cUserXml::isNamed(*pending.tree, Parameters::treeId);
            }
        }
        if (!readable || pending.root.getProperty("record", {}).getDynamicObject() == nullptr)
        {
            const auto aside = moveAside(file, "refused");
            journalReport << "A preset change left to be made later in " << file.getFullPathName()
                          << " could not be read; it is kept as " << aside.getFullPathName() << ".\n";
            continue;
        }
        // Those of earlier versions carry no time: they come first; so does a damaged file's
        // number beyond what a 64-bit time holds (cast, it would be undefined).
        const auto time = pending.root.getProperty("time", {});
        pending.time = 0;
        if (time.isInt() || time.isInt64())
            pending.time = static_cast<juce::int64>(time);
        else if (const double value = time; time.isDouble() && std::abs(value) < 9.0e18)
            pending.time = static_cast<juce::int64>(value);
        const auto target = getChildFile(userPresetFolder, pending.root["record"].getProperty(Id::filename, {}).toString());
        // To the millisecond: the framework's file times are whole seconds.
        struct stat info {};
        if (target != juce::File() && ::stat(path(target), &info) == 0 && S_ISREG(info.st_mode))
            pending.presetChanged = static_cast<juce::int64>(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
        pendings.push_back(std::move(pending));
    }
    // In the order they were asked for, so that the last save of a preset is the one it keeps.
    std::stable_sort(pendings.begin(), pendings.end(), [](const Pending& a, const Pending& b) {
        return a.time != b.time ? a.time < b.time : a.file.getFileName() < b.file.getFileName();
    });

    for (auto& pending : pendings)
    {
        const auto& file = pending.file;
        const auto& root = pending.root;
        PresetEntry record;
        record.fromJson(root.getProperty("record", {}));
        record.type = PresetEntry::user;
        const auto operation = root.getProperty("operation", {}).toString();
        const bool overwrite = operation == "overwrite";
        const bool deleting = operation == "delete";
        const auto list = readCurrentEntries();
        // A preset saved anew after this change was asked for keeps what it has become.
        if ((overwrite || deleting) && list.contains(record) && pending.time > 0
            && pending.presetChanged > pending.time)
        {
            const auto aside = moveAside(file, "older");
            journalReport << "The preset \"" << cUtf8::shortened(record.name, 80) << "\" was " << (deleting ? "to be deleted" : "saved")
                          << " as a program closed while it waited for the library, but it was saved again since: "
                          << "that is kept, and the older change is set aside as " << aside.getFullPathName() << ".\n";
            continue;
        }
        const juce::ScopedValueSetter<juce::String> underWay(pendingUnderWay, file.getFileName());
        if (deleting)
        {
            if (!list.contains(record))
            {
                file.deleteFile();
                log.log(2, "Preset \"%s\" to be deleted from %s is gone already", record.name.toRawUTF8(), path(file));
                continue;
            }
            if (deleteLocked(record) != 0)
            {
                log.log(3, "Preset \"%s\" waiting in %s not deleted yet: %s", record.name.toRawUTF8(), path(file),
                        getLastError().toRawUTF8());
                continue;
            }
            file.deleteFile();
            journalReport << "The preset \"" << cUtf8::shortened(record.name, 80)
                          << "\", deleted as a program closed while it waited for the library, is deleted now.\n";
            log.log(2, "Preset \"%s\" deleted from %s", record.name.toRawUTF8(), path(file));
            continue;
        }
        // Stored as the musician asked where it still can be: over its preset, else as a new one
        // under a name no other preset has.
        const bool over = overwrite && list.contains(record);
        const auto asked = record.name;
        if (!over)
            for (int n = 2; findUserNameIn(list, record.name) >= 0; ++n)
                record.name = asked + " (" + juce::String(n) + ")";
        const auto current = getCurrentPreset();
        juce::String errors;
        bool failed = true;
        {
            const juce::ScopedValueSetter<juce::String*> sink(errorSink(), &errors);
            juce::String stem;
            failed = over ? overwriteLocked(record, *pending.tree)
                          : !prepareAdd(record, stem) || addLocked(record, *pending.tree, stem);
        }
        setCurrentPreset(current);
        if (failed)
        {
            log.log(3, "Preset \"%s\" waiting in %s not saved yet: %s", record.name.toRawUTF8(), path(file),
                    errors.toRawUTF8());
            continue;
        }
        if (over && pending.time > 0)
        {
            // Its file carries when it was saved, not when it was stored: a change still waiting
            // elsewhere that was asked between the two is not taken for an older one.
            setWrittenAt(record, pending.time);
            auto& storedAt = pendingStoredAt[record.filename];
            storedAt = juce::jmax(storedAt, pending.time);
        }
        file.deleteFile();
        journalReport << "The preset \"" << cUtf8::shortened(record.name, 80)
                      << "\", saved as a program closed while it waited for the library, is stored now.\n";
        log.log(2, "Preset \"%s\" saved from %s", record.name.toRawUTF8(), path(file));
    }
}

juce::int64 PresetDatabase::writtenAt(const PresetEntry& record) const
{
    // To the millisecond: the framework's file times are whole seconds.
    struct stat info {};
    const auto file = getPresetLocation(record);
    if (file == juce::File() || ::stat(path(file), &info) != 0 || !S_ISREG(info.st_mode))
        return 0;
    return static_cast<juce::int64>(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
}

void PresetDatabase::setWrittenAt(const PresetEntry& record, juce::int64 time) const
{
    const timespec times[2] = { { 0, UTIME_OMIT },
                                { static_cast<time_t>(time / 1000), static_cast<long>(time % 1000) * 1000000 } };
    ::utimensat(AT_FDCWD, path(getPresetLocation(record)), times, 0);
}

bool PresetDatabase::savedSinceAsked(const PresetEntry& record, juce::int64 writtenBefore) const
{
    // One made at once took the lock as it was asked for: nothing came between.
    if (!changeWaited || changeAsked <= 0)
        return false;
    const auto stored = pendingStoredAt.find(record.filename);
    return writtenBefore > changeAsked || (stored != pendingStoredAt.end() && stored->second > changeAsked);
}

juce::String PresetDatabase::savedSinceMessage(const PresetEntry& record) const
{
    return "The preset \"" + cUtf8::shortened(record.name, 80)
           + "\" was saved again in another program after this change was asked for; that is kept. Make the change "
             "again to replace it.";
}
