// What a large preset library costs the musician: libraries of records with 100 KB of notes each
// (as a musician's lyrics and set notes fill them), each with its preset file, written here a
// record at a time.
//  - save: at 100 MB (1,022 records), how long the message thread is held by a save asked from it
//    (the ask itself, and the longest gap between two turns of its message loop until the answer),
//    and how long the save takes;
//  - start: at 257 MB and 600 MB, a program's start from its message loop (seconds, the time
//    the instance took to be made, the loop's longest gap until the list is whole, peak resident memory, presets listed, whether it had
//    something to tell), and the next program's start after it;
//  - four: four instances of one process starting on a 600 MB library one after another (peak
//    resident memory, presets each lists);
//  - busy: four programs saving 50 presets each from their message threads while a fifth holds
//    the library 12 s: the saves refused.
// Each step runs in a process of its own (this program started again), so that memory one frees
// does not hide what the next takes. Prints its figures; asserts nothing.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <juce_events/juce_events.h>

#include "plugin/Parameters.h"
#include "plugin/cPluginPath.h"
#include "plugin/userdata/PresetDatabase.h"
#include "plugin/userdata/cUserFile.h"

namespace
{
constexpr int kNotesBytes = 100 * 1024;

// Peak resident memory of this process so far, MB (VmHWM).
double peakMegabytes()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atof(line.c_str() + 6) / 1024.0;
    return 0.0;
}

double now()
{
    return juce::Time::getMillisecondCounterHiRes() / 1000.0;
}

juce::File userPresets(const juce::File& root)
{
    return root.getChildFile("user").getChildFile("Kestrano").getChildFile("Q7R Electric Piano").getChildFile("Preset");
}

void useFolders(const juce::File& root)
{
    cPluginPath::setBaseFolderOverride(root.getChildFile("common"), root.getChildFile("user"));
}

// A library of `megabytes` of records in the library's compact form, with their preset files.
int writeLibrary(const juce::File& root, int megabytes)
{
    const auto folder = userPresets(root);
    folder.deleteRecursively();
    folder.createDirectory();
    root.getChildFile("common").createDirectory();
    std::ofstream out(folder.getChildFile("presets.kqdb").getFullPathName().toStdString(), std::ios::binary);
    const std::string notes(kNotesBytes, 'n');
    const auto bytes = static_cast<long long>(megabytes) * 1024 * 1024;
    out << "{\"presets\":[";
    int count = 0;
    for (long long written = 0; written < bytes; written += kNotesBytes + 120, ++count)
    {
        const auto name = "Song " + std::to_string(count);
        out << (count > 0 ? "," : "") << "{\"author\":\"me\",\"description\":\"" << notes
            << "\",\"favorite\":true,\"filename\":\"" << name << ".kqb\",\"name\":\"" << name
            << "\",\"tags\":\"live, set\"}";
        juce::XmlElement tree(Parameters::treeId);
        tree.writeTo(folder.getChildFile(juce::String(name) + ".kqb"));
    }
    out << "]}";
    return count;
}

int userCount(const PresetDatabase& library)
{
    int count = 0;
    for (const auto& entry : library.entries)
        count += entry.type == PresetEntry::user ? 1 : 0;
    return count;
}

// Runs the message loop until done holds; the longest the loop went without a turn, seconds.
template <typename Done>
double longestStall(Done done)
{
    double longest = 0.0, last = now();
    while (!done())
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
        const double t = now();
        longest = juce::jmax(longest, t - last);
        last = t;
    }
    return longest;
}

// A start made from the message loop, as a window's program makes it: until the list is whole,
// the longest the loop went without a turn.
int open(const juce::File& root)
{
    useFolders(root);
    std::unique_ptr<PresetDatabase> library;
    const double from = now();
    double made = 0.0;
    juce::MessageManager::callAsync([&library, &made] {
        const double start = now();
        library = std::make_unique<PresetDatabase>();
        made = now() - start;
    });
    const double stall = longestStall([&library] { return library != nullptr && !library->isLoading(); });
    const double seconds = now() - from;
    const auto report = library->takeLoadReport();
    std::printf("  start %6.1f s (instance made in %6.3f s), message loop's longest gap %6.3f s, peak %7.0f MB, %5d "
                "presets listed, %s\n",
                seconds, made, stall, peakMegabytes(), userCount(*library), report.isEmpty() ? "nothing to tell" : "a report");
    return 0;
}

int four(const juce::File& root)
{
    useFolders(root);
    std::vector<std::unique_ptr<PresetDatabase>> libraries;
    std::printf("  four instances, presets listed:");
    const double from = now();
    for (int i = 0; i < 4; ++i)
    {
        libraries.push_back(std::make_unique<PresetDatabase>());
        longestStall([&libraries] { return !libraries.back()->isLoading(); });
        std::printf(" %d", userCount(*libraries.back()));
    }
    std::printf("; %.1f s, peak %.0f MB\n", now() - from, peakMegabytes());
    return 0;
}

int save(const juce::File& root)
{
    useFolders(root);
    juce::MessageManager::getInstance();
    PresetDatabase library;
    for (int i = 0; i < 3; ++i)
    {
        bool answered = false, stored = false;
        auto tree = std::make_unique<juce::XmlElement>(Parameters::treeId);
        tree->setAttribute("soundId", i);
        const double asked = now();
        library.storePreset(library.entries[1 + i], std::move(tree), true, [&](bool ok, const PresetEntry&) {
            answered = true;
            stored = ok;
        });
        const double returned = now();
        const double stall = longestStall([&] { return answered; });
        std::printf("  save %d: ask held the message thread %.3f s, longest stall after %.3f s, answered after %.1f s (%s)\n",
                    i + 1, returned - asked, stall, now() - asked, stored ? "stored" : "not stored");
    }
    return 0;
}

int busy(const juce::File& root)
{
    useFolders(root);
    constexpr int kPrograms = 4, kEach = 50;
    int ready[2];
    if (::pipe(ready) != 0)
        return 1;
    const pid_t holder = ::fork();
    if (holder == 0)
    {
        const cUserFile::ScopedLock held(userPresets(root).getChildFile(PresetDatabase::lockFileName), 0);
        const char byte = 1;
        (void) !::write(ready[1], &byte, 1);
        juce::Thread::sleep(12000);
        ::_exit(0);
    }
    char byte = 0;
    (void) !::read(ready[0], &byte, 1);
    std::vector<pid_t> programs;
    const double from = now();
    for (int p = 0; p < kPrograms; ++p)
    {
        const pid_t child = ::fork();
        if (child == 0)
        {
            juce::MessageManager::getInstance();
            int refused = 0;
            {
                PresetDatabase library;
                for (int i = 0; i < kEach; ++i)
                {
                    bool answered = false;
                    PresetEntry record;
                    record.name = record.filename = "P" + juce::String(p) + "-" + juce::String(i);
                    library.storePreset(record, std::make_unique<juce::XmlElement>(Parameters::treeId), false,
                                        [&](bool ok, const PresetEntry&) {
                                            answered = true;
                                            refused += ok ? 0 : 1;
                                        });
                    while (!answered)
                        juce::MessageManager::getInstance()->runDispatchLoopUntil(2);
                }
            }
            ::_exit(refused);
        }
        programs.push_back(child);
    }
    int refused = 0;
    for (const pid_t child : programs)
    {
        int status = 0;
        ::waitpid(child, &status, 0);
        refused += WIFEXITED(status) ? WEXITSTATUS(status) : kEach;
    }
    ::waitpid(holder, nullptr, 0);
    std::printf("  %d programs x %d saves, the library held 12 s first: %d refused, all done in %.1f s\n", kPrograms,
                kEach, refused, now() - from);
    return 0;
}

int step(const juce::String& name, const juce::File& root, int megabytes)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    if (name == "write")
        std::printf("  %d records written\n", writeLibrary(root, megabytes));
    else if (name == "open")
        return open(root);
    else if (name == "four")
        return four(root);
    else if (name == "save")
        return save(root);
    else if (name == "busy")
        return busy(root);
    return 0;
}

int run(const juce::String& self, const juce::StringArray& arguments)
{
    juce::ChildProcess child;
    juce::StringArray command { self };
    command.addArray(arguments);
    if (!child.start(command))
        return 1;
    std::fputs(child.readAllProcessOutput().toRawUTF8(), stdout);
    std::fflush(stdout);
    child.waitForProcessToFinish(3600000);
    return static_cast<int>(child.getExitCode());
}
}

int main(int argc, char** argv)
{
    if (argc > 2)
        return step(argv[1], juce::File(argv[2]), argc > 3 ? std::atoi(argv[3]) : 0);
    const auto self = juce::File::getSpecialLocation(juce::File::currentExecutableFile).getFullPathName();
    const auto root = juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("q7r-bench-" + juce::Uuid().toString());
    const auto where = root.getFullPathName();
    std::printf("save, 100 MB library:\n");
    run(self, { "write", where, "100" });
    run(self, { "save", where });
    for (const char* megabytes : { "257", "600" })
    {
        std::printf("start, %s MB library:\n", megabytes);
        run(self, { "write", where, megabytes });
        run(self, { "open", where });
        run(self, { "open", where });
        std::printf("four instances in one process, %s MB library:\n", megabytes);
        run(self, { "write", where, megabytes });
        run(self, { "four", where });
    }
    std::printf("busy:\n");
    run(self, { "write", where, "1" });
    run(self, { "busy", where });
    root.deleteRecursively();
    return 0;
}
