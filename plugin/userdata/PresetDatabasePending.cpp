#include "plugin/userdata/PresetDatabase.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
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

// A whole number of a pending file, or 0: a damaged file's number beyond what 64 bits hold
// (cast, it would be undefined) counts as none.
juce::int64 wholeNumber(const juce::var& value)
{
    if (value.isInt() || value.isInt64())
        return static_cast<juce::int64>(value);
    if (const double number = value; value.isDouble() && std::abs(number) < 9.0e18)
        return static_cast<juce::int64>(number);
    return 0;
}

// When a regular file's content was last written, to the millisecond (the framework's file
// times are whole seconds); 0 when there is none.
juce::int64 writtenAt(const juce::File& file)
{
    struct stat info {};
    if (file == juce::File() || ::stat(path(file), &info) != 0 || !S_ISREG(info.st_mode))
        return 0;
    return static_cast<juce::int64>(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
}
}

void PresetDatabase::stagePending(const Request& request)
{
    const auto* element = request.element.get();
    const char* operation = request.kind == Request::Kind::add         ? "add"
                            : request.kind == Request::Kind::overwrite ? "overwrite"
                                                                       : "delete";
    const auto& record = request.record;
    auto root = Json::object();
    root["operation"] = operation;
    root["record"] = userRecord(record);
    // Its place in the library's order: pending changes are made in that order, and one older
    // than what the preset has become since is not made. Earlier versions order by the time.
    root["number"] = request.number;
    root["time"] = request.asked;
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
    // preset so that the next program that takes the library tells it.
    const auto name = shortenStem(record.name.replaceCharacters("/\\", "__").removeCharacters(juce::String::charToString(0)))
                          .substring(0, 100);
    const auto marker = getChildFile(userPresetFolder, juce::String(deleting ? lostDeletePrefix : lostSavePrefix)
                                                           + juce::String::toHexString(request.asked) + "-" + name + ".lost");
    // Its own name replaced, never a file a link there leads to; a folder there is set aside.
    juce::String markerWhy;
    if (marker != juce::File() && !cUserFile::replaceOwn(marker, "", 0, &markerWhy, 0600))
        cLog::getInstance().log(3, "Cannot leave %s to tell the next program (%s)", path(marker), markerWhy.toRawUTF8());
}

void PresetDatabase::finishPendingStores(juce::int64 upTo)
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
        // Two programs noticing it together: the one that removes it tells it. One that cannot be
        // removed is told by every program that notices it.
        if (!file.deleteFile() && !file.exists())
            continue;
        reportChange("The preset \"" + cUtf8::shortened(name, 80) + "\" was not " + (deleting ? "deleted" : "saved")
                         + ": its program closed while it waited for the library, and the change could not be kept "
                           "in the folder (a full disk, a folder that cannot be written). "
                         + (deleting ? "Delete it again." : "Save it again."),
                     false);
    }
    struct Pending
    {
        juce::File file;
        juce::var root;
        std::unique_ptr<juce::XmlElement> tree;
        // Its place in the library's order (0 from earlier versions), and when it was asked.
        juce::int64 number = 0;
        juce::int64 time = 0;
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
            if (aside != juce::File())
                reportChange("A preset change left to be made later in " + file.getFullPathName()
                                 + " could not be read; it is kept as " + aside.getFullPathName() + ".",
                             false);
            continue;
        }
        pending.number = juce::jmax<juce::int64>(0, wholeNumber(pending.root.getProperty("number", {})));
        pending.time = wholeNumber(pending.root.getProperty("time", {}));
        if (pending.number <= upTo)
            pendings.push_back(std::move(pending));
    }
    // In the order they were asked for, so that the last save of a preset is the one it keeps;
    // those of earlier versions, which carry only a time, come first.
    std::stable_sort(pendings.begin(), pendings.end(), [](const Pending& a, const Pending& b) {
        if (a.number != b.number)
            return a.number < b.number;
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
        // A preset changed by a change asked after this one keeps what it has become; so does one
        // whose file was written after a change of an earlier version was asked.
        const bool older = pending.number > 0
                               ? order.lastChange(record.filename) > pending.number
                               : list.contains(record) && pending.time > 0
                                     && writtenAt(getChildFile(userPresetFolder, record.filename)) > pending.time;
        if (older && (overwrite || (deleting && list.contains(record))))
        {
            const auto aside = moveAside(file, "older");
            reportChange("The preset \"" + cUtf8::shortened(record.name, 80) + "\" was "
                             + (deleting ? "to be deleted" : "saved")
                             + " as a program closed while it waited for the library, but it was changed again since: "
                             + "that is kept, and the older change is set aside as " + aside.getFullPathName() + ".",
                         false);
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
            int result = 1;
            {
                // Told once by pendingNotMade, not at every start the disk is still full.
                juce::String errors;
                const juce::ScopedValueSetter<juce::String*> sink(errorSink(), &errors);
                result = deleteLocked(record);
            }
            if (result != 0)
            {
                pendingNotMade(file, record, true, getLastError());
                continue;
            }
            order.changed(record.filename, pending.number);
            file.deleteFile();
            reportChange("The preset \"" + cUtf8::shortened(record.name, 80)
                             + "\", deleted as a program closed while it waited for the library, is deleted now.",
                         true);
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
            pendingNotMade(file, record, false, errors.trimEnd());
            continue;
        }
        order.changed(record.filename, pending.number);
        file.deleteFile();
        reportChange("The preset \"" + cUtf8::shortened(record.name, 80)
                         + "\", saved as a program closed while it waited for the library, is stored now.",
                     true);
        log.log(2, "Preset \"%s\" saved from %s", record.name.toRawUTF8(), path(file));
    }
}

void PresetDatabase::pendingNotMade(const juce::File& file, const PresetEntry& record, bool deleting,
                                    const juce::String& why)
{
    cLog::getInstance().log(3, "Preset \"%s\" waiting in %s not %s yet: %s", record.name.toRawUTF8(), path(file),
                            deleting ? "deleted" : "saved", why.toRawUTF8());
    // Tried again at every change until it is made; told until the musician answers its alert,
    // as its file says (markPendingTold), and once a run.
    if (PresetJournal::isToldPendingName(file.getFileName()))
        return;
    {
        const juce::ScopedLock sl(entriesLock);
        if (pendingReported.contains(file))
            return;
        pendingReported.add(file);
        pendingToTell.add(file);
    }
    reportChange("The preset \"" + cUtf8::shortened(record.name, 80) + "\", " + (deleting ? "deleted" : "saved")
                     + " as a program closed while it waited for the library, is not " + (deleting ? "deleted" : "stored")
                     + " yet (" + cUtf8::shortened(why, 300) + "). It is tried again at every change of the library.",
                 false);
}

void PresetDatabase::markPendingTold(const juce::Array<juce::File>& pendings)
{
    if (pendings.isEmpty())
        return;
    // Renamed with the library's lock, so that no change under way makes it meanwhile and then
    // misses its file; one that could not be had leaves it to be told again.
    std::unique_ptr<cUserFile::ScopedLock> lock;
    juce::String why;
    if (!lockNow(lock, why))
        return;
    for (const auto& file : pendings)
    {
        const auto told = file.getSiblingFile(PresetJournal::toldPendingName(file.getFileName()));
        // A folder at the told name would keep it from ever being noted: set aside once. (A link
        // or any other file there the rename replaces itself.)
        if (told.isDirectory() && !told.isSymbolicLink())
        {
            juce::String asideWhy;
            const auto aside = cUserFile::moveAside(told, "aside", &asideWhy);
            if (aside != juce::File())
                cLog::getInstance().log(2, "A folder at %s is moved aside to %s", path(told), path(aside));
        }
        // One made meanwhile has gone: nothing to mark. One that cannot be noted (a read-only
        // folder) is told again by the next start, rather than never.
        if (std::rename(path(file), path(told)) != 0 && errno != ENOENT)
            cLog::getInstance().log(2, "Cannot note %s as told (%s): the next start tells it again", path(file),
                                    std::strerror(errno));
    }
}

juce::String PresetDatabase::savedSinceMessage(const PresetEntry& record, bool stillThere) const
{
    const auto name = "The preset \"" + cUtf8::shortened(record.name, 80) + "\"";
    if (!stillThere)
        return name + " was deleted in another program or instance after this change was asked for; the change is not "
                      "made.";
    return name + " was saved again in another program or instance after this change was asked for; that is kept. Make "
                  "the change again to replace it.";
}
