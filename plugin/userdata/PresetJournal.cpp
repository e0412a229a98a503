/*
 * Builds and checks the journal text that records a library change under way. text writes the JSON
 * by hand from the operation, the record's own JSON text and the optional staged and pending
 * names. read loads the file through cUserFile within the reader's size bound and hands its bytes
 * to parse, which accepts only a change the library could have written. Every name check shares
 * isHexName, so a journal can point only at a plain preset file or at a hidden ".q7r-" file whose
 * body is hex digits.
 */
#include "plugin/userdata/PresetJournal.h"

#include <unistd.h>

#include "plugin/userdata/PresetDatabase.h"
#include "plugin/userdata/PresetLibraryReader.h"
#include "plugin/userdata/cUserFile.h"
#include "plugin/cUtf8.h"

namespace
{
// prefix, then 1 to 16 hexadecimal digits, then the suffix, and nothing else.
bool isHexName(const juce::String& name, const juce::String& prefix, const juce::String& suffix = ".tmp")
{
    if (!name.startsWith(prefix) || !name.endsWith(suffix))
        return false;
    // Both ends already match, so the middle is what lies between them; an empty middle fails the
    // length test below.
    const auto digits = name.substring(prefix.length(), name.length() - suffix.length());
    // Example: ".q7r-staged-00ab.tmp" gives "00ab" and passes; a body of 17 digits, or one holding
    // "g" or ".", fails.
    return digits.length() >= 1 && digits.length() <= 16 && digits.containsOnly("0123456789abcdefABCDEF");
}

// Text of a file as a message quotes it: never more than a line's worth.
juce::String quoted(const juce::String& text)
{
    return "\"" + cUtf8::shortened(text, 80) + "\"";
}
}

std::string PresetJournal::text(const juce::String& operation, const std::string& record, const juce::String& staged,
                                const juce::String& pending)
{
    // The operation and the file names are the library's own plain words, with nothing to escape.
    std::string text = "{\"operation\":\"" + operation.toStdString() + "\",\"record\":" + record;
    // An empty name leaves its key out, and parse reads a missing key as empty again, so a text
    // round-trips.
    if (staged.isNotEmpty())
        text += ",\"staged\":\"" + staged.toStdString() + "\"";
    if (pending.isNotEmpty())
        text += ",\"pending\":\"" + pending.toStdString() + "\"";
    return text + "}";
}

PresetJournal::Read PresetJournal::parse(const std::string& bytes)
{
    Read read;
    juce::var root;
    // A root that parses but is an array or scalar is unreadable too; the parser's own reason is
    // kept when it gave one.
    if (!PresetLibraryReader::parseJson(bytes, root, read.why) || root.getDynamicObject() == nullptr)
    {
        read.status = Verdict::unreadable;
        if (read.why.isEmpty())
            read.why = "not an object";
        return read;
    }
    // Set before the checks so that each early return below carries refused; only passing all of
    // them reaches ok.
    read.status = Verdict::refused;
    auto& change = read.change;
    change.operation = root.getProperty("operation", {}).toString();
    change.record = root.getProperty("record", {});
    change.staged = root.getProperty("staged", {}).toString();
    change.pending = root.getProperty("pending", {}).toString();
    if (change.operation != "add" && change.operation != "overwrite" && change.operation != "delete")
    {
        read.why = "it asks for " + quoted(change.operation) + ", not a change the library makes";
        return read;
    }
    if (change.record.getDynamicObject() == nullptr)
    {
        read.why = "it holds no record";
        return read;
    }
    const auto filename = change.record.getProperty("filename", {}).toString();
    // This keeps a replayed change from touching the database, the lock, the journal or any name
    // outside the folder.
    if (!isPresetFileName(filename))
    {
        read.why = "it names " + quoted(filename) + ", which is not a preset file of the folder";
        return read;
    }
    // A staged file is allowed only with an overwrite; an overwrite without one still passes.
    if (change.staged.isNotEmpty() && (change.operation != "overwrite" || !isStagedName(change.staged)))
    {
        read.why = "it names " + quoted(change.staged) + " as the new content, which is not the library's staged file";
        return read;
    }
    if (change.pending.isNotEmpty() && !isPendingName(change.pending))
    {
        read.why = "it names " + quoted(change.pending) + " as the change it stores, which is not the library's pending file";
        return read;
    }
    read.status = Verdict::ok;
    // why is cleared here because an ok read carries no reason.
    read.why = {};
    return read;
}

PresetJournal::Read PresetJournal::read(const juce::File& file)
{
    Read read;
    const auto content = cUserFile::read(file, PresetLibraryReader::maxSize, false);
    switch (content.status)
    {
        case cUserFile::ReadStatus::ok:
            return parse(std::string(static_cast<const char*>(content.data.getData()), content.data.getSize()));
        case cUserFile::ReadStatus::missing:
            // A missing journal is the default Read: status none, with no reason.
            return read;
        case cUserFile::ReadStatus::notRegular:
            read.status = Verdict::notAFile;
            break;
        case cUserFile::ReadStatus::danglingLink:
        case cUserFile::ReadStatus::tooLarge:
        case cUserFile::ReadStatus::failed:
            read.status = Verdict::unreadable;
            break;
    }
    // Only the failing statuses reach this line, so why always explains a notAFile or unreadable
    // verdict.
    read.why = content.reason;
    return read;
}

bool PresetJournal::isPresetFileName(const juce::String& name)
{
    // The length test refuses a name that is only the extension; the leading-dot test keeps out
    // every hidden file, and so every ".q7r-" name.
    return PresetDatabase::isSafeFileName(name) && !name.startsWithChar('.')
           && name.endsWith(PresetDatabase::presetExtension)
           && name.length() > juce::String(PresetDatabase::presetExtension).length();
}

namespace
{
juce::String randomHex()
{
    // The process and the moment mixed in: programs forked from one parent share its random state.
    auto& random = juce::Random::getSystemRandom();
    // The pid is shifted into the high bits so that two processes whose random values and ticks
    // agree still differ.
    const auto mixed = random.nextInt64() ^ (static_cast<juce::int64>(::getpid()) << 40)
                       ^ juce::Time::getHighResolutionTicks();
    // Padded to 16 digits, so every new name has the longest body isHexName accepts.
    return juce::String::toHexString(mixed).paddedLeft('0', 16);
}
}

juce::String PresetJournal::newStagedName()
{
    return ".q7r-staged-" + randomHex() + ".tmp";
}

juce::String PresetJournal::newPendingName()
{
    return ".q7r-pending-" + randomHex() + ".json";
}

bool PresetJournal::isPendingName(const juce::String& name)
{
    return isHexName(name, ".q7r-pending-", ".json") || isToldPendingName(name);
}

juce::String PresetJournal::toldPendingName(const juce::String& pendingName)
{
    // Drops ".json" and appends ".told.json": ".q7r-pending-00ab.json" becomes
    // ".q7r-pending-00ab.told.json"; a told name comes back unchanged, so it is never marked
    // twice.
    return isToldPendingName(pendingName) ? pendingName : pendingName.dropLastCharacters(5) + ".told.json";
}

bool PresetJournal::isToldPendingName(const juce::String& name)
{
    return isHexName(name, ".q7r-pending-", ".told.json");
}

bool PresetJournal::isStagedName(const juce::String& name)
{
    return isHexName(name, ".q7r-staged-");
}

bool PresetJournal::isWriteTemporaryName(const juce::String& name)
{
    // Staged and pending names fail this test, since "staged-" and "pending-" are not hex digits.
    return isHexName(name, ".q7r-");
}
