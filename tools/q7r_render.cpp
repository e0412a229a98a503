// Plays a Standard MIDI File through the whole processor without a host or a window, writes the
// result as a WAV file and prints how fast it ran (the real-time factor and the worst host block)
// and what damage in the banks loading had to repair or leave out.
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include "plugin/MidiBlockOrder.h"
#include "plugin/Parameters.h"
#include "plugin/PluginProcessor.h"
#include "plugin/cPluginPath.h"
#include "demo/DemoPassages.h"
#include "midifile/SmfReader.h"

// render builds the processor through this and casts the result to AudioPluginAudioProcessor. If
// that cast fails, the render fails.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
// main returns kExitUsage when the arguments cannot be parsed. render returns it only when
// --sound-id lies outside the parameter's range.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// An hour of audio (some 1.4 GB of WAV at 48 kHz): a file that asks for more is refused, not
// written until the disk is full.
constexpr double kMaxSeconds = 3600.0;

// A flag that is not given keeps its default here. core stays -1 unless --core is given, and
// render pins the thread only when core >= 0. A non-empty demoFolder switches the run to writing
// the demo MIDI files instead of rendering.
struct Options
{
    int block = 512;
    int rate = 48000;
    int soundId = 0;
    double tailSeconds = 3.0;
    int core = -1;
    juce::String dataFolder;
    juce::String midiPath;
    juce::String wavPath;
    juce::String demoFolder;
};

// The same text goes to stderr for --help, which exits with 0, and for bad arguments, which exit
// with 2.
void printUsage()
{
    std::fprintf(stderr,
                 "usage: q7r_render [--block N] [--rate HZ] [--sound-id N] [--tail SECONDS] [--core N]\n"
                 "                  <data-folder> <input.mid> <output.wav>\n"
                 "       q7r_render --make-demo-midi <folder>\n"
                 "  data-folder      stands for the common application-data folder: the sound list and\n"
                 "                   banks are read from <data-folder>/Kestrano/Q7R Electric Piano/Sound\n"
                 "  --block N        host block size in frames, 1 to 8192 (default 512)\n"
                 "  --rate HZ        sample rate, 8000 to 192000 (default 48000)\n"
                 "  --sound-id N     value of the \"Sound Id\" parameter, within its range 0 to 70 (default 0)\n"
                 "  --tail SECONDS   time rendered after the last MIDI event, 0 to 60 (default 3); a file\n"
                 "                   whose events and tail last more than an hour is refused\n"
                 "  --core N         pins the rendering thread to core N once the banks are loaded; the\n"
                 "                   instrument's own threads stay where the program started (run it on\n"
                 "                   the other cores, e.g. with taskset, to give the render a core alone)\n"
                 "  --make-demo-midi writes dense-pedal-piano.mid and chord-320.mid into the folder\n"
                 "exit status: 0 done, 1 failed, 2 wrong usage\n");
}

// Accepts only decimal text that strtol consumes up to the terminator, so "12x", "12 " and ""
// fail. On overflow strtol returns LONG_MAX or LONG_MIN, which the range test then refuses, so the
// value is never truncated into an int.
bool parseInt(const char* text, int minimum, int maximum, int& value)
{
    char* end = nullptr;
    const long parsed = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || parsed < minimum || parsed > maximum)
        return false;
    value = static_cast<int>(parsed);
    return true;
}

bool parseSeconds(const char* text, double maximum, double& value)
{
    char* end = nullptr;
    const double parsed = std::strtod(text, &end);
    // The test is written negated so that NaN, for which every comparison is false, is refused
    // too. "inf" fails the upper bound, and "-0.1" fails the lower one.
    if (end == text || *end != '\0' || !(parsed >= 0.0 && parsed <= maximum))
        return false;
    value = parsed;
    return true;
}

// Flags may appear in any order and between the positional arguments. Each flag takes the next
// argument as its value, and a repeated flag overrides the earlier one. A failed parse leaves
// options partly filled, which matters little because main then only prints the usage.
bool parseArguments(int argc, char** argv, Options& options)
{
    juce::StringArray positional;
    for (int i = 1; i < argc; ++i)
    {
        const char* argument = argv[i];
        // This is checked before ++i, so a flag given as the last argument fails instead of
        // reading argv[argc].
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(argument, "--block") == 0)
        {
            if (!hasValue || !parseInt(argv[++i], 1, 8192, options.block))
                return false;
        }
        else if (std::strcmp(argument, "--rate") == 0)
        {
            if (!hasValue || !parseInt(argv[++i], 8000, 192000, options.rate))
                return false;
        }
        else if (std::strcmp(argument, "--sound-id") == 0)
        {
            // This bound is wider than the parameter's range. render later checks the value
            // against the range the parameter actually reports.
            if (!hasValue || !parseInt(argv[++i], 0, 65535, options.soundId))
                return false;
        }
        else if (std::strcmp(argument, "--core") == 0)
        {
            // The upper bound keeps CPU_SET, used later, within the fixed size of cpu_set_t.
            if (!hasValue || !parseInt(argv[++i], 0, CPU_SETSIZE - 1, options.core))
                return false;
        }
        else if (std::strcmp(argument, "--tail") == 0)
        {
            if (!hasValue || !parseSeconds(argv[++i], 60.0, options.tailSeconds))
                return false;
        }
        else if (std::strcmp(argument, "--make-demo-midi") == 0)
        {
            if (!hasValue)
                return false;
            options.demoFolder = juce::String::fromUTF8(argv[++i]);
        }
        else if (argument[0] == '-' && argument[1] != '\0')
            return false;
        else
            positional.add(juce::String::fromUTF8(argument));
    }
    // In demo mode no positional arguments are allowed. Otherwise exactly three must be given: the
    // data folder, the MIDI file and the WAV file, in that order.
    if (options.demoFolder.isNotEmpty())
        return positional.isEmpty();
    if (positional.size() != 3)
        return false;
    options.dataFolder = positional[0];
    options.midiPath = positional[1];
    options.wavPath = positional[2];
    return true;
}

juce::File toFile(const juce::String& path)
{
    // A relative path resolves against the working directory. An absolute one is returned by
    // getChildFile as it stands.
    return juce::File::getCurrentWorkingDirectory().getChildFile(path);
}

//==============================================================================
// Writes one of the demo pieces as a MIDI file of one track.
bool writePiece(const juce::MidiMessageSequence& events, const juce::File& file)
{
    juce::MidiMessageSequence track;
    track.addEvent(juce::MidiMessage::tempoMetaEvent(demo::kTempoMicroseconds), 0.0);
    track.addEvent(juce::MidiMessage::timeSignatureMetaEvent(4, 4), 0.0);
    // The tempo and time-signature events both sit at time 0. The sort puts them and the piece
    // into timestamp order before the track is added.
    track.addSequence(events, 0.0);
    track.sort();
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote(demo::kTicksPerQuarter);
    midi.addTrack(track);

    // The data is written to a sibling temporary file and replaces the target only after
    // everything succeeds. A failed write leaves any existing file unchanged, and the temporary
    // file is removed when this object goes out of scope.
    juce::TemporaryFile temporary(file);
    {
        // The inner scope closes the stream before the overwrite.
        juce::FileOutputStream stream(temporary.getFile());
        if (!stream.openedOk() || !midi.writeTo(stream, 1))
            return false;
        // Flushing first means that write errors still held in the stream's buffer show up in the
        // status check.
        stream.flush();
        if (stream.getStatus().failed())
            return false;
    }
    return temporary.overwriteTargetFileWithTemporary();
}

int makeDemoMidi(const juce::File& folder)
{
    // An existing folder counts as success.
    if (!folder.createDirectory())
    {
        std::fprintf(stderr, "q7r_render: cannot create %s\n", folder.getFullPathName().toRawUTF8());
        return kExitFailed;
    }
    const juce::File dense = folder.getChildFile("dense-pedal-piano.mid");
    const juce::File chord = folder.getChildFile("chord-320.mid");
    // The || stops at the first failure, so if the first piece cannot be written the second is not
    // attempted.
    if (!writePiece(demo::densePedalledPiano(), dense) || !writePiece(demo::chord320(), chord))
    {
        std::fprintf(stderr, "q7r_render: cannot write the demo MIDI files into %s\n",
                     folder.getFullPathName().toRawUTF8());
        return kExitFailed;
    }
    std::printf("%s\n%s\n", dense.getFullPathName().toRawUTF8(), chord.getFullPathName().toRawUTF8());
    return kExitOk;
}

//==============================================================================
// A user data folder of its own, so rendering leaves the user's settings untouched.
class ScratchUserFolder
{
public:
    // The random Uuid in the name gives each run its own folder, so renders running at the same
    // time never share one.
    ScratchUserFolder()
        : folder(juce::File::getSpecialLocation(juce::File::tempDirectory)
                     .getChildFile("q7r-render-" + juce::Uuid().toString()))
    {
        folder.createDirectory();
    }
    // The folder and everything in it are deleted when render returns, because userFolder is local
    // to render.
    ~ScratchUserFolder() { folder.deleteRecursively(); }
    const juce::File& get() const { return folder; }

private:
    juce::File folder;
};

// So that a user sees a bank was damaged even though it plays: the totals, then each bank that
// needed repairs or refusals, or did not load at all.
void printBankDamage(const SoundfontLoadingThread& loader)
{
    const cXBankDamage total = loader.getDamage();
    if (total.isClean())
    {
        std::printf("bank damage     none\n");
        return;
    }
    // The plural is chosen from the count: 1 prints "1 repair", 2 prints "2 repairs".
    std::printf("bank damage     %u repair%s, %u refusal%s\n", total.getRepairs(), total.getRepairs() == 1 ? "" : "s",
                total.getRefusals(), total.getRefusals() == 1 ? "" : "s");
    for (const SoundfontLoadingReport& bank : loader.getReports())
    {
        // A bank that failed to load is listed whatever its damage record says.
        if (!bank.loaded)
            std::printf("  %s: not loaded\n", bank.filename.toRawUTF8());
        else if (!bank.damage.isClean())
            std::printf("  %s: %u repair%s, %u refusal%s\n", bank.filename.toRawUTF8(), bank.damage.getRepairs(),
                        bank.damage.getRepairs() == 1 ? "" : "s", bank.damage.getRefusals(),
                        bank.damage.getRefusals() == 1 ? "" : "s");
    }
}

double toMilliseconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

int render(const Options& options)
{
    const juce::File dataFolder = toFile(options.dataFolder);
    const juce::File midiFile = toFile(options.midiPath);
    const juce::File wavFile = toFile(options.wavPath);

    // The render's speed counts everything it does with the file: reading it, building its
    // blocks, processing them and writing the sound (the bank load is reported apart).
    const auto readStart = std::chrono::steady_clock::now();
    const smf::Result midiRead = smf::readFile(midiFile.getFullPathName().toStdString());
    const auto readTime = std::chrono::steady_clock::now() - readStart;
    if (!midiRead.ok())
    {
        std::fprintf(stderr, "q7r_render: %s is refused: %s\n", midiFile.getFullPathName().toRawUTF8(),
                     midiRead.error.c_str());
        return kExitFailed;
    }
    // This reference stays valid because midiRead lives until render returns.
    const std::vector<smf::Event>& sequence = midiRead.events;
    // The music's end: the last channel message, whatever meta or system-exclusive events follow.
    const double lastEvent = sequence.empty() ? 0.0 : sequence.back().seconds;
    // For example, a last event at 3598 s plus the default 3 s tail asks for 3601 s and is
    // refused.
    if (lastEvent + options.tailSeconds > kMaxSeconds)
    {
        std::fprintf(stderr,
                     "q7r_render: %s asks for %.1f s of audio (its last event at %.1f s and the tail); the "
                     "longest render is %.0f s\n",
                     midiFile.getFullPathName().toRawUTF8(), lastEvent + options.tailSeconds, lastEvent, kMaxSeconds);
        return kExitFailed;
    }
    // The file checks above and this one all run before the JUCE runtime or the scratch folder is
    // created.
    if (!dataFolder.isDirectory())
    {
        std::fprintf(stderr, "q7r_render: no data folder %s\n", dataFolder.getFullPathName().toRawUTF8());
        return kExitFailed;
    }

    // The objects are destroyed in reverse order, so the scratch folder is deleted before the
    // runtime shuts down, and both go after the processor block below has closed.
    const juce::ScopedJuceInitialiser_GUI juceRuntime;
    const ScratchUserFolder userFolder;
    // The override is set before the processor is created and cleared on every return from here
    // on.
    cPluginPath::setBaseFolderOverride(dataFolder, userFolder.get());
    const juce::File soundFolder = cPluginPath().getFactorySoundFolder();

    // Each later stage runs only while result is still kExitOk. A failure skips the rest but still
    // reaches releaseResources and the clearing of the override.
    int result = kExitOk;
    {
        // This marks the next processor as created outside any plug-in wrapper.
        juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
        // base owns the processor, and processor is only a typed view of the same object.
        std::unique_ptr<juce::AudioProcessor> base(createPluginFilter());
        auto* processor = dynamic_cast<AudioPluginAudioProcessor*>(base.get());
        if (processor == nullptr)
        {
            std::fprintf(stderr, "q7r_render: the processor could not be created\n");
            cPluginPath::clearBaseFolderOverride();
            return kExitFailed;
        }

        // A value outside the parameter's range would be clamped to another tone than the one
        // the sound list gives that id, and that tone would be reported as played.
        juce::RangedAudioParameter* soundIdParameter = processor->findParameter(Parameters::ID::soundId);
        // When the parameter is missing, the default range of 0 to 1 is used only to fill in the
        // error message.
        const auto soundIdRange = soundIdParameter != nullptr ? soundIdParameter->getNormalisableRange()
                                                              : juce::NormalisableRange<float>();
        if (soundIdParameter == nullptr || static_cast<float>(options.soundId) < soundIdRange.start
            || static_cast<float>(options.soundId) > soundIdRange.end)
        {
            std::fprintf(stderr, "q7r_render: --sound-id %d is outside the Sound Id range %d to %d\n", options.soundId,
                         static_cast<int>(soundIdRange.start), static_cast<int>(soundIdRange.end));
            // The processor is destroyed before the override is cleared, in the same order as on
            // the normal path.
            base.reset();
            cPluginPath::clearBaseFolderOverride();
            return kExitUsage;
        }

        const cSoundInfo& sounds = processor->getSoundInfo();
        // These are warnings only and the render goes on. With no matching id the report below
        // names tone 0.
        if (sounds.getToneCount() == 0)
            std::fprintf(stderr, "q7r_render: warning: no tones in %s\n",
                         soundFolder.getChildFile("sound_list.kql").getFullPathName().toRawUTF8());
        else if (sounds.findToneIndex(options.soundId) < 0)
            std::fprintf(stderr, "q7r_render: warning: no tone has Sound Id %d; the first tone plays\n",
                         options.soundId);
        // The parameter takes a normalised value. With a range of 0 to 70, Sound Id 35 becomes
        // 0.5.
        soundIdParameter->setValueNotifyingHost(soundIdParameter->convertTo0to1(static_cast<float>(options.soundId)));

        // As in the plug-in builds, the first prepare loads the banks on the calling thread.
        const auto loadStart = std::chrono::steady_clock::now();
        // No inputs and two outputs, at the rate and block size given on the command line.
        processor->setPlayConfigDetails(0, 2, options.rate, options.block);
        // An offline render: a tone change waits for its instrument, so renders agree.
        processor->setNonRealtime(true);
        processor->prepareToPlay(options.rate, options.block);
        const double loadMs = toMilliseconds(std::chrono::steady_clock::now() - loadStart);
        // Pinning happens only after loading, so the threads started during the load keep the
        // affinity the program started with.
        if (options.core >= 0)
        {
            cpu_set_t cores;
            CPU_ZERO(&cores);
            CPU_SET(options.core, &cores);
            if (pthread_setaffinity_np(pthread_self(), sizeof cores, &cores) != 0)
                std::fprintf(stderr, "q7r_render: warning: the render could not be pinned to core %d\n", options.core);
        }
        // With no banks the damage is printed here to explain the failure, because the figures
        // printed later are skipped.
        const size_t bankCount = processor->getLoader().getBanks().size();
        if (bankCount == 0)
        {
            std::fprintf(stderr, "q7r_render: no bank loaded from %s\n", soundFolder.getFullPathName().toRawUTF8());
            result = kExitFailed;
            printBankDamage(processor->getLoader());
        }

        juce::TemporaryFile temporary(wavFile);
        std::unique_ptr<juce::AudioFormatWriter> writer;
        if (result == kExitOk)
        {
            // On success the writer takes ownership of the stream, so the unique_ptr releases it.
            // On failure the unique_ptr still owns the stream and deletes it.
            auto stream = std::make_unique<juce::FileOutputStream>(temporary.getFile());
            // 32-bit float keeps any level above full scale for inspection.
            if (stream->openedOk())
                writer.reset(juce::WavAudioFormat().createWriterFor(stream.get(), options.rate, 2, 32, {}, 0));
            if (writer != nullptr)
                stream.release();
            else
            {
                std::fprintf(stderr, "q7r_render: cannot write %s\n", wavFile.getFullPathName().toRawUTF8());
                result = kExitFailed;
            }
        }

        if (result == kExitOk)
        {
            const int eventCount = static_cast<int>(sequence.size());
            // For example, a last event at 10 s plus a 3 s tail at 48000 Hz gives 624000 frames.
            // With 512-frame blocks that is 1219 blocks, and the last one writes only 384 frames.
            const int64_t total = static_cast<int64_t>(std::ceil((lastEvent + options.tailSeconds) * options.rate));

            juce::AudioBuffer<float> buffer(2, options.block);
            juce::MidiBuffer midi;
            int next = 0;
            double busyMs = 0.0;
            double firstBlockMs = 0.0;
            double worstMs = 0.0;
            int64_t worstAt = 0;
            int peakVoices = 0;
            double voiceSeconds = 0.0;
            float peak = 0.0f;
            bool written = true;
            int64_t blocks = 0;
            std::vector<double> blockMs;
            // The reserve matches the block count, 624000 / 512 + 1 = 1219, so the vector does not
            // reallocate during the timed loop.
            blockMs.reserve(static_cast<size_t>(total / options.block + 1));
            const auto renderStart = std::chrono::steady_clock::now();
            for (int64_t start = 0; start < total; start += options.block)
            {
                // next carries over from block to block, so each event is added exactly once. The
                // MIDI buffer starts empty for every block.
                midi.clear();
                const int64_t end = start + options.block;
                while (next < eventCount)
                {
                    const smf::Event& event = sequence[static_cast<size_t>(next)];
                    // Each event time is rounded to a frame. For example, 0.5 s at 48000 Hz is
                    // frame 24000, which falls in the block starting at 23552 at offset 448.
                    const int64_t at = static_cast<int64_t>(std::llround(event.seconds * options.rate));
                    // The scan stops at the first event at or past the end of the block, so it
                    // relies on the events arriving in time order.
                    if (at >= end)
                        break;
                    // In time order: appended, not placed by a walk from the buffer's start.
                    q7r::MidiBlockOrder::append(midi, event.bytes, event.size,
                                                static_cast<int>(std::max<int64_t>(0, at - start)));
                    ++next;
                }

                const auto before = std::chrono::steady_clock::now();
                // Every block is processed at full size, and only its first frames count toward
                // the output.
                processor->processBlock(buffer, midi);
                const double ms = toMilliseconds(std::chrono::steady_clock::now() - before);
                // The render waits for every tone however long it takes to build; one that can
                // never be built fails it, rather than leave its part silent in the file.
                if (!processor->getUnbuildableTone().empty())
                {
                    std::fprintf(stderr, "q7r_render: the tone \"%s\" cannot be built; nothing is written\n",
                                 processor->getUnbuildableTone().c_str());
                    // The WAV is never moved into place: result fails below, and the temporary
                    // file is deleted when it goes out of scope.
                    written = false;
                    break;
                }

                busyMs += ms;
                blockMs.push_back(ms);
                // The first block also hands the loaded banks to the engine and sends every
                // parameter, so it is reported apart from the steady worst case.
                if (blocks == 0)
                    firstBlockMs = ms;
                else if (ms > worstMs)
                {
                    worstMs = ms;
                    worstAt = start;
                }
                ++blocks;
                const int voices = processor->getVoicesInUse();
                peakVoices = std::max(peakVoices, voices);
                // The voice count is sampled after each block and counted for a full block, even
                // for a short last block. For example, 8 voices in a 512-frame block at 48000 Hz
                // add 0.0853 s.
                voiceSeconds += static_cast<double>(voices) * options.block / options.rate;

                // Only the last block can be shorter than the block size, as with the 384 frames
                // in the example above.
                const int frames = static_cast<int>(std::min<int64_t>(options.block, total - start));
                for (int channel = 0; channel < 2; ++channel)
                    peak = std::max(peak, buffer.getMagnitude(channel, 0, frames));
                // After the first failed write the && skips every later write, but processing
                // continues so the timing figures still cover the whole file.
                written = written && writer->writeFromAudioSampleBuffer(buffer, 0, frames);
            }
            // Destroying the writer finishes the WAV file before the temporary file replaces the
            // target, and that time falls inside renderMs.
            writer.reset();
            // The render time adds the earlier MIDI read but leaves out the bank load, which is
            // reported separately as loadMs.
            const double renderMs = toMilliseconds(std::chrono::steady_clock::now() - renderStart + readTime);
            if (!processor->getUnbuildableTone().empty())
                result = kExitFailed;
            else if (!written || !temporary.overwriteTargetFileWithTemporary())
            {
                std::fprintf(stderr, "q7r_render: cannot write %s\n", wavFile.getFullPathName().toRawUTF8());
                result = kExitFailed;
            }

            // A failed render reports why, above, and no figures.
            if (result == kExitOk)
            {
                // One block in a hundred takes longer than this.
                std::sort(blockMs.begin(), blockMs.end());
                // The index is taken from the sorted times. With 1219 blocks it is 1218 * 99 / 100
                // = 1205.
                const double percentile99 = blockMs.empty() ? 0.0 : blockMs[(blockMs.size() - 1) * 99 / 100];

                // In the example, 624000 frames give 13000 ms of audio, and a 512-frame block at
                // 48000 Hz has a budget of 10.667 ms.
                const double audioMs = 1000.0 * static_cast<double>(total) / options.rate;
                const double budgetMs = 1000.0 * options.block / options.rate;
                // Silence prints as "-inf dBFS". A peak of 1.0 prints as 0.0 dBFS, and 0.5 prints
                // as -6.0 dBFS.
                const double peakDb = peak > 0.0f ? 20.0 * std::log10(static_cast<double>(peak)) : -INFINITY;
                const cSoundInfo::cToneInfo* tone =
                    sounds.getTone(juce::jmax(0, sounds.findToneIndex(options.soundId)));
                std::printf("input           %s (%d events)\n", midiFile.getFileName().toRawUTF8(), eventCount);
                std::printf("tone            %s (Sound Id %d)\n", tone != nullptr ? tone->name.toRawUTF8() : "none",
                            options.soundId);
                std::printf("host block      %d frames at %d Hz (%.3f ms)\n", options.block, options.rate, budgetMs);
                std::printf("bank load       %.1f ms (%d bank%s)\n", loadMs, static_cast<int>(bankCount),
                            bankCount == 1 ? "" : "s");
                printBankDamage(processor->getLoader());
                std::printf("audio           %.3f s in %lld blocks\n", audioMs / 1000.0,
                            static_cast<long long>(blocks));
                std::printf("processing      %.1f ms (the processor's blocks)\n", busyMs);
                std::printf("render          %.1f ms (reading the file, its blocks, processing, writing)\n",
                            renderMs);
                // For example, 650 ms spent on 13000 ms of audio gives a factor of 0.05, which is
                // 20x faster than real time.
                std::printf("real-time factor %.4f (render time / audio time; %.1fx faster than real time)\n",
                            renderMs / audioMs, renderMs > 0.0 ? audioMs / renderMs : 0.0);
                std::printf("worst block     %.3f ms (%.0f%% of the block's time) at %.3f s\n", worstMs,
                            100.0 * worstMs / budgetMs, static_cast<double>(worstAt) / options.rate);
                std::printf("99th percentile %.3f ms (%.0f%% of the block's time)\n", percentile99,
                            100.0 * percentile99 / budgetMs);
                std::printf("first block     %.3f ms (banks handed to the engine)\n", firstBlockMs);
                std::printf("peak voices     %d\n", peakVoices);
                // Sounding voices summed over the blocks: the work the processing time paid for.
                std::printf("voice-seconds   %.3f (%.1f voices on average)\n", voiceSeconds,
                            audioMs > 0.0 ? 1000.0 * voiceSeconds / audioMs : 0.0);
                std::printf("peak level      %.1f dBFS\n", peakDb);
                std::printf("output          %s\n", wavFile.getFullPathName().toRawUTF8());
            }
        }
        // This runs on every path after prepareToPlay, failures included, before the processor is
        // destroyed at the end of the block.
        processor->releaseResources();
    }
    cPluginPath::clearBaseFolderOverride();
    return result;
}
}

int main(int argc, char** argv)
{
    // Help is recognised only as the first argument. Later on, "-h" is treated as an unknown
    // option.
    if (argc >= 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0))
    {
        printUsage();
        return kExitOk;
    }
    Options options;
    if (!parseArguments(argc, argv, options))
    {
        printUsage();
        return kExitUsage;
    }
    if (options.demoFolder.isNotEmpty())
        return makeDemoMidi(toFile(options.demoFolder));
    return render(options);
}
