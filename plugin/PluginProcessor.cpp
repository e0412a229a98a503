#include "plugin/PluginProcessor.h"
#include "plugin/ErrorAlerts.h"

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstring>
#include <iterator>
#include <thread>
#include <utility>
#include <vector>

#include "bank/model/cXPreset.h"
#include "bank/model/cXfont.h"
#include "core/audio/cAudioProcessorThread.h"
#include "core/runtime/cLog.h"
#include "core/synth/cMidiEvent.h"
#include "core/synth/cSynth.h"
#include "core/synth/cSynthChannel.h"
#include "instruments/kinds/cPluginStock.h"
#include "effects/insert/cEfxBlock.h"
#include "effects/modules/cDspEffectEfxArray.h"
#include "plugin/Parameters.h"
#include "plugin/ProcessExit.h"
#include "plugin/ProcessSounding.h"
#include "plugin/SoundCheck.h"
#include "plugin/TimerThreadStart.h"
#include "ui/AudioPluginAudioProcessorEditor.h"
#include "plugin/cPluginPath.h"
#include "plugin/userdata/cUserXml.h"
#include "plugin/cUtf8.h"

namespace
{
constexpr int kInfo = 1;
constexpr int kError = 3;

// Raised when a setStateInformation or setCurrentProgram on this thread applied nothing (see
// takeStateRefusalOnThisThread).
thread_local bool stateRefusedOnThisThread = false;
// Raised when a getStateInformation on this thread wrote nothing (see takeSaveFailureOnThisThread).
thread_local bool saveFailedOnThisThread = false;

// The framework's mark at the start of a saved state.
constexpr juce::uint32 kStateMagic = 0x21324356;

// A stored value that reads as NaN would pass the parameters' range clamp and reach the sound,
// the host and the next save. It is replaced by the parameter's present value (an entry left
// out would reset the parameter to its default); an infinite or out-of-range value stays and is
// clamped into the range like any other. A tree about to be saved gets the same, quietly: the
// parameters never hold NaN, but the tree's own values can be written past them.
const juce::Identifier kValueProperty("value");
const juce::Identifier kIdProperty("id");

// The tree's children replaced by these, in one go: a removal each would move all after it.
void replaceChildren(juce::ValueTree& state, const std::vector<juce::ValueTree>& children)
{
    state.removeAllChildren(nullptr);
    for (const auto& child : children)
        state.appendChild(child, nullptr);
}

void keepValuesThatAreNotNumbers(juce::ValueTree& state, juce::AudioProcessorValueTreeState& parameters,
                                 bool report = true)
{
    std::vector<juce::ValueTree> kept;
    bool dropped = false;
    for (int i = 0, count = state.getNumChildren(); i < count; ++i)
    {
        auto child = state.getChild(i);
        if (child.hasProperty(kValueProperty) && std::isnan(static_cast<float>(child.getProperty(kValueProperty))))
        {
            const auto id = child.getProperty(kIdProperty).toString();
            if (report)
                cLog::getInstance().log(kError, "Stored value of %s is not a number: the parameter keeps its value",
                                        id.toRawUTF8());
            const auto* present = parameters.getRawParameterValue(id);
            if (present == nullptr)
            {
                dropped = true;
                continue;
            }
            child.setProperty(kValueProperty, present->load(), nullptr);
        }
        kept.push_back(child);
    }
    if (dropped)
        replaceChildren(state, kept);
}

// The children of the parameters first, the rest after them: a lookup of a parameter's child (at
// each value a host sets, at each state saved meanwhile) walks the list from its start, and a
// state with many other children would make each one a long walk.
void putParametersFirst(juce::ValueTree& state, juce::AudioProcessorValueTreeState& parameters)
{
    std::vector<juce::ValueTree> read, others;
    bool inOrder = true;
    for (int i = 0, count = state.getNumChildren(); i < count; ++i)
    {
        auto child = state.getChild(i);
        if (parameters.getParameter(child.getProperty(kIdProperty).toString()) == nullptr)
            others.push_back(child);
        else
        {
            inOrder = inOrder && others.empty();
            read.push_back(child);
        }
    }
    if (inOrder)
        return;
    read.insert(read.end(), others.begin(), others.end());
    replaceChildren(state, read);
}

// The controllers the parameters mirror, one slot each in this order.
constexpr uint8_t kMirroredNumbers[] = { 1, 10, 91, 95, 106, 107, 108, 109, 110, 111, 121 };

// Listened to for the macro expansions and the tone selection.
const char* const kListenedIds[8] = { Parameters::ID::revType,           Parameters::ID::efx1Type,
                                      Parameters::ID::efx2Type,          Parameters::ID::efx3Type,
                                      Parameters::ID::temperamentPreset, Parameters::ID::temperamentRoot,
                                      Parameters::ID::velcompPreset,     Parameters::ID::soundId };

// A size as a reader takes it in: whole mebibytes and the bytes beside them, or about so many
// mebibytes where that is far from a whole one.
juce::String readableSize(juce::int64 bytes)
{
    constexpr juce::int64 mebibyte = 1024 * 1024;
    const auto plural = [](juce::int64 n) { return juce::String(n) + (n == 1 ? " byte" : " bytes"); };
    if (bytes < mebibyte)
        return plural(bytes);
    const auto whole = (bytes + mebibyte / 2) / mebibyte;
    const auto rest = bytes - whole * mebibyte;
    if (rest == 0)
        return juce::String(whole) + " MiB";
    const auto sign = juce::String(rest > 0 ? " MiB + " : " MiB - ");
    if (rest > -1024 && rest < 1024)
        return juce::String(whole) + sign + plural(std::abs(rest));
    // Near a whole MiB a rounded figure would read as that MiB itself: the rest is told in KiB.
    if (rest > -64 * 1024 && rest < 64 * 1024)
        return juce::String(whole) + sign + (rest % 1024 == 0 ? juce::String(std::abs(rest) / 1024) + " KiB"
                                                              : "about " + juce::String(std::abs(rest) / 1024.0, 1) + " KiB");
    return "about " + juce::String(static_cast<double>(bytes) / mebibyte, 1) + " MiB";
}

// What is wrong with the framework's framing of a saved state (a magic number, then the text's
// length as the framework writes an int), judged by its first 8 bytes and, when known, the bytes
// that follow them (text, then the NUL that ends it); empty when nothing is.
juce::String framingRefusal(const void* header, juce::int64 following = -1)
{
    if (juce::ByteOrder::littleEndianInt(header) != kStateMagic)
        return "it is not in the framework's framing";
    const auto length = static_cast<juce::int64>(static_cast<juce::int32>(
        juce::ByteOrder::littleEndianInt(juce::addBytesToPointer(header, 4))));
    constexpr auto most = AudioPluginAudioProcessor::kMaxStateBytes - 9;
    if (length < 0)
        return "its framing states a negative length of text (" + juce::String(length) + " bytes)";
    if (length == 0)
        return "its framing states no text at all";
    if (length > most)
        return "its framing states " + readableSize(length) + " of text (" + juce::String(length)
               + " bytes), more than the " + readableSize(most) + " a state may hold";
    if (following >= 0 && length > following)
        return "it is cut short: its framing says " + juce::String(length) + " bytes of text follow, but the state ends after "
               + juce::String(following) + " of them";
    // Where the NUL that ends the text belongs, the text goes on: the length is not the text's.
    if (following > length && static_cast<const char*>(header)[8 + length] != 0)
        return "its framing says " + juce::String(length)
               + " bytes of text follow, but the text goes on past them (the state is longer than its framing says)";
    return {};
}

// The framework's binary framing of a saved state (a magic number, the text length, UTF-8 XML),
// read without trusting it: the state comes from a host project file, so a length beyond the
// data, text that is not UTF-8 and nesting deep enough to exhaust the recursive parser give no
// document instead of a read past the data or a crash. why says what is wrong with the framing;
// the parser logs what is wrong with the text.
std::unique_ptr<juce::XmlElement> readSavedState(const void* data, int sizeInBytes, juce::String& why)
{
    if (data == nullptr || sizeInBytes < 8)
    {
        why = "it holds " + juce::String(data == nullptr ? 0 : juce::jmax(0, sizeInBytes))
              + " bytes, fewer than its framing takes";
        return nullptr;
    }
    why = framingRefusal(data, static_cast<juce::int64>(sizeInBytes) - 8);
    if (why.isNotEmpty())
        return nullptr;
    const auto length = static_cast<size_t>(juce::ByteOrder::littleEndianInt(juce::addBytesToPointer(data, 4)));
    return cUserXml::parseBytes(juce::addBytesToPointer(data, 8), length, "saved state");
}

// The tree's timer is its private base: only an explicit conversion reaches it.
juce::Timer& parameterTreeTimer(juce::AudioProcessorValueTreeState& tree)
{
    return *((juce::Timer*) &tree);
}
}

//==============================================================================
AudioPluginAudioProcessor::AudioPluginAudioProcessor()
    : juce::AudioProcessor(BusesProperties().withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      parameters(*this, &undoManager, Parameters::treeId, Parameters::createParameterLayout())
{
    takes_chokes = true;
    // The assistant's reply selects its preset before anyone is told: its reason is shown only
    // for a preset that was loaded.
    aiModel.selectPreset = [this](const juce::String& name) {
        const int index = presetDatabase.findPresetByName(name);
        if (index < 0)
            return false;
        setCurrentProgram(index);
        return currentProgram.load() == index && presetDatabase.getCurrentPreset() == presetDatabase.getEntry(index);
    };
    registerParameterListeners();
    parameterTreeTimer(parameters).stopTimer();
    for (auto* parameter : juce::AudioProcessor::getParameters())
        parameter->addListener(&treeNews);
    macros = std::make_unique<MacroParameters>(parameters, dispatcher);
    // A plug-in opens no window before its editor (a host may run without a display).
    presetDatabase.setWindowShown([this] {
        return wrapperType == wrapperType_Standalone || editorsOpen.load() > 0;
    });
    // A library read on its own thread (one past its bound) is listed as soon as it is whole,
    // counted as a start counts it.
    presetDatabase.onLoaded = [this] {
        programCount = juce::jmax(1, presetDatabase.getNumEntries());
        messages.post({ GlobalMessages::kPresetListChanged, 0, 0 });
        syncCurrentProgram(false);
        updateHostDisplay(juce::AudioProcessorListener::ChangeDetails().withProgramChanged(true));
        if (const int wanted = programAfterLoad.exchange(-1); wanted >= 0)
            setCurrentProgram(wanted);
    };

    // The plug-in builds follow every channel; only the standalone program lets the user choose.
    settings.setLocked(wrapperType != wrapperType_Standalone);
    settings.reset();
    settings.load();
    settings.onSaveFailed = [this, alive = settingsAlive](const juce::String& why) {
        juce::MessageManager::callAsync([this, alive, why] {
            if (alive->load())
                showAlert("The settings could not be saved in " + cSettings::getFile().getFullPathName() + " (" + why
                          + "). The change is kept and saved again when the program closes.");
        });
    };
    // The preset library is every instance's: what it tells is told once in the process.
    presetDatabase.setAlert([this, alive = settingsAlive](const juce::String& message, std::function<void()> seen) {
        if (alive->load())
            showAlert(message, std::move(seen), true);
    });
    // Load sets a damaged file aside itself; one it could not (another program held the lock on,
    // or the copy or the write failed) a save mends, and a change the last close could not save
    // is saved now.
    if (settings.isDamaged() || settings.isChanged())
        settings.saveLater();
    dispatcher.setReceiveChannel(settings.getMidiChannel());
    parameters.addParameterListener(Parameters::ID::soundId, this);
    presetSoundId = currentSoundId();
    makeHostTakes();

    soundListResult = soundInfo.load(getSoundListFile());
    dispatcher.setSoundInfo(&soundInfo);
    logSoundProblem();

    programCount = juce::jmax(1, presetDatabase.getNumEntries());

    loader.setOwner(this);
    banksPending = false;
    loaderOnThread = false;
    if (wrapperType == wrapperType_Standalone)
    {
        // Banks load while the window opens.
        loaderOnThread = true;
        loader.startLoading();
    }

    middleCOctave = 3;
    keyboardState.addListener(this);

    if (currentProgram >= 0 && currentProgram < presetDatabase.getNumEntries())
    {
        cLog::getInstance().log(kInfo, "Set Current program: %d", currentProgram.load());
        loadProgram(currentProgram);
    }

    {
        const std::lock_guard<std::mutex> lock(liveProcessorsMutex());
        liveProcessors().push_back(this);
    }
    processExit::arm();
}

std::mutex& AudioPluginAudioProcessor::liveProcessorsMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::vector<AudioPluginAudioProcessor*>& AudioPluginAudioProcessor::liveProcessors()
{
    static std::vector<AudioPluginAudioProcessor*> processors;
    return processors;
}

void AudioPluginAudioProcessor::stopThreadsOfLiveProcessors()
{
    const std::lock_guard<std::mutex> lock(liveProcessorsMutex());
    for (AudioPluginAudioProcessor* processor : liveProcessors())
    {
        // Waits for a block in progress; the wrappers render none while suspended.
        processor->suspendProcessing(true);
        processor->loader.setOwner(nullptr);
        // A bank being built is not interrupted: the loader stops before the next one.
        processor->loader.signalThreadShouldExit();
        processor->loader.waitForThreadToExit(-1);
        if (processor->audioProcessorThread != nullptr)
            processor->audioProcessorThread->stopThreads();
        processor->aiModel.stopForProcessEnd();
        processor->presetDatabase.stopForProcessEnd();
        // Its destructor may never run: a change still unsaved is saved or kept now.
        processor->settings.saveBeforeClose();
    }
}

bool AudioPluginAudioProcessor::switchLoggingOn()
{
    // Bare messages, and errors so that a sound list, bank or user file that fails to load says why.
    cLog::getInstance().setLevel(0, true);
    cLog::getInstance().setLevel(3, true);
    return true;
}

AudioPluginAudioProcessor::~AudioPluginAudioProcessor()
{
    {
        const std::lock_guard<std::mutex> lock(liveProcessorsMutex());
        auto& live = liveProcessors();
        live.erase(std::remove(live.begin(), live.end(), this), live.end());
    }
    // News still waiting for the message thread finds nobody; the engine's lines are printed.
    wake.stop();
    cLog::getInstance().printDeferred();
    // No alert is shown now: a change still unsaved waits its turn, else is kept for the next
    // start to save and tell.
    settingsAlive->store(false);
    settings.saveBeforeClose();

    loader.setOwner(nullptr);
    if (loader.isThreadRunning())
    {
        loader.signalThreadShouldExit();
        loader.waitForThreadToExit(100);
    }

    for (const char* id : kListenedIds)
        parameters.removeParameterListener(id, this);
    for (auto* parameter : juce::AudioProcessor::getParameters())
        parameter->removeListener(&treeNews);
    keyboardState.removeListener(this);
    aiModel.selectPreset = nullptr;

    stopEngine();
}

//==============================================================================
const juce::String AudioPluginAudioProcessor::getName() const
{
    return "Q7R Electric Piano";
}

double AudioPluginAudioProcessor::getTailLengthSeconds() const
{
    return 0.0;
}

bool AudioPluginAudioProcessor::acceptsMidi() const
{
    return true;
}

bool AudioPluginAudioProcessor::producesMidi() const
{
    return false;
}

bool AudioPluginAudioProcessor::isMidiEffect() const
{
    return false;
}

juce::AudioProcessorEditor* AudioPluginAudioProcessor::createEditor()
{
    timerThreadStart::start();
    auto* editor = new AudioPluginAudioProcessorEditor(*this);
    // Settings and presets that could not be read are told once, when there is a window to
    // tell it in.
    if (const auto report = settings.takeLoadReport(); report.isNotEmpty())
    {
        // In the standalone program too it takes its turn among the other errors, not over them.
        if (wrapperType == wrapperType_Standalone)
            juce::MessageManager::callAsync([this, alive = settingsAlive, report] {
                if (alive->load())
                    showAlert(report);
            });
        else
            waitForEditor(report);
    }
    presetDatabase.showLoadReport();
    return editor;
}

void AudioPluginAudioProcessor::saveSettings()
{
    if (settings.isChanged())
        settings.saveLater();
}

bool AudioPluginAudioProcessor::hasEditor() const
{
    return true;
}

int AudioPluginAudioProcessor::getNumPrograms()
{
    // While a large user library loads, the factory presets: the host is told when the list is
    // whole (onLoaded), and its thread never waits for the load.
    return juce::jmax(1, presetDatabase.getNumEntries());
}

int AudioPluginAudioProcessor::getCurrentProgram()
{
    return currentProgram;
}

void AudioPluginAudioProcessor::setCurrentProgram(int index)
{
    // A program not applied is a refusal the wrappers can report, as a refused state is: a host
    // restoring a project by program number would otherwise take it for restored. One beyond
    // the list of a library still loading is applied once the list is whole; the host's thread
    // does not wait for it. A later choice replaces it.
    programAfterLoad = -1;
    if (index >= presetDatabase.getNumEntries() && presetDatabase.isLoading())
    {
        programAfterLoad = index;
        // Loaded meanwhile: applied here, unless the list's news took it first.
        if (presetDatabase.isLoading() || programAfterLoad.exchange(-1) < 0)
        {
            cLog::getInstance().log(kInfo, "Program %d applied once the preset library is loaded", index);
            return;
        }
    }
    if (index < 0 || index >= presetDatabase.getNumEntries())
    {
        cLog::getInstance().log(kError, "Program %d refused: the library holds %d presets; the sound stays as it was", index,
                                presetDatabase.getNumEntries());
        stateRefusedOnThisThread = true;
        return;
    }
    cLog::getInstance().log(kInfo, "Set Current program: %d", index);
    // A preset that failed to load leaves the program where it was: the host and the editor
    // would otherwise show a preset whose values were never applied.
    if (!loadPreset(presetDatabase.getEntry(index)))
    {
        stateRefusedOnThisThread = true;
        return;
    }
    currentProgram = index;
    messages.post({ GlobalMessages::kProgramChanged, 0, 0 });
    notifyHostOfProgram(index);
}

const juce::String AudioPluginAudioProcessor::getProgramName(int index)
{
    if (index >= 0 && index < presetDatabase.getNumEntries())
        return presetDatabase.getEntryName(index);
    return juce::String::formatted("Program %d", index + 1);
}

void AudioPluginAudioProcessor::changeProgramName(int, const juce::String&)
{
}

void AudioPluginAudioProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    destData.reset();
    // Controllers already played whose news the message loop has not taken yet (it may rest for
    // half a second) belong to what is saved: a host saving, or a program closing, right after them
    // would keep the values before.
    if (juce::MessageManager::existsAndIsCurrentThread())
        wake.drain();
    // The preset's record as the library holds it decides what the state leaves there. While a
    // large library loads the record is saved whole, unless the library is still to name the
    // preset (no factory presets): only then is its load waited for.
    if (presetDatabase.getCurrentPreset().filename.isEmpty())
        presetDatabase.waitUntilLoaded();
    juce::XmlElement data("data");
    if (auto tree = copyParameterState().createXml())
        data.addChildElement(tree.release());
    const auto current = presetDatabase.getCurrentPreset();
    // Only where the tone that plays is not the preset's own: a reader without it takes the
    // saved tree's, so every other state reads and writes as before.
    const int soundId = presetSoundId.load();
    const bool otherTone = soundId >= 0 && soundId != currentSoundId();
    const auto write = [&](const juce::StringArray& inLibrary) {
        if (auto* previous = cUserXml::findChild(data, Parameters::PresetId::presetData))
            data.removeChildElement(previous, true);
        auto* record = data.createNewChildElement(Parameters::PresetId::presetData);
        current.writeToXml(*record, inLibrary);
        if (otherTone)
            record->setAttribute(Parameters::PresetId::soundId, soundId);
        return cUserXml::toText(data, juce::XmlElement::TextFormat().singleLine());
    };
    const auto check = [](const std::string& text) {
        return cUserXml::checkText(juce::String::fromUTF8(text.data(), static_cast<int>(text.size())));
    };

    // The framework's framing (a magic number, the text's length, the text and a NUL), around
    // text that the reader takes back.
    auto text = write({});
    auto refusal = check(text);
    if (refusal.isNotEmpty() || static_cast<juce::int64>(text.size()) > kStateBytesEveryHostKeeps)
    {
        // Beyond what a load reads back, or what every host keeps: the record's largest parts
        // stay in the library, which holds them as they are and where a load takes them from,
        // one after another until the state is small enough.
        juce::StringArray inLibrary, leftOut;
        for (const auto& field : fieldsTheLibraryHolds(current))
        {
            inLibrary.add(field);
            auto smaller = write(inLibrary);
            if (check(smaller).isNotEmpty())
                continue;
            text = std::move(smaller);
            refusal = {};
            leftOut = inLibrary;
            if (static_cast<juce::int64>(text.size()) <= kStateBytesEveryHostKeeps)
                break;
        }
        if (!leftOut.isEmpty())
            cLog::getInstance().log(kInfo, "State saved with the preset's %s left in the library",
                                    leftOut.joinIntoString(", ").toRawUTF8());
    }
    // A state the reader would refuse is not handed out, so the host's save fails and the state
    // it saved before stays.
    if (refusal.isNotEmpty())
    {
        cLog::getInstance().log(kError, "State not saved: it would be %s, beyond what a load reads back",
                                refusal.toRawUTF8());
        saveFailedOnThisThread = true;
        return;
    }
    juce::MemoryOutputStream out(destData, false);
    out.writeInt(kStateMagic);
    out.writeInt(static_cast<int>(text.size()));
    out.write(text.data(), text.size());
    out.writeByte(0);
}

juce::StringArray AudioPluginAudioProcessor::fieldsTheLibraryHolds(const PresetEntry& record) const
{
    const int index = presetDatabase.indexOf(record);
    if (index < 0)
        return {};
    const auto library = presetDatabase.getEntry(index);
    if (library != record)
        return {};
    // Largest first: what a field takes in a state, elements counted as the reader counts them.
    std::vector<std::pair<juce::int64, juce::String>> sizes;
    for (const auto& field : PresetEntry::libraryFields())
    {
        if (!record.sameField(library, field))
            continue;
        const auto size = record.fieldBytes(field);
        if (size > 0)
            sizes.emplace_back(size, field);
    }
    std::stable_sort(sizes.begin(), sizes.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    juce::StringArray fields;
    for (const auto& [size, field] : sizes)
        fields.add(field);
    return fields;
}

void AudioPluginAudioProcessor::takeFromLibrary(PresetEntry& record, const PresetEntry::XmlRead& read)
{
    for (int i = 0; i < read.unreadable.size(); ++i)
        cLog::getInstance().log(kError, "Saved state: the preset's %s cannot be read (%s)", read.unreadable[i].toRawUTF8(),
                                read.unreadableWhy[i].toRawUTF8());
    for (const auto& leftOut : read.leftOut)
        cLog::getInstance().log(kError, "Saved state: the preset's %s", leftOut.toRawUTF8());
    auto wanted = read.inLibrary;
    wanted.addArray(read.unreadable);
    wanted.removeDuplicates(false);
    if (wanted.isEmpty())
        return;
    // The preset is found by its id, wherever the library has moved its file since; else by its
    // file name, unless the record there is plainly another preset: another id and another name.
    // (An id the library did not store when the state was saved is stored as a new one by the
    // library's next rewrite, so an id alone does not tell.)
    int index = presetDatabase.indexOfId(record.id);
    bool otherPreset = false;
    if (index < 0)
    {
        index = presetDatabase.indexOf(record);
        const auto there = presetDatabase.getEntry(index);
        if (index >= 0 && !record.id.isNull() && there.storedId.isNotEmpty()
            && (read.inLibrary.contains(Parameters::PresetId::name) || there.name != record.name))
        {
            otherPreset = true;
            index = -1;
        }
    }
    const auto list = wanted.joinIntoString(", ");
    const auto name = cUtf8::shortened(record.filename, 200);
    if (index < 0)
    {
        cLog::getInstance().log(kError, "Saved state: the preset library holds %s \"%s\" to take its %s from; %s",
                                otherPreset ? "another preset than the state's under" : "no preset", name.toRawUTF8(),
                                list.toRawUTF8(), read.inLibrary.isEmpty() ? "what could be read is kept" : "they stay empty");
        // Notes the state left to the library are lost to this project unless the musician
        // finds the preset again: said where they see it.
        if (!read.inLibrary.isEmpty())
            presetDatabase.tell("The preset \"" + cUtf8::shortened(record.name.isNotEmpty() ? record.name : record.filename, 200)
                                + "\" whose " + read.inLibrary.joinIntoString(", ")
                                + " this project's state left in the preset library "
                                + (otherPreset ? "has been replaced there by another preset of the same file name"
                                               : "is no longer there")
                                + ": the restored preset has none. Its sound is restored.");
        return;
    }
    const auto library = presetDatabase.getEntry(index);
    record.filename = library.filename;
    record.type = library.type;
    for (const auto& field : wanted)
        record.takeField(library, field);
    if (!read.unreadable.isEmpty())
        cLog::getInstance().log(kError, "Saved state: the preset's %s taken from the library instead",
                                read.unreadable.joinIntoString(", ").toRawUTF8());
}

int64_t AudioPluginAudioProcessor::stateSizeFromHeader(const uint8_t* header)
{
    const auto why = framingRefusal(header);
    if (why.isEmpty())
        return 8 + static_cast<juce::int64>(juce::ByteOrder::littleEndianInt(juce::addBytesToPointer(header, 4))) + 1;
    cLog::getInstance().log(kError, "Saved state refused: %s; the sound stays as it was", why.toRawUTF8());
    return -1;
}

void AudioPluginAudioProcessor::stateStreamRefused(const char* why)
{
    cLog::getInstance().log(kError, "Saved state refused: %s; the sound stays as it was", why);
}

bool AudioPluginAudioProcessor::encodedStateFits(const char* text, size_t size, juce::String* why)
{
    // "<count>.<characters>", six bits a character. The framework reads the count as a number
    // (blanks, a sign, digits) and makes a block of that many bytes before it looks at a
    // character; text without the '.' decodes to nothing.
    if (size > 0 && text[size - 1] == 0)
        --size;
    constexpr auto kMostCharacters = (kMaxStateBytes * 8 + 5) / 6 + 24;
    juce::String reason;
    // The length is judged before the text is searched: a host's oversized value is refused unread.
    const bool tooLong = static_cast<juce::int64>(size) > kMostCharacters;
    const auto* dot = tooLong ? nullptr : static_cast<const char*>(std::memchr(text, '.', size));
    if (tooLong)
        reason = "its text is " + juce::String(static_cast<juce::int64>(size)) + " characters long, more than a state takes";
    else if (dot != nullptr)
    {
        const char* p = text;
        // Every blank the framework's number reader passes over (vertical tab and form feed too).
        while (p < dot && (*p == ' ' || (*p >= '\t' && *p <= '\r')))
            ++p;
        const bool negative = p < dot && *p == '-';
        if (p < dot && (*p == '-' || *p == '+'))
            ++p;
        const char* digits = p;
        juce::int64 count = 0;
        // Read far enough to be told in sizes; any more digits are only shown.
        for (; p < dot && *p >= '0' && *p <= '9' && count < 1000000000000000LL; ++p)
            count = count * 10 + (*p - '0');
        // Where its digits end: a count of more digits than were read is shown as written.
        const char* digitsEnd = p;
        while (digitsEnd < dot && *digitsEnd >= '0' && *digitsEnd <= '9')
            ++digitsEnd;
        const bool whole = digitsEnd == p;
        const auto characters = static_cast<juce::int64>(text + size - dot - 1);
        // As many bytes as the framework makes of the characters: six bits each.
        const auto takes = (count * 8 + 5) / 6;
        // The count as it is written, up to a line's width.
        const auto written = juce::String(digits, static_cast<size_t>(std::min<juce::int64>(digitsEnd - digits, 60)))
                             + (digitsEnd - digits > 60 ? "..." : "");
        const bool unreadable = digits == digitsEnd && p < dot;
        if (unreadable)
            // What the framework would make of it is its own business (another blank it knows, in
            // the host's locale): no state of ours is written so.
            reason = "its size is not written as a number";
        else if (negative && count > 0)
            reason = "it states a negative size (-" + written + " bytes)";
        else if (count > kMaxStateBytes)
            reason = "it states a size of " + (whole ? readableSize(count) + " (" + written + " bytes)" : written + " bytes")
                     + ", more than the " + readableSize(kMaxStateBytes) + " a state may hold";
        else if (characters > takes)
            reason = "it holds " + juce::String(characters) + " characters, more than the " + juce::String(count)
                     + " bytes it states take";
        else if (characters < takes)
            reason = "it is cut short: it states " + juce::String(count) + " bytes, but its text holds "
                     + juce::String(characters) + " characters, which make " + juce::String(characters * 6 / 8)
                     + " of them";
    }
    if (reason.isEmpty())
        return true;
    cLog::getInstance().log(kError, "Saved state refused: %s; the sound stays as it was", reason.toRawUTF8());
    if (why != nullptr)
        *why = reason;
    return false;
}

void AudioPluginAudioProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    // A state restored replaces a program still waiting for the library.
    programAfterLoad = -1;
    const bool refused = !restoreState(data, sizeInBytes);
    state_refused = refused;
    stateRefusedOnThisThread = stateRefusedOnThisThread || refused;
}

bool AudioPluginAudioProcessor::takeStateRefusalOnThisThread() noexcept
{
    return std::exchange(stateRefusedOnThisThread, false);
}

bool AudioPluginAudioProcessor::takeSaveFailureOnThisThread() noexcept
{
    return std::exchange(saveFailedOnThisThread, false);
}

bool AudioPluginAudioProcessor::restoreState(const void* data, int sizeInBytes)
{
    juce::String why;
    auto xml = readSavedState(data, sizeInBytes, why);
    if (xml == nullptr)
    {
        if (why.isNotEmpty())
            cLog::getInstance().log(kError, "Saved state refused: %s; the sound stays as it was", why.toRawUTF8());
        else
            cLog::getInstance().log(kError, "Saved state refused: no readable state in %d bytes; the sound stays as it was",
                                    sizeInBytes);
        return false;
    }
    if (cUserXml::isNamed(*xml, Parameters::treeId))
    {
        replaceParameterState(juce::ValueTree::fromXml(*xml));
        return true;
    }
    auto* tree = cUserXml::findChild(*xml, Parameters::treeId);
    auto* element = cUserXml::findChild(*xml, Parameters::PresetId::presetData);
    if (tree == nullptr && element == nullptr)
    {
        cLog::getInstance().log(kError, "Saved state refused: <%s> holds neither parameters nor a preset record",
                                xml->getTagName().toRawUTF8());
        return false;
    }
    if (tree != nullptr)
        replaceParameterState(juce::ValueTree::fromXml(*tree));
    if (element != nullptr)
    {
        const auto readRecord = [this, element](PresetEntry& record) {
            record = presetDatabase.getCurrentPreset();
            // A saved record without tags had none: the tags of the preset that was current
            // before must not come back with it.
            record.tags.clear();
            return record.readFromXml(element);
        };
        PresetEntry record;
        auto read = readRecord(record);
        // What the state left in the library is taken from it once it is whole: only such a
        // state waits for a library still loading.
        if ((!read.inLibrary.isEmpty() || !read.unreadable.isEmpty()) && presetDatabase.isLoading())
        {
            presetDatabase.waitUntilLoaded();
            read = readRecord(record);
        }
        takeFromLibrary(record, read);
        // A state written before the record carried its preset's tone, or whose attribute names
        // no Sound Id (not a whole number, or beyond the parameter's range): the tone it restored.
        presetSoundId = currentSoundId();
        if (element->hasAttribute(Parameters::PresetId::soundId))
        {
            const auto text = element->getStringAttribute(Parameters::PresetId::soundId).trim();
            const int id = cUserXml::parseInt(text);
            const auto* parameter = parameters.getParameter(Parameters::ID::soundId);
            const auto* ranged = dynamic_cast<const juce::RangedAudioParameter*>(parameter);
            if (text.isNotEmpty() && text.containsOnly("0123456789") && text.length() <= 9 && ranged != nullptr
                && id >= ranged->getNormalisableRange().start && id <= ranged->getNormalisableRange().end)
                presetSoundId = id;
        }
        presetDatabase.setCurrentPreset(record);
        syncCurrentProgram(false);
    }
    return true;
}

bool AudioPluginAudioProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    if (layouts.outputBuses.isEmpty())
        return false;
    return layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
}

bool AudioPluginAudioProcessor::loadPreset(const PresetEntry& record)
{
    // The library makes the record current only when its file holds a parameter tree.
    auto xml = presetDatabase.readPresetFile(record);
    if (xml == nullptr)
    {
        presetDatabase.reportError("Error loading preset");
        return false;
    }
    if (!cUserXml::isNamed(*xml, Parameters::treeId))
        return false;
    replaceParameterState(juce::ValueTree::fromXml(*xml));
    presetSoundId = currentSoundId();
    return true;
}

int AudioPluginAudioProcessor::currentSoundId() const
{
    return ParameterDispatcher::readInt(parameters.getRawParameterValue(Parameters::ID::soundId));
}

int AudioPluginAudioProcessor::getPresetToneIndex() const
{
    const int soundId = presetSoundId.load();
    return soundId < 0 ? -1 : juce::jmax(0, soundInfo.findToneIndex(soundId));
}

bool AudioPluginAudioProcessor::playsOtherTone() const
{
    const int own = getPresetToneIndex();
    return (own >= 0 && own != getCurrentToneIndex()) || presetDatabase.getCurrentPreset().name.isEmpty();
}

int AudioPluginAudioProcessor::getShownProgram()
{
    if (!playsOtherTone())
        return currentProgram;
    const auto* tone = soundInfo.getTone(getCurrentToneIndex());
    if (tone == nullptr)
        return -1;
    // The first match wins, and the factory presets, one for each tone, come first. A file not
    // read yet is read, with those after it, off the message thread: until then the answer is
    // the one for a tone no preset plays.
    const int wanted = int(tone->id);
    const int count = presetDatabase.getNumEntries();
    for (int i = 0; i < count; ++i)
    {
        const int id = presetSoundIds.find(presetDatabase.getEntry(i));
        if (id == wanted)
            return i;
        if (id == PresetSoundIds::kUnknown)
        {
            juce::Array<PresetEntry> rest;
            rest.ensureStorageAllocated(count - i);
            for (int j = i; j < count; ++j)
                rest.add(presetDatabase.getEntry(j));
            presetSoundIds.search(std::move(rest), wanted);
            return -1;
        }
    }
    return -1;
}

int AudioPluginAudioProcessor::readPresetSoundId(const PresetEntry& record) const
{
    int id = PresetSoundIds::kNone;
    if (const auto xml = presetDatabase.peekPresetFile(record); xml != nullptr && cUserXml::isNamed(*xml, Parameters::treeId))
        for (const auto* parameter : xml->getChildIterator())
            if (parameter->getStringAttribute("id") == Parameters::ID::soundId)
                id = parameter->getIntAttribute("value", PresetSoundIds::kNone);
    // A negative value names no tone; kUnknown would only be asked for again.
    return juce::jmax(PresetSoundIds::kNone, id);
}

PresetEntry AudioPluginAudioProcessor::getShownPreset()
{
    PresetEntry current = presetDatabase.getCurrentPreset();
    const auto* tone = soundInfo.getTone(getCurrentToneIndex());
    if (!playsOtherTone() || tone == nullptr)
        return current;
    const int program = getShownProgram();
    PresetEntry shown = program >= 0 ? presetDatabase.getEntry(program) : PresetEntry();
    shown.name = tone->name;
    shown.img = tone->icon;
    shown.instrument = tone->group;
    // The colour of the first preset of the tone's group, as the presets of a group share one.
    shown.color = current.color;
    for (int i = 0; i < presetDatabase.getNumEntries(); ++i)
        if (const PresetEntry entry = presetDatabase.getEntry(i); entry.instrument == tone->group)
        {
            shown.color = entry.color;
            break;
        }
    return shown;
}

bool AudioPluginAudioProcessor::storePreset(PresetEntry record, bool overwrite)
{
    auto xml = copyParameterState().createXml();
    if (xml == nullptr)
        return false;
    const int soundId = currentSoundId();
    const bool failed = overwrite ? presetDatabase.overwritePreset(record, *xml) : presetDatabase.addPreset(record, *xml);
    if (failed)
        return false;
    PresetSoundIds::forgetEverywhere(record);
    presetSoundId = soundId;
    syncCurrentProgram(true);
    return true;
}

void AudioPluginAudioProcessor::storePresetWhenFree(PresetEntry record, bool overwrite, std::function<void(bool)> done)
{
    auto xml = copyParameterState().createXml();
    // The library calls back on the message thread, never after it is gone with this processor.
    presetDatabase.storePreset(record, std::move(xml), overwrite, [this, done, soundId = currentSoundId()](bool stored, const PresetEntry& saved) {
        if (stored)
        {
            PresetSoundIds::forgetEverywhere(saved);
            presetSoundId = soundId;
            syncCurrentProgram(true);
        }
        if (done)
            done(stored);
    });
}

bool AudioPluginAudioProcessor::deletePreset(const PresetEntry& record)
{
    if (presetDatabase.deletePreset(record) != 0)
        return false;
    followDeletion(record);
    return true;
}

void AudioPluginAudioProcessor::deletePresetWhenFree(const PresetEntry& record, std::function<void(bool)> done)
{
    // The library calls back on the message thread, never after it is gone with this processor.
    presetDatabase.deletePresetWhenFree(record, [this, done, record](bool deleted) {
        if (deleted)
            followDeletion(record);
        if (done)
            done(deleted);
    });
}

void AudioPluginAudioProcessor::followDeletion(const PresetEntry& deleted)
{
    // A preset saved later under the same file name is read afresh.
    PresetSoundIds::forgetEverywhere(deleted);
    // The loaded preset itself went: the sound stays, and no view names a preset that is gone
    // (the carousel names the tone that plays).
    if (PresetEntry current = presetDatabase.getCurrentPreset(); current == deleted)
    {
        current.name.clear();
        presetDatabase.setCurrentPreset(current);
    }
    // The entries behind the deleted one moved up; when the loaded preset itself went, the
    // program index stays where it was, within the shorter list.
    const int index = presetDatabase.indexOf(presetDatabase.getCurrentPreset());
    const int last = juce::jmax(0, presetDatabase.getNumEntries() - 1);
    currentProgram = index >= 0 ? index : juce::jlimit(0, last, currentProgram.load());
    messages.post({ GlobalMessages::kProgramChanged, 0, 0 });
    updateHostDisplay(juce::AudioProcessorListener::ChangeDetails().withProgramChanged(true));
}

void AudioPluginAudioProcessor::syncCurrentProgram(bool notifyHost)
{
    const int index = presetDatabase.indexOf(presetDatabase.getCurrentPreset());
    if (index < 0)
        return;
    currentProgram = index;
    messages.post({ GlobalMessages::kProgramChanged, 0, 0 });
    if (notifyHost)
        notifyHostOfProgram(index);
}

void AudioPluginAudioProcessor::stepProgram(int step)
{
    const int count = presetDatabase.getNumEntries();
    int current = juce::jmax(0, currentProgram.load());
    if (count > 0 && current >= count)
        current = count - 1;
    const int target = current + step;
    if (target >= 0 && target <= juce::jmax(0, count - 1))
        setCurrentProgram(target);
}

void AudioPluginAudioProcessor::loadProgram(int index)
{
    if (index < 0 || index >= presetDatabase.getNumEntries())
        return;
    currentProgram = index;
    loadPreset(presetDatabase.getEntry(index));
}

void AudioPluginAudioProcessor::notifyHostOfProgram(int index)
{
    // Programs saved after the host asked for the count are selectable but unknown to it.
    if (index < programCount)
        updateHostDisplay(juce::AudioProcessorListener::ChangeDetails().withProgramChanged(true));
}

juce::ValueTree AudioPluginAudioProcessor::copyParameterState()
{
    // A host's value taken on the audio thread reaches the tree once the message thread tells of
    // it; a state saved before then holds it too. The marks are read before the tree is copied:
    // the message thread writes the tree before it clears a mark, so a value told meanwhile is
    // in the copy or written into it here.
    std::vector<int> untold;
    for (int index = 0; index < hostTakeCount; ++index)
        if (hostTakes[static_cast<size_t>(index)].untold.load(std::memory_order_acquire))
            untold.push_back(index);
    auto state = parameters.copyState();
    for (const int index : untold)
    {
        const HostTake& take = hostTakes[static_cast<size_t>(index)];
        auto child = state.getChildWithProperty("id", take.parameter->getParameterID());
        if (child.isValid())
            child.setProperty("value", take.value->load(), nullptr);
    }
    keepValuesThatAreNotNumbers(state, parameters, false);
    return state;
}

void AudioPluginAudioProcessor::replaceParameterState(juce::ValueTree state)
{
    keepValuesThatAreNotNumbers(state, parameters);
    loadingPreset = true;
    parameters.replaceState(state);
    putParametersFirst(parameters.state, parameters);
    syncToneIndex();
    loadingPreset = false;
    forceResend = true;
}

//==============================================================================
void AudioPluginAudioProcessor::parameterChanged(const juce::String& parameterID, float)
{
    if (macros != nullptr && macros->handleParameterChange(parameterID, loadingPreset.load()))
        return;
    if (parameterID == Parameters::ID::soundId)
        syncToneIndex();
}

void AudioPluginAudioProcessor::applyChosenTableAgain(const juce::String& choiceId)
{
    if (choiceId != Parameters::ID::temperamentPreset && choiceId != Parameters::ID::velcompPreset)
        return;
    auto* choice = parameters.getParameter(choiceId);
    if (macros == nullptr || choice == nullptr)
        return;
    // The values change inside a gesture on the choice, as they do when the box sets it.
    choice->beginChangeGesture();
    macros->handleParameterChange(choiceId, false);
    choice->endChangeGesture();
}

void AudioPluginAudioProcessor::soundfontLoadingFinished()
{
    // The engine builds the banks' kinds ahead; the audio thread takes the banks once they are.
    if (wantLoadedTones())
        banksPending = true;
    logSoundProblem();
}

juce::File AudioPluginAudioProcessor::getSoundListFile()
{
    return cPluginPath().getPath(cPluginPath::kFactorySound).getChildFile("sound_list.kql");
}

juce::String AudioPluginAudioProcessor::getSoundProblem() const
{
    const bool finished = loader.isFinished();
    juce::StringArray failed;
    if (finished)
        for (const auto& report : loader.getReports())
            if (!report.loaded)
                failed.add(report.filename);
    static const juce::File command = SoundCheck::installedCommand();
    return SoundCheck::describe(getSoundListFile(), soundListResult, soundInfo.getSoundfontCount(), finished, failed,
                                finished ? static_cast<int>(loader.getBanks().size()) : 0, command);
}

// The plug-ins have no window of their own until the host opens one: the log says it at once.
void AudioPluginAudioProcessor::logSoundProblem()
{
    const auto problem = getSoundProblem();
    if (problem.isEmpty() || problem == loggedSoundProblem)
        return;
    loggedSoundProblem = problem;
    // A log line holds some 200 characters: the text goes in lines cut between words, so the
    // command at its end is not lost.
    constexpr int kLineLength = 200;
    auto rest = problem.replace("\n\n", " ").trim();
    while (rest.isNotEmpty())
    {
        int cut = rest.length();
        if (cut > kLineLength)
        {
            cut = rest.substring(0, kLineLength).lastIndexOfChar(' ');
            if (cut <= 0)
                cut = kLineLength;
        }
        cLog::getInstance().log(kError, "%s", rest.substring(0, cut).toRawUTF8());
        rest = rest.substring(cut).trimStart();
    }
}

void AudioPluginAudioProcessor::soundfontLoadingProgress(const SoundfontLoadingProgress&)
{
}

//==============================================================================
juce::String AudioPluginAudioProcessor::getWrapperName() const
{
    if (wrapperType == wrapperType_Undefined && is_clap)
        return "CLAP";
    return juce::AudioProcessor::getWrapperTypeDescription(wrapperType);
}

int AudioPluginAudioProcessor::getLastProgramIndex() const
{
    return juce::jmax(0, presetDatabase.getNumEntries() - 1);
}

int AudioPluginAudioProcessor::getKeyboardMidiChannel() const
{
    const int channel = settings.getMidiChannel();
    return channel == cSettings::kAnyChannel ? 1 : channel;
}

int AudioPluginAudioProcessor::getKeyboardMidiChannelMask() const
{
    const int channel = settings.getMidiChannel();
    if (channel < 1 || channel > 16)
        return 0xFFFF;
    return 1 << (channel - 1);
}

juce::String AudioPluginAudioProcessor::getToneName(int index) const
{
    if (const cSoundInfo::cToneInfo* tone = soundInfo.getTone(index))
        return tone->name;
    return "No Sound";
}

int AudioPluginAudioProcessor::findToneById(int id) const
{
    return juce::jmax(0, soundInfo.findToneIndex(id));
}

juce::String AudioPluginAudioProcessor::getProgramInstrument(int index) const
{
    if (index >= 0 && index < presetDatabase.getNumEntries())
        return presetDatabase.getEntry(index).instrument;
    return juce::String::formatted("Group %d", index + 1);
}

int AudioPluginAudioProcessor::getProgramImage(int index) const
{
    if (index >= 0 && index < presetDatabase.getNumEntries())
        return presetDatabase.getEntry(index).img;
    return 0;
}

bool AudioPluginAudioProcessor::isReceiveChannel(int channel) const
{
    const int receive = settings.getMidiChannel();
    return channel < 1 || channel > 16 || receive == cSettings::kAnyChannel || receive == channel;
}

juce::RangedAudioParameter* AudioPluginAudioProcessor::findParameter(const juce::String& id) const
{
    return parameters.getParameter(id);
}

int AudioPluginAudioProcessor::getFloatParameterValue(const juce::String& id) const
{
    if (auto* parameter = dynamic_cast<juce::AudioParameterFloat*>(parameters.getParameter(id)))
        return static_cast<int>(parameter->get());
    return 0;
}

int AudioPluginAudioProcessor::getIntParameterValue(const juce::String& id) const
{
    if (auto* parameter = dynamic_cast<juce::AudioParameterInt*>(parameters.getParameter(id)))
        return parameter->get();
    return 0;
}

juce::StringArray AudioPluginAudioProcessor::getToneInfoList() const
{
    juce::StringArray names;
    for (int i = 0; i < 6; ++i)
        names.add("None");
    if (soundInfo.getToneCount() == 0 || synth == nullptr)
        return names;

    const int id = ParameterDispatcher::readInt(parameters.getRawParameterValue(Parameters::ID::soundId));
    const int index = soundInfo.findToneIndex(id);
    const cSoundInfo::cToneInfo* tone = soundInfo.getTone(juce::jmax(0, index));
    const cXProgram key(tone->pc, tone->cc00, tone->cc32);
    for (const cXfont* bank : synth->getFontList())
    {
        if (const cXPreset* preset = bank->findPreset(key))
        {
            for (int i = 0; i < 6; ++i)
                names.set(i, cSoundInfo::getControlKindName(preset->getControls().getControl(i)));
            break;
        }
    }
    return names;
}

//==============================================================================
void AudioPluginAudioProcessor::prepareToPlay(double sampleRate, int samplesPerBlock)
{
    hostBlockSize = samplesPerBlock;
    prepared = false;
    hostSampleRate = sampleRate;
    bypassStep = 1.0f / static_cast<float>(std::max(1.0, std::round(kBypassRampSeconds * sampleRate)));
    // An engine kept at the same rate still holds what played before.
    silenceEngine();
    startEngine(sampleRate);
    resetSentValues();
    syncToneIndex();
    forceResend = true;
    if (audioProcessorThread != nullptr)
    {
        engineSampleRate = audioProcessorThread->getSampleRate();
        engineBlockSize = audioProcessorThread->getBlockSize();
    }
    // Keys pressed while nothing played are not played late; the state shows the MIDI input anew.
    keyboardState.reset();
    keyQueue.reset();
    midiOrder.reserve();
    std::fill(&shownKeys[0][0], &shownKeys[0][0] + sizeof(shownKeys), uint8_t(0));
    shownSerial = ~playedSerial.load();
    cLog::getInstance().log(kInfo, "prepareToPlay: samplesPerBlockExpected %d, newSampleRate %f", samplesPerBlock,
                            sampleRate);
    prepared = true;
}

void AudioPluginAudioProcessor::releaseResources()
{
    silenceEngine();
}

void AudioPluginAudioProcessor::reset()
{
    silenceEngine();
}

void AudioPluginAudioProcessor::silenceEngine()
{
    std::fill(std::begin(heldKeys), std::end(heldKeys), uint16_t(0));
    // The engine lets the sustain and sostenuto pedals up with the rest.
    for (const int number : { 64, 66 })
        std::fill(std::begin(pedalValues[pedalIndex(number)]), std::end(pedalValues[pedalIndex(number)]), uint8_t(0));
    forgetPedalHolds();
    if (synth == nullptr || audioProcessorThread == nullptr)
        return;
    synth->silenceAll();
    // What still sounds then is rendered here, unheard, so that none of it reaches the host: the
    // stopped voices fade over the engine's next block (an organ's contacts over a few), then,
    // the effects and the reverb emptied, the organs' own amplifiers and cabinets ring out within
    // a tenth of a second. Last the effects and the reverb forget what reached them meanwhile.
    constexpr int kFadeBlocks = 8;
    constexpr double kRingOutSeconds = 0.25;
    constexpr float kSilentPeak = 1.0e-7f;  // -140 dB
    float left[kEngineBlockSize];
    float right[kEngineBlockSize];
    float* outputs[2] = { left, right };
    for (int block = 0; block < kFadeBlocks && audioProcessorThread->getPolyphonyJobCount() > 0; ++block)
        audioProcessorThread->render(outputs, kEngineBlockSize);
    audioProcessorThread->clearEffectTails();
    const int ringOutBlocks = static_cast<int>(kRingOutSeconds * audioProcessorThread->getSampleRate()) / kEngineBlockSize;
    for (int block = 0; block < ringOutBlocks; ++block)
    {
        audioProcessorThread->render(outputs, kEngineBlockSize);
        float peak = 0.0f;
        for (int i = 0; i < kEngineBlockSize; ++i)
            peak = std::max({ peak, std::abs(left[i]), std::abs(right[i]) });
        if (peak < kSilentPeak)
            break;
    }
    audioProcessorThread->clearEffectTails();
    // What the carry still holds was rendered before: it is delivered as silence, in its place.
    std::fill(std::begin(carryLeft), std::end(carryLeft), 0.0f);
    std::fill(std::begin(carryRight), std::end(carryRight), 0.0f);
    std::fill(std::begin(renderedSounding), std::end(renderedSounding), uint64_t(0));
    std::fill(std::begin(leavingKeys), std::end(leavingKeys), uint64_t(0));
    captureSounding();
    std::copy(std::begin(renderedSounding), std::end(renderedSounding), std::begin(heardSounding));
}

void AudioPluginAudioProcessor::startEngine(double sampleRate)
{
    const float rate = static_cast<float>(sampleRate);
    if (synth != nullptr && rate == g_engineSampleRate)
        return;
    if (synth != nullptr)
        stopEngine();

    g_engineSampleRate = rate;
    // Insert slots borrow the room of a large effect on the audio thread: it is written now, for
    // the first instrument and for one more still sounding beside it.
    cEfxBlock::stockArenas(2 * cDspEffectEfxArray::kSlotCount);
    synth = std::make_unique<cSynth>();
    audioProcessorThread = std::make_unique<cAudioProcessorThread>();
    audioProcessorThread->setMasterJoins(true);
    audioProcessorThread->startThreads();
    synth->setAudioThread(audioProcessorThread.get());
    dispatcher.setEngine(synth.get(), audioProcessorThread.get());
    // Armed again now that the engine's threads and what they use exist, so that the handler
    // runs before those are torn down too.
    processExit::arm();

    if (loader.isFinished())
        banksPending = true;
    else if (loaderOnThread)
        loader.startLoading();
    else
        loader.loadNow();
    prepareLoadedTones();

    cLog::getInstance().log(kInfo, "Synth Engine Initialized!");
}

bool AudioPluginAudioProcessor::wantLoadedTones()
{
    if (synth == nullptr || !loader.isFinished())
        return false;
    cPluginStock* stock = synth->getPluginStock();
    for (const cXfont* bank : loader.getBanks())
        if (bank != nullptr)
            stock->want(*bank);
    return true;
}

void AudioPluginAudioProcessor::prepareLoadedTones()
{
    // Banks still loading on their thread are handed over once their kinds are built.
    if (!wantLoadedTones())
        return;
    // Offline the first block waits for them, however long that takes.
    if (isNonRealtime())
        return;
    // Every kind of the demo set is built in well under a second; a slow machine plays its first
    // blocks on the silent tone rather than keep the host waiting.
    constexpr int kPrepareMilliseconds = 3000;
    if (!synth->getPluginStock()->waitUntilStocked(kPrepareMilliseconds))
        cLog::getInstance().log(kError, "Tones not all ready after %d ms", kPrepareMilliseconds);
    // No block runs while the host prepares: the channels take their instruments now, while
    // every kind is ready, rather than at the first block, when another instance sharing them
    // may just have taken them.
    else if (banksPending.exchange(false))
    {
        addLoadedSoundfonts();
        synth->selectReadyTones();
    }
}

bool AudioPluginAudioProcessor::tonesReady() const
{
    return synth != nullptr && loader.isFinished() && !banksPending.load() && !synth->getFontList().empty()
           && !synth->hasPendingTones() && synth->getPluginStock()->isStocked();
}

const cXPreset* AudioPluginAudioProcessor::findUnbuildableTone() const
{
    const cPluginStock* stock = synth->getPluginStock();
    for (int i = 0; i < kMidiChannelCount; ++i)
    {
        const cSynthChannel* channel = synth->getChannel(i);
        if (channel == nullptr || !channel->isTonePending())
            continue;
        const cXPreset* preset = channel->getPendingPreset();
        if (preset != nullptr && !stock->canProvide(preset->getPluginType(), preset->getPluginSub()))
            return preset;
    }
    return nullptr;
}

void AudioPluginAudioProcessor::waitForTonesOffline()
{
    // Offline (a host's export, the render tool) blocks come as fast as they are made: a channel
    // would play on its old tone for as many blocks as its new instrument takes to build, seconds
    // of the music, and no two exports would agree. There the render waits for the instrument,
    // however long its build takes; only a tone that can never be built is given up, and said.
    if (!isNonRealtime() || synth == nullptr)
        return;
    for (;;)
    {
        synth->selectReadyTones();
        if (!synth->hasPendingTones())
            return;
        if (const cXPreset* lost = findUnbuildableTone())
        {
            if (unbuildableTone.empty())
            {
                unbuildableTone = lost->getName();
                cLog::getInstance().log(kError, "Tone \"%s\" cannot be built: the render plays on without it",
                                        unbuildableTone.c_str());
            }
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void AudioPluginAudioProcessor::stopEngine()
{
    if (synth == nullptr)
        return;
    dispatcher.setEngine(nullptr, nullptr);
    synth->killAllVoices();
    synth->resetChannels();
    synth->detachAudioThread(audioProcessorThread.get());
    audioProcessorThread->stopThreads();
    audioProcessorThread.reset();
    // The banks belong to the loader.
    synth->clearFontList();
    synth.reset();
    voicesInUse = 0;
    effectsInUse = 0;
    cpuLoad = 0.0;
    cLog::getInstance().log(kInfo, "Synth Engine Term!");
}

void AudioPluginAudioProcessor::addLoadedSoundfonts()
{
    if (synth == nullptr || !loader.isFinished())
        return;
    synth->clearFontList();
    for (cXfont* bank : loader.getBanks())
    {
        cLog::getInstance().log(kInfo, "Add font %s to synth.", bank->getName().c_str());
        synth->addFont(bank);
    }
    synth->refreshChannels();
    forceResend = true;
    // The audio thread's part: the editor hears of the new banks from the message thread.
    wake.raise(kBanksAddedNews);
}

void AudioPluginAudioProcessor::syncToneIndex()
{
    // A NaN, which the parameter never takes, would read as Sound Id 0: the tone stays.
    const auto* raw = parameters.getRawParameterValue(Parameters::ID::soundId);
    if (raw != nullptr && std::isnan(raw->load()))
        return;
    const int id = ParameterDispatcher::readInt(raw);
    const int index = juce::jmax(0, soundInfo.findToneIndex(id));
    if (index != toneIndex.load())
    {
        toneIndex = index;
        forceResend = true;
    }
}

void AudioPluginAudioProcessor::updateEngineStatus() noexcept
{
    voicesInUse.store(audioProcessorThread->getPolyphonyJobCount(), std::memory_order_relaxed);
    effectsInUse.store(audioProcessorThread->getEffectsJobCount(), std::memory_order_relaxed);
    if (cpuLoadAsked.load(std::memory_order_relaxed))
    {
        cpuLoadAsked.store(false, std::memory_order_relaxed);
        cpuLoad.store(audioProcessorThread->getCpuLoad(), std::memory_order_relaxed);
    }
}

//==============================================================================
void AudioPluginAudioProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    renderBlock(buffer, midi);
    rampBypassGain(buffer, 1.0f);
}

void AudioPluginAudioProcessor::processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    renderBlock(buffer, midi);
    rampBypassGain(buffer, 0.0f);
}

void AudioPluginAudioProcessor::rampBypassGain(juce::AudioBuffer<float>& buffer, float target) noexcept
{
    const int channels = buffer.getNumChannels();
    const int frames = buffer.getNumSamples();
    if (bypassGain == target)
    {
        if (target == 0.0f)
            for (int channel = 0; channel < channels; ++channel)
                buffer.clear(channel, 0, frames);
        return;
    }
    float* const* data = buffer.getArrayOfWritePointers();
    for (int frame = 0; frame < frames; ++frame)
    {
        bypassGain = target > bypassGain ? std::min(target, bypassGain + bypassStep) : std::max(target, bypassGain - bypassStep);
        for (int channel = 0; channel < channels; ++channel)
            data[channel][frame] *= bypassGain;
    }
}

void AudioPluginAudioProcessor::renderBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const juce::ScopedNoDenormals noDenormals;
    // What the engine logs while it plays waits for the message thread, which prints it; a
    // block rendered on that thread itself (offline) logs as it goes.
    const cLog::ScopedRealtime realtime(wake.isWatched() && !wake.isDrainingThread());
    const int numSamples = buffer.getNumSamples();
    hostChannelCount = buffer.getNumChannels();
    // The engine writes every frame of the first two channels when it renders: clearing them
    // first would be a second pass over the block for nothing.
    const bool engineWrites = hostChannelCount >= 2 && synth != nullptr && audioProcessorThread != nullptr;
    if (!buffer.hasBeenCleared())
        for (int channel = engineWrites ? 2 : 0; channel < hostChannelCount; ++channel)
            buffer.clear(channel, 0, numSamples);

    if (synth == nullptr)
        return;

    // A plain load first: the locked exchange only when the loader has handed banks over and
    // their kinds are built, so the first note after finds its tone ready (another instance
    // sharing the ready instruments may have left fewer than the full stock). Offline the banks
    // go in at once: the render then waits for the tones they ask for.
    if (banksPending.load(std::memory_order_relaxed)
        && (isNonRealtime() || synth->getPluginStock()->hasEachReady())
        && banksPending.exchange(false))
        addLoadedSoundfonts();

    if (prepared.load() && !loadingPreset.load())
        dispatchParameterChanges();

    midiOrder.arrange(midi, numSamples);
    notePlayedKeys(midi);
    playQueuedKeys();
    waitForTonesOffline();

    if (hostChannelCount >= 2)
    {
        renderWithMidi(buffer, midi, 0, numSamples);
        midi.clear();
    }
    if (std::exchange(mirroredThisBlock, false))
        wake.raise(kControllerNews);
    updateEngineStatus();
    if (voicesInUse.load(std::memory_order_relaxed) > 0 || blockSounds(buffer))
        processSounding::note();
    if (cLog::getInstance().hasDeferred())
        wake.raise(kLogNews);
}

bool AudioPluginAudioProcessor::blockSounds(const juce::AudioBuffer<float>& buffer) noexcept
{
    // Below the quietest a 16-bit recording holds: a reverb's last whisper is silence here.
    constexpr float kSoundingPeak = 1.6e-5f;  // -96 dB
    for (int channel = 0; channel < std::min(2, buffer.getNumChannels()); ++channel)
    {
        const float* data = buffer.getReadPointer(channel);
        for (int frame = 0; frame < buffer.getNumSamples(); ++frame)
            if (std::abs(data[frame]) > kSoundingPeak)
                return true;
    }
    return false;
}

void AudioPluginAudioProcessor::handleNoteOn(juce::MidiKeyboardState*, int midiChannel, int midiNoteNumber,
                                             float velocity)
{
    queueKey(juce::MidiMessage::noteOn(midiChannel, midiNoteNumber, velocity));
}

void AudioPluginAudioProcessor::handleNoteOff(juce::MidiKeyboardState*, int midiChannel, int midiNoteNumber,
                                              float velocity)
{
    queueKey(juce::MidiMessage::noteOff(midiChannel, midiNoteNumber, velocity));
}

void AudioPluginAudioProcessor::queueKey(const juce::MidiMessage& message)
{
    // What showPlayedKeys shows was played already.
    if (showingThread.load() == juce::Thread::getCurrentThreadId() || message.getRawDataSize() != 3)
        return;
    const auto scope = keyQueue.write(1);
    if (scope.blockSize1 + scope.blockSize2 == 0)
        return;
    const juce::uint8* data = message.getRawData();
    std::copy(data, data + 3, queuedKeys[scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2]);
}

void AudioPluginAudioProcessor::playQueuedKeys()
{
    // The editor's keys start with the next engine block; with no stereo output, as with the
    // host's MIDI, nothing plays and they are dropped.
    const int ready = keyQueue.getNumReady();
    if (ready == 0)
        return;
    const auto scope = keyQueue.read(ready);
    const auto playRange = [this](int start, int size) {
        for (int i = start; i < start + size; ++i)
            if (hostChannelCount >= 2)
                handleMidiMessage(juce::MidiMessage(queuedKeys[i][0], queuedKeys[i][1], queuedKeys[i][2]));
    };
    playRange(scope.startIndex1, scope.blockSize1);
    playRange(scope.startIndex2, scope.blockSize2);
}

void AudioPluginAudioProcessor::notePlayedKeys(const juce::MidiBuffer& midi) noexcept
{
    bool changed = false;
    for (const juce::MidiMessageMetadata event : midi)
    {
        if (event.numBytes < 3)
            continue;
        const juce::uint8* data = event.data;
        const int channel = data[0] & 0x0f;
        const int type = data[0] & 0xf0;
        if (type == 0x90 || type == 0x80)
        {
            const uint8_t velocity = type == 0x90 ? static_cast<uint8_t>(data[2] & 0x7f) : uint8_t(0);
            playedKeys[channel][data[1] & 0x7f].store(velocity, std::memory_order_relaxed);
            changed = true;
        }
        else if (type == 0xb0 && data[1] >= 123) // All Notes Off, alone or with a mode change
        {
            for (auto& key : playedKeys[channel])
                key.store(0, std::memory_order_relaxed);
            changed = true;
        }
    }
    if (changed)
    {
        playedSerial.fetch_add(1, std::memory_order_release);
        // On the next tick, so an editor at rest draws the keys within a tick of their note.
        wake.raise(kPlayedKeysNews);
    }
}

void AudioPluginAudioProcessor::showPlayedKeys()
{
    const uint32_t serial = playedSerial.load(std::memory_order_acquire);
    if (serial == shownSerial)
        return;
    shownSerial = serial;
    showingThread = juce::Thread::getCurrentThreadId();
    for (int channel = 0; channel < 16; ++channel)
        for (int key = 0; key < kKeyCount; ++key)
        {
            const uint8_t velocity = playedKeys[channel][key].load(std::memory_order_relaxed);
            if (velocity == shownKeys[channel][key])
                continue;
            shownKeys[channel][key] = velocity;
            if (velocity > 0)
                keyboardState.noteOn(channel + 1, key, velocity * (1.0f / 127.0f)); // as MidiMessage has it
            else
                keyboardState.noteOff(channel + 1, key, 0.0f);
        }
    showingThread = nullptr;
}

void AudioPluginAudioProcessor::renderWithMidi(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi,
                                               int startSample, int numSamples)
{
    // Every event is handled just before the first engine block that starts at or after it, so
    // one MIDI stream renders the same whatever the host's block size (notes are never early and
    // at most 63 frames late). Engine blocks start where the carry runs out, then every 64 frames.
    const int end = startSample + numSamples;
    // Events lie inside the range; a range of no frames still plays its events, at its start.
    const int eventEnd = std::max(end, startSample + 1);
    const int firstBoundary = startSample + (kEngineBlockSize - carryPosition) % kEngineBlockSize;
    // The engine clock stamps the event at its own frame, not at the boundary that holds it:
    // the layers' time rules see the performance's timing to the sample.
    // The frames written so far: those up to `split`.
    int split = startSample;
    const auto handleAt = [this, &buffer, &split](const juce::MidiMessageMetadata& event, int boundary) {
        // Only channel messages play; a system-exclusive one would be copied to the heap first.
        if (event.numBytes < 1 || event.data[0] < 0x80 || event.data[0] >= 0xf0)
            return;
        juce::MidiMessage message = event.getMessage();
        message.setTimeStamp(event.samplePosition);
        cEngineClock& clock = audioProcessorThread->getClock();
        clock.placeEvent(boundary - event.samplePosition);
        handleMidiMessage(message);
        clock.placeEvent(0);
        const int receiveChannel = dispatcher.getReceiveChannel();
        if (message.isControllerOfType(120)
            && (receiveChannel == cSettings::kAnyChannel || receiveChannel == message.getChannel()))
            startStopFade(buffer, event.samplePosition, split, boundary);
        else if (message.isNoteOn() && stopFrames > 0)
            // A note struck during the stop is heard once what was stopped has gone, rising
            // from silence: lifted sooner, the output would bring back the engine's own fade of
            // the stopped notes, after their note-ends.
            stopRising = true;
        waitForTonesOffline();
    };
    const auto boundaryOf = [firstBoundary](int position) {
        int boundary = firstBoundary;
        if (position > boundary)
            boundary += (position - boundary + kEngineBlockSize - 1) / kEngineBlockSize * kEngineBlockSize;
        return boundary;
    };

    // The events one engine block takes are handled together: strikes and controller values it
    // would never hear are left out, so a flood costs what its audible part costs.
    const auto takeGroup = [&](juce::MidiBufferIterator first, int boundary) {
        auto last = first;
        while (last != midi.cend() && (*last).samplePosition < eventEnd && boundaryOf((*last).samplePosition) == boundary)
            ++last;
        // A group larger than the scan's room is taken in parts, each on its own.
        for (auto part = first; part != last;)
        {
            const int marked = markUnheardEvents(part, last);
            for (int index = 0; index < marked; ++index, ++part)
                if (!superseded[index])
                    handleAt(*part, boundary);
        }
        return last;
    };

    auto it = midi.findNextSamplePosition(startSample);
    while (it != midi.cend())
    {
        const int position = (*it).samplePosition;
        if (position >= eventEnd)
            break;
        const int boundary = boundaryOf(position);
        if (boundary >= end)
            break;
        if (boundary > split)
        {
            renderEngineBlocks(buffer, split, boundary - split);
            split = boundary;
        }
        it = takeGroup(it, boundary);
    }
    if (split < end)
        renderEngineBlocks(buffer, split, end - split);
    split = end;
    // The block these events belong to starts after this range: the next call renders it first.
    while (it != midi.cend() && (*it).samplePosition < eventEnd)
        it = takeGroup(it, boundaryOf((*it).samplePosition));
}

int AudioPluginAudioProcessor::markUnheardEvents(juce::MidiBufferIterator first, juce::MidiBufferIterator last)
{
    enum : uint16_t
    {
        kIgnored = 0,
        kOther = 1,
        kOn = 0x100,
        kOff = 0x200,
        kController = 0x400,
        kKeyPressure = 0x800,
        kChannelPressure = 0x1000,
        kBend = 0x2000
    };
    // The bend and the pressures set a value each message, which the voices read again whole:
    // in a stream of them only the last before the block is heard.

    // Controllers whose last value in a block is all that is heard of them: levels, pan, sends,
    // sound controls. Their earlier values are left out unless a note or another kind of event
    // came between.
    const auto lastValueWins = [](int number) {
        return number == 1 || number == 2 || number == 4 || number == 5 || number == 7 || number == 8
               || number == 10 || number == 11 || (number >= 71 && number <= 79) || (number >= 91 && number <= 95)
               || (number >= 106 && number <= 111);
    };
    const int receiveChannel = dispatcher.getReceiveChannel();
    int count = 0;
    for (auto i = first; i != last && count < kEventScanSize; ++i, ++count)
    {
        const juce::MidiMessageMetadata event = *i;
        const juce::uint8* data = event.data;
        uint16_t code = kIgnored;
        if (event.numBytes >= 1 && data[0] >= 0x80 && data[0] < 0xf0)
        {
            const int channel = (data[0] & 0x0f) + 1;
            const int type = data[0] & 0xf0;
            if (receiveChannel != cSettings::kAnyChannel && receiveChannel != channel)
                code = kIgnored;
            else if (type == 0x90 && event.numBytes >= 3 && data[2] > 0)
                code = static_cast<uint16_t>(kOn | (data[1] & 0x7f));
            else if ((type == 0x80 || type == 0x90) && event.numBytes >= 3)
                code = static_cast<uint16_t>(kOff | (data[1] & 0x7f));
            else if (type == 0xb0 && event.numBytes >= 3)
                code = static_cast<uint16_t>(kController | (data[1] & 0x7f));
            else if (type == 0xa0 && event.numBytes >= 3)
                code = static_cast<uint16_t>(kKeyPressure | (data[1] & 0x7f));
            else if (type == 0xd0 && event.numBytes >= 2)
                code = kChannelPressure;
            else if (type == 0xe0 && event.numBytes >= 3)
                code = kBend;
            else
                code = kOther;
        }
        eventScan[count] = code;
        scanValue[count] = event.numBytes >= 3 ? static_cast<uint8_t>(data[2] & 0x7f) : 0;
        scanChannel[count] = event.numBytes >= 1 ? static_cast<uint8_t>(data[0] & 0x0f) : 0;
    }
    // Backwards: a strike with a later strike of its key on its channel before any other kind of
    // event is superseded; so is a controller value with a later value of its number before any note or
    // event other than controllers of those kinds and the pedal; so is a bend, a channel pressure
    // or a key's pressure with a later one of its kind (and key) before any event other than
    // those. The organs act on a level at once (no volume stops their wheels and oscillators,
    // which start again; a sound control draws pipes, which speak at the bend then in force), so
    // a level between two wheel messages keeps both, and a wheel message before it, as the engine
    // hears them from a host of small blocks.
    // Per key, the channels that strike it later (each channel's key is its own note).
    uint16_t struckLater[128] = {};
    bool setLater[128] = {};
    bool keyPressedLater[128] = {};
    bool anyKeyPressedLater = false; // spares a note flood the clearing of the keys
    bool pressedLater = false;
    bool bentLater = false;
    for (int n = count - 1; n >= 0; --n)
    {
        const uint16_t code = eventScan[n];
        const int low = code & 0x7f;
        superseded[n] = false;
        if ((code & kOn) != 0)
        {
            const auto bit = static_cast<uint16_t>(1u << scanChannel[n]);
            superseded[n] = (struckLater[low] & bit) != 0;
            struckLater[low] |= bit;
        }
        if ((code & (kOn | kOff)) == 0 && code != kIgnored)
            std::fill(std::begin(struckLater), std::end(struckLater), uint16_t(0));
        const bool levelLike = (code & kController) != 0 && lastValueWins(low);
        if (levelLike)
        {
            superseded[n] = setLater[low];
            setLater[low] = true;
        }
        else if (code != kIgnored && code != (kController | 64))
            std::fill(std::begin(setLater), std::end(setLater), false);
        if ((code & kKeyPressure) != 0)
        {
            superseded[n] = keyPressedLater[low];
            keyPressedLater[low] = anyKeyPressedLater = true;
        }
        else if (code == kChannelPressure)
        {
            superseded[n] = pressedLater;
            pressedLater = true;
        }
        else if (code == kBend)
        {
            superseded[n] = bentLater;
            bentLater = true;
        }
        else if (code != kIgnored)
        {
            if (std::exchange(anyKeyPressedLater, false))
                std::fill(std::begin(keyPressedLater), std::end(keyPressedLater), false);
            pressedLater = bentLater = false;
        }
    }
    // Forwards: the note-off of a left-out strike (its key on its channel) goes with it; any
    // other note-off is handled.
    // The sustain pedal pressed from up and let up again with no note between holds nothing and
    // releases nothing: both are left out (its noises included).
    constexpr int kPedalUp = 10;
    uint16_t leftOut[128] = {};
    int pedal = 0;
    if (synth != nullptr)
        if (cSynthChannel* channel = synth->getChannel(engineChannel))
            pedal = channel->getMidiChannel()->getController(64);
    for (int n = 0; n < count; ++n)
    {
        const uint16_t code = eventScan[n];
        const auto bit = static_cast<uint16_t>(1u << scanChannel[n]);
        if ((code & kOn) != 0)
            leftOut[code & 0x7f] = static_cast<uint16_t>(superseded[n] ? leftOut[code & 0x7f] | bit
                                                                       : leftOut[code & 0x7f] & ~bit);
        else if ((code & kOff) != 0)
        {
            superseded[n] = (leftOut[code & 0x7f] & bit) != 0;
            leftOut[code & 0x7f] &= static_cast<uint16_t>(~bit);
        }
        else if (code == (kController | 64))
        {
            if (pedal <= kPedalUp && scanValue[n] >= 64)
            {
                int next = n + 1;
                while (next < count && (eventScan[next] == kIgnored
                                        || ((eventScan[next] & kController) != 0 && eventScan[next] != (kController | 64)
                                            && lastValueWins(eventScan[next] & 0x7f))))
                    ++next;
                if (next < count && eventScan[next] == (kController | 64) && scanValue[next] <= kPedalUp)
                {
                    superseded[n] = superseded[next] = true;
                    n = next;
                    continue;
                }
            }
            pedal = scanValue[n];
        }
        else if (code == (kController | 121) && scanValue[n] == 0)
            pedal = 0;
    }
    return count;
}

void AudioPluginAudioProcessor::captureSounding() noexcept
{
    const uint64_t before[2] = { renderedSounding[0], renderedSounding[1] };
    renderedSounding[0] = renderedSounding[1] = 0;
    if (synth != nullptr)
        synth->addSoundingNoteKeys(engineChannel, renderedSounding);
    const bool leaving = audioProcessorThread != nullptr && audioProcessorThread->hasLeavingEffect();
    for (int half = 0; half < 2; ++half)
    {
        leavingKeys[half] = leaving ? leavingKeys[half] | (before[half] & ~renderedSounding[half]) : 0;
        renderedSounding[half] |= leavingKeys[half];
    }
}

namespace
{
// The output's stop fade falls by this much a frame, over an engine block.
constexpr float kStopStep = 1.0f / static_cast<float>(kEngineBlockSize);
}

void AudioPluginAudioProcessor::startStopFade(juce::AudioBuffer<float>& buffer, int frame, int written,
                                              int boundary) noexcept
{
    // The engine stops the sound at `boundary` and fades it over its next block; from `frame`
    // on the output fades itself over an engine block too, ending no later than the engine's
    // fade. Each frame's gain is reckoned from its distance to `frame`, so the fade is the same
    // whatever the host's blocks and wherever in them the event falls.
    // A stop that comes while one fades (another channel's at the same frame, as a choke of every
    // key makes, or a later one) lets that fade run on: it began no later, so it is silent no
    // later than a fade of its own would be, and a second ramp over the same frames would make
    // the fade depend on where the host's blocks split them.
    if (stopFrames == 0)
    {
        const int channels = std::min(buffer.getNumChannels(), 8);
        stopFrom = std::min(stopGain, 1.0f);
        stopFaded = 0;
        for (int i = frame; i < written; ++i)
        {
            const float ramped = std::max(0.0f, 1.0f - static_cast<float>(i - frame + 1) * kStopStep);
            for (int channel = 0; channel < channels; ++channel)
                buffer.getWritePointer(channel)[i] *= ramped;
            stopFaded = i - frame + 1;
        }
        stopGain = std::max(0.0f, stopFrom - static_cast<float>(stopFaded) * kStopStep);
    }
    // Silent for the engine's fade and the block after it, in which an organ lets its keys go.
    stopFrames = std::max(stopFrames, boundary + 2 * kEngineBlockSize - std::max(written, frame));
    stopRising = false;
    for (int half = 0; half < 2; ++half)
        stoppedKeys[half] |= renderedSounding[half] | heardSounding[half];
}

void AudioPluginAudioProcessor::applyStopFade(juce::AudioBuffer<float>& buffer, int startSample, int numSamples) noexcept
{
    // A note struck during the stop rises over this many frames: no click, and under a millisecond.
    constexpr float kRiseStep = 1.0f / 32.0f;
    const int channels = std::min(buffer.getNumChannels(), 8);
    for (int i = startSample; i < startSample + numSamples && (stopFrames > 0 || stopRising); ++i)
    {
        if (stopFrames > 0)
        {
            --stopFrames;
            ++stopFaded;
            stopGain = std::max(0.0f, stopFrom - static_cast<float>(stopFaded) * kStopStep);
        }
        else
        {
            stopGain = std::min(1.0f, stopGain + kRiseStep);
            stopRising = stopGain < 1.0f;
        }
        for (int channel = 0; channel < channels; ++channel)
            buffer.getWritePointer(channel)[i] *= stopGain;
    }
    if (stopFrames == 0)
    {
        stoppedKeys[0] = stoppedKeys[1] = 0;
        if (!stopRising)
            stopGain = 1.0f;
    }
}

void AudioPluginAudioProcessor::renderEngineBlocks(juce::AudioBuffer<float>& buffer, int startSample, int numSamples)
{
    const int channels = buffer.getNumChannels();
    if (channels < 2 || audioProcessorThread == nullptr)
        return;
    renderEngineFrames(buffer, startSample, numSamples);
    if (stopFrames > 0 || stopRising)
        applyStopFade(buffer, startSample, numSamples);
}

void AudioPluginAudioProcessor::renderEngineFrames(juce::AudioBuffer<float>& buffer, int startSample, int numSamples)
{
    const int channels = buffer.getNumChannels();

    // Up to eight host channels are written in place; any beyond stay as processBlock cleared them.
    constexpr int kMaxPointers = 8;
    float* pointers[kMaxPointers] = {};
    const int pointerCount = juce::jmin(channels, kMaxPointers);
    for (int channel = 0; channel < pointerCount; ++channel)
        pointers[channel] = buffer.getWritePointer(channel, startSample);

    while (numSamples > 0)
    {
        if (carryPosition < kEngineBlockSize)
        {
            *pointers[0] = carryLeft[carryPosition];
            *pointers[1] = carryRight[carryPosition];
            for (int channel = 0; channel < pointerCount; ++channel)
                ++pointers[channel];
            ++carryPosition;
            --numSamples;
            continue;
        }
        bool rendered = false;
        while (numSamples >= kEngineBlockSize)
        {
            // The engine writes the first two pointers only.
            audioProcessorThread->render(pointers, kEngineBlockSize);
            for (int channel = 0; channel < pointerCount; ++channel)
                pointers[channel] += kEngineBlockSize;
            numSamples -= kEngineBlockSize;
            rendered = true;
        }
        if (rendered)
            captureSounding();
        if (numSamples == 0)
            return;
        // The host hears all of the block rendered last before the carry's only once this call
        // returns; what sounded after it sounds on into the carry.
        std::copy(std::begin(renderedSounding), std::end(renderedSounding), std::begin(heardSounding));
        float* carry[2] = { carryLeft, carryRight };
        audioProcessorThread->render(carry, kEngineBlockSize);
        captureSounding();
        std::copy(carryLeft, carryLeft + numSamples, pointers[0]);
        std::copy(carryRight, carryRight + numSamples, pointers[1]);
        carryPosition = numSamples;
        return;
    }
}

//==============================================================================
void AudioPluginAudioProcessor::chokeKey(int channel, int key)
{
    const int receiveChannel = dispatcher.getReceiveChannel();
    if (synth == nullptr || key < 0 || key >= kKeyCount
        || (receiveChannel != cSettings::kAnyChannel && receiveChannel != channel))
        return;
    const auto bit = channelBit(channel);
    // A key only another channel's pedal holds, which this channel never struck, is not this
    // channel's note to end.
    const auto pedalled = static_cast<uint16_t>(pedalHeldKeys[0][key] | pedalHeldKeys[1][key]);
    if (pedalled != 0 && ((pedalled | heldKeys[key] | keyChannels[key]) & bit) == 0)
        return;
    // Another channel holding the key keeps its note: only this channel's hold goes.
    heldKeys[key] &= static_cast<uint16_t>(~bit);
    if (heldKeys[key] != 0)
        return;
    pedalHeldKeys[0][key] = pedalHeldKeys[1][key] = 0;
    keyChannels[key] = 0;
    cLog::getInstance().log(kInfo, "note choke: number %d, channel %d", key, engineChannel);
    synth->chokeNote(engineChannel, key);
}

bool AudioPluginAudioProcessor::soundingKeysOnAudioThread(uint64_t (&keys)[2]) noexcept
{
    // A key held down sounds whatever voices it has (an organ's keys have none of their own);
    // after it goes up, its note sounds as long as a voice it started does.
    // What the engine counts is read after its blocks, never between events and the block
    // that plays them: a key let go after the last block sounds on in the next. The keys that
    // sounded before the carry's block count while what the host has yet to hear of it is more
    // than silence (under -120 dB, the level an organ's ring-out ends at).
    constexpr float kSilentCarry = 1.0e-6f;
    bool carrying = false;
    for (int i = carryPosition; i < kEngineBlockSize && !carrying; ++i)
        carrying = std::abs(carryLeft[i]) >= kSilentCarry || std::abs(carryRight[i]) >= kSilentCarry;
    const bool stopped = stopFrames > 0 && stopGain == 0.0f;
    for (int half = 0; half < 2; ++half)
    {
        keys[half] = renderedSounding[half] | (carrying ? heardSounding[half] : 0);
        if (stopped)
            keys[half] &= ~stoppedKeys[half];
    }
    for (int key = 0; key < kKeyCount; ++key)
        if (heldKeys[key] != 0)
            keys[key >> 6] |= uint64_t(1) << (key & 63);
    return true;
}

void AudioPluginAudioProcessor::playMidiOnAudioThread(const uint8_t* bytes, int size) noexcept
{
    if (bytes == nullptr || size < 1 || size > 3 || bytes[0] < 0x80 || bytes[0] >= 0xf0)
        return;
    const juce::MidiMessage message(bytes, size);
    handleMidiMessage(message);
    const int receiveChannel = dispatcher.getReceiveChannel();
    if (message.isControllerOfType(120)
        && (receiveChannel == cSettings::kAnyChannel || receiveChannel == message.getChannel()))
    {
        // All Sound Off between two parts of the host's chunk: the output fades from the next
        // part's first frame, as it does from an event's frame within a part, over the carry the
        // engine rendered past it too. No frame of this part is left to fade.
        juce::AudioBuffer<float> noFrames;
        startStopFade(noFrames, 0, 0, (kEngineBlockSize - carryPosition) % kEngineBlockSize);
    }
    else if (message.isNoteOn() && stopFrames > 0)
    {
        // A note struck during the stop is heard once it is over, as within a part.
        stopRising = true;
    }
}

void AudioPluginAudioProcessor::handleMidiMessage(const juce::MidiMessage& message)
{
    if (synth == nullptr)
        return;

    const int channel = message.getChannel();
    const int receiveChannel = dispatcher.getReceiveChannel();
    // Every keyboard's pedals are followed, heard or not, so that a channel taken in later is
    // heard with its pedals as they are.
    if (message.isController())
    {
        const int number = message.getControllerNumber();
        if (const int pedal = pedalIndex(number); pedal >= 0)
            setChannelPedal(pedal, channel, message.getControllerValue());
        else if (number == 121 && message.getControllerValue() == 0)
            for (int p = 0; p < static_cast<int>(std::size(kPedalNumbers)); ++p)
                setChannelPedal(p, channel, 0);
        followPedalHolds();
    }
    if (channel > 0 && receiveChannel != cSettings::kAnyChannel && receiveChannel != channel)
    {
        settlePedalHolds(receiveChannel);
        return;
    }

    cLog& log = cLog::getInstance();
    if (message.isNoteOn())
    {
        const int key = message.getNoteNumber();
        int velocity = message.getVelocity();
        if (velocity < 128)
            velocity = dispatcher.mapVelocity(velocity);
        log.log(kInfo, "note on: number %d, velocity %d, channel %d", key, velocity, engineChannel);
        if (key >= 0 && key < kKeyCount)
        {
            if (heldKeys[key] != 0)
            {
                log.log(kInfo, "note off: number %d, velocity %d, channel %d", key, 64, engineChannel);
                synth->onNoteOff(cMidiEventNoteOff(engineChannel, key, 64));
            }
            heldKeys[key] |= channelBit(channel);
            keyChannels[key] |= channelBit(channel);
        }
        synth->onNoteOn(cMidiEventNoteOn(engineChannel, key, velocity));
    }
    else if (message.isNoteOff())
    {
        const int key = message.getNoteNumber();
        int velocity = message.getVelocity();
        if (velocity == 0)
            velocity = 64;
        if (key >= 0 && key < kKeyCount)
        {
            // The key's note sounds on while another channel holds it; this channel's sustain
            // holds it from now on if down.
            const uint16_t bit = channelBit(channel);
            heldKeys[key] &= static_cast<uint16_t>(~bit);
            pedalHeldKeys[0][key] |= static_cast<uint16_t>(bit & pedalsDown[0]);
            if (heldKeys[key] != 0)
                return;
            if (!isKeyHeldByChannel(key))
                keysToFree[key >> 6] |= uint64_t(1) << (key & 63);
        }
        log.log(kInfo, "note off: number %d, velocity %d, channel %d", key, velocity, engineChannel);
        synth->onNoteOff(cMidiEventNoteOff(engineChannel, key, velocity));
        settlePedalHolds(receiveChannel);
    }
    else if (message.isController())
    {
        const int number = message.getControllerNumber();
        const int value = message.getControllerValue();
        log.log(kInfo, "controller: number %d, value %d, channel %d", number, value, engineChannel);
        if (number == 11 && dispatcher.getSentExprAssign() == 1)
        {
            synth->onControlChange(cMidiEventControlChange(engineChannel, 95, value));
            postIncomingController(juce::MidiMessage::controllerEvent(juce::jmax(1, channel), 95, value));
        }
        else if (const int pedal = pedalIndex(number); pedal >= 0)
        {
            synth->onControlChange(cMidiEventControlChange(engineChannel, number, pedalAsPlayed(pedal, receiveChannel)));
            postIncomingController(message);
        }
        else if (number == 121 && value == 0 && anyPedalAsPlayed(receiveChannel))
        {
            resetControllersButPedals(receiveChannel);
            postIncomingController(message);
        }
        else if (number >= 123 && anotherChannelHoldsAKey(channel))
        {
            // All Notes Off, the omni and the mode messages end this channel's notes, not another
            // keyboard's: the engine, which plays every channel as one, hears this channel's keys
            // go up one by one, its pedals holding them as they would. Then the mode itself
            // reaches it: new notes play in it, the other keyboard's held ones sound on.
            for (int key = 0; key < kKeyCount; ++key)
                if ((heldKeys[key] & channelBit(channel)) != 0)
                    handleMidiMessage(juce::MidiMessage::noteOff(channel, key, uint8_t(64)));
            if (number >= 126)
                synth->changeModeKeepingKeys(cMidiEventControlChange(engineChannel, number, value));
        }
        else
        {
            synth->onControlChange(cMidiEventControlChange(engineChannel, number, value));
            postIncomingController(message);
            if (number == 121 && value == 0)
                pressedKeys[0] = pressedKeys[1] = 0;
        }
        settlePedalHolds(receiveChannel);
    }
    else if (message.isProgramChange())
    {
        // Programs change only through the host, the editor and the assistant.
    }
    else if (message.isPitchWheel())
    {
        const int value = message.getPitchWheelValue() - 8192;
        log.log(kInfo, "pitch bender: value %d, channel %d", value, engineChannel);
        synth->onPitchBender(cMidiEventPitchBender(engineChannel, value));
    }
    else if (message.isAftertouch())
    {
        const int key = message.getNoteNumber();
        const int pressure = message.getAfterTouchValue();
        if (key >= 0 && key < kKeyCount)
        {
            const uint64_t bit = uint64_t(1) << (key & 63);
            pressedKeys[key >> 6] = pressure > 0 ? (pressedKeys[key >> 6] | bit) : (pressedKeys[key >> 6] & ~bit);
        }
        log.log(kInfo, "polyphonic key pressure (aftertouch): value %d, note %d, channel %d", pressure, key,
                engineChannel);
        synth->onPolyphonicKeyPressure(cMidiEventPolyphonicKeyPressure(engineChannel, key, pressure));
    }
    else if (message.isChannelPressure())
    {
        const int pressure = message.getChannelPressureValue();
        log.log(kInfo, "channel pressure (aftertouch): value %d, channel %d", pressure, engineChannel);
        synth->onChannelPressure(cMidiEventChannelPressure(engineChannel, pressure));
    }
}

int AudioPluginAudioProcessor::mirroredSlotOf(int number) noexcept
{
    static_assert(std::size(kMirroredNumbers) == kMirroredCount);
    for (int slot = 0; slot < kMirroredCount; ++slot)
        if (kMirroredNumbers[slot] == number)
            return slot;
    return -1;
}

void AudioPluginAudioProcessor::postIncomingController(const juce::MidiMessage& message)
{
    if (!message.isController())
        return;
    const int number = message.getControllerNumber();
    if (const int slot = mirroredSlotOf(number); slot >= 0)
    {
        // The serial (never 0 in a slot that holds a value) orders the numbers' last values.
        if (++mirroredSerial == 0)
            mirroredSerial = 1;
        mirrored[slot].store((uint64_t(mirroredSerial) << 8) | uint64_t(message.getControllerValue() & 0x7f));
        mirroredThisBlock = true;
    }
    else if (number == 120)
    {
        // All Sound Off: every key is up and nothing sounds on.
        std::fill(std::begin(heldKeys), std::end(heldKeys), uint16_t(0));
        forgetPedalHolds();
    }
    else if (number >= 123)
    {
        // All Notes Off and the mode messages that imply it: every key is up, as far as its
        // channels' pedals let it go.
        letGoOfEveryKey();
    }
}

bool AudioPluginAudioProcessor::anyPedalAsPlayed(int receiveChannel) const noexcept
{
    for (int p = 0; p < static_cast<int>(std::size(kPedalNumbers)); ++p)
        if (pedalAsPlayed(p, receiveChannel) > 0)
            return true;
    return false;
}

bool AudioPluginAudioProcessor::anotherChannelHoldsAKey(int channel) const noexcept
{
    const auto others = static_cast<uint16_t>(~channelBit(channel));
    for (const uint16_t channels : heldKeys)
        if ((channels & others) != 0)
            return true;
    return false;
}

void AudioPluginAudioProcessor::resetControllersButPedals(int receiveChannel) noexcept
{
    // The values the engine's own reset sets, one by one, and the pedals as the channels press
    // them now: its reset would let the pedals up, and with them every note they hold, another
    // keyboard's too. The notes only this channel's pedals held are let go by settlePedalHolds.
    const auto set = [this](int number, int value) {
        synth->onControlChange(cMidiEventControlChange(engineChannel, number, value));
    };
    set(1, 0);
    set(11, 127);
    // Both parameter numbers to null, the registered ones last: the reset leaves them selected.
    for (const int number : { 99, 98, 101, 100 })
        set(number, 127);
    for (int p = 0; p < static_cast<int>(std::size(kPedalNumbers)); ++p)
        set(kPedalNumbers[p], pedalAsPlayed(p, receiveChannel));
    synth->onPitchBender(cMidiEventPitchBender(engineChannel, 0));
    synth->onChannelPressure(cMidiEventChannelPressure(engineChannel, 0));
    for (int key = 0; key < kKeyCount; ++key)
        if (((pressedKeys[key >> 6] >> (key & 63)) & 1u) != 0)
            synth->onPolyphonicKeyPressure(cMidiEventPolyphonicKeyPressure(engineChannel, key, 0));
    pressedKeys[0] = pressedKeys[1] = 0;
}

void AudioPluginAudioProcessor::followPedalHolds() noexcept
{
    for (int p = 0; p < kHoldingPedals; ++p)
    {
        uint16_t down = 0;
        for (int c = 0; c < 16; ++c)
            if (pedalValues[p][c] >= 64)
                down |= static_cast<uint16_t>(1u << c);
        const auto lifted = static_cast<uint16_t>(pedalsDown[p] & ~down);
        const auto pressed = static_cast<uint16_t>(down & ~pedalsDown[p]);
        const bool wasDown = pedalsDown[p] != 0;
        pedalsDown[p] = down;
        if (lifted == 0 && (p == 0 || pressed == 0))
            continue;
        for (int key = 0; key < kKeyCount; ++key)
        {
            if (p == 1 && (heldKeys[key] & pressed) != 0)
            {
                pedalHeldKeys[1][key] |= static_cast<uint16_t>(heldKeys[key] & pressed);
                if (wasDown)
                    keysToCatch[key >> 6] |= uint64_t(1) << (key & 63);
            }
            if ((pedalHeldKeys[p][key] & lifted) == 0)
                continue;
            pedalHeldKeys[p][key] &= static_cast<uint16_t>(~lifted);
            if (!isKeyHeldByChannel(key))
                keysToFree[key >> 6] |= uint64_t(1) << (key & 63);
        }
    }
}

void AudioPluginAudioProcessor::letGoOfEveryKey() noexcept
{
    for (int key = 0; key < kKeyCount; ++key)
    {
        if (heldKeys[key] == 0)
            continue;
        pedalHeldKeys[0][key] |= static_cast<uint16_t>(heldKeys[key] & pedalsDown[0]);
        heldKeys[key] = 0;
        if (!isKeyHeldByChannel(key))
            keysToFree[key >> 6] |= uint64_t(1) << (key & 63);
    }
}

void AudioPluginAudioProcessor::forgetPedalHolds() noexcept
{
    for (auto& keys : pedalHeldKeys)
        std::fill(std::begin(keys), std::end(keys), uint16_t(0));
    std::fill(std::begin(keyChannels), std::end(keyChannels), uint16_t(0));
    keysToFree[0] = keysToFree[1] = 0;
    keysToCatch[0] = keysToCatch[1] = 0;
}

void AudioPluginAudioProcessor::settlePedalHolds(int receiveChannel) noexcept
{
    const uint64_t freed[2] = { keysToFree[0], keysToFree[1] };
    const uint64_t caught[2] = { keysToCatch[0], keysToCatch[1] };
    if ((freed[0] | freed[1] | caught[0] | caught[1]) == 0)
        return;
    keysToFree[0] = keysToFree[1] = 0;
    keysToCatch[0] = keysToCatch[1] = 0;
    // The engine's pedals are one channel's own when it is received alone: what they hold then
    // is theirs to let go, as the pedals of channels that struck the key are.
    const bool shared = synth != nullptr && receiveChannel == cSettings::kAnyChannel;
    const auto has = [](const uint64_t (&keys)[2], int key) { return ((keys[key >> 6] >> (key & 63)) & 1u) != 0; };
    cLog& log = cLog::getInstance();
    for (int key = 0; key < kKeyCount; ++key)
    {
        if (has(freed, key) && !isKeyHeldByChannel(key))
        {
            const auto others = static_cast<uint16_t>((pedalsDown[0] | pedalsDown[1]) & ~keyChannels[key]);
            keyChannels[key] = 0;
            if (shared && others != 0)
            {
                log.log(kInfo, "pedal hold released: number %d, channel %d", key, engineChannel);
                synth->releasePedalHold(engineChannel, key);
            }
        }
        if (shared && has(caught, key) && heldKeys[key] != 0)
        {
            log.log(kInfo, "sostenuto takes: number %d, channel %d", key, engineChannel);
            synth->holdBySostenuto(engineChannel, key);
        }
    }
}

void AudioPluginAudioProcessor::applyNews(uint32_t news)
{
    treeNews.draining.store(true, std::memory_order_relaxed);
    if ((news & kControllerNews) != 0)
        applyMirroredControllers();
    if ((news & kBanksAddedNews) != 0)
        messages.post({ GlobalMessages::kProgramChanged, 0, 0 });
    if ((news & kLogNews) != 0)
        cLog::getInstance().printDeferred();
    if ((news & kHostValueNews) != 0)
        tellOfHostValues();
    if ((news & kPlayedKeysNews) != 0)
        showPlayedKeys();
    treeNews.draining.store(false, std::memory_order_relaxed);
    if ((news & kParameterTreeNews) != 0 || std::exchange(treeNews.changedWhileDraining, false))
        flushParameterTree();
}

void AudioPluginAudioProcessor::editorShown(juce::AudioProcessorEditor& editor, bool shown)
{
    editorsOpen += shown ? 1 : -1;
    wake.attend(shown);
    alertEditors.erase(std::remove(alertEditors.begin(), alertEditors.end(), &editor), alertEditors.end());
    if (shown)
        alertEditors.push_back(&editor);
}

void AudioPluginAudioProcessor::showAlert(const juce::String& message, std::function<void()> seen, bool everyInstance)
{
    if (wrapperType == wrapperType_Standalone)
    {
        errorAlerts::show(message, nullptr, {}, std::move(seen));
        return;
    }
    auto* editor = alertEditors.empty() ? nullptr : alertEditors.back();
    if (editor == nullptr && everyInstance)
        editor = editorOfAnotherInstance();
    if (editor == nullptr)
        waitForEditor(message, std::move(seen));
    else
    {
        // Taken down unanswered by its editor's close: shown again in an editor still open (of any
        // instance, for what they share), or waits.
        auto moved = [this, alive = settingsAlive, message, seen, everyInstance] {
            if (alive->load())
                showAlert(message, seen, everyInstance);
        };
        errorAlerts::show(message, editor, {}, std::move(seen), std::move(moved));
    }
}

juce::AudioProcessorEditor* AudioPluginAudioProcessor::editorOfAnotherInstance() const
{
    const std::lock_guard<std::mutex> lock(liveProcessorsMutex());
    for (const auto* other : liveProcessors())
        if (other != this && other->wrapperType != wrapperType_Standalone && !other->alertEditors.empty())
            return other->alertEditors.back();
    return nullptr;
}

void AudioPluginAudioProcessor::tellSoundProblem(const juce::String& problem)
{
    if (std::exchange(soundProblemTold, true))
        return;
    showAlert(problem, [this, alive = settingsAlive] {
        if (!alive->load())
            return;
        soundProblemAnswered = true;
        messages.post({ GlobalMessages::kSoundProblemAnswered, 0, 0 });
    });
}

void AudioPluginAudioProcessor::waitForEditor(const juce::String& message, std::function<void()> seen)
{
    // Seen by nobody yet: the next editor shows it, else the next start tells it again.
    const auto same = std::find_if(waitingAlerts.begin(), waitingAlerts.end(),
                                   [&message](const WaitingAlert& waiting) { return waiting.message == message; });
    if (same == waitingAlerts.end())
        waitingAlerts.push_back({ message, std::move(seen) });
    else if (seen)
        same->seen = [first = std::move(same->seen), second = std::move(seen)] {
            if (first)
                first();
            second();
        };
}

void AudioPluginAudioProcessor::showWaitingAlerts()
{
    for (auto& waiting : std::exchange(waitingAlerts, {}))
        showAlert(waiting.message, std::move(waiting.seen));
}

void AudioPluginAudioProcessor::flushParameterTree()
{
    // The tree's callback writes the changed values and starts its timer again: stopped at once.
    auto& timer = parameterTreeTimer(parameters);
    timer.timerCallback();
    timer.stopTimer();
}

void AudioPluginAudioProcessor::makeHostTakes()
{
    const auto& all = juce::AudioProcessor::getParameters();
    hostTakeCount = all.size();
    hostTakes = std::make_unique<HostTake[]>(static_cast<size_t>(hostTakeCount));
    for (int index = 0; index < hostTakeCount; ++index)
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(all[index]);
        if (ranged == nullptr || ranged->getParameterIndex() != index)
            continue;
        HostTake& take = hostTakes[static_cast<size_t>(index)];
        take.parameter = ranged;
        take.value = parameters.getRawParameterValue(ranged->getParameterID());
        const auto* const macroEnd = std::end(MacroParameters::macroIds);
        take.takeable = take.value != nullptr
                        && std::find_if(std::begin(MacroParameters::macroIds), macroEnd, [ranged](const char* id) {
                               return ranged->getParameterID() == id;
                           }) == macroEnd;
        if (ranged->getParameterID() == Parameters::ID::soundId)
            soundIdIndex = index;
    }
    for (int s = 0; s < kEffectSlots; ++s)
        for (int t = 0; t < cEfxTable::kTypeCount; ++t)
            for (int k = 0; k < cEfxTable::kMaxParams; ++k)
                if (auto* parameter = parameters.getParameter(Parameters::getEffectParameterId(s, t, k)))
                    if (const int index = parameter->getParameterIndex(); index >= 0 && index < hostTakeCount)
                    {
                        HostTake& take = hostTakes[static_cast<size_t>(index)];
                        take.effectSlot = static_cast<int8_t>(s);
                        take.effectType = static_cast<int8_t>(t);
                        take.effectIndex = static_cast<int8_t>(k);
                    }
    const auto given = [this](const juce::String& id, ParameterDispatcher::Given group, int k) {
        if (auto* parameter = parameters.getParameter(id))
            if (const int index = parameter->getParameterIndex(); index >= 0 && index < hostTakeCount)
            {
                HostTake& take = hostTakes[static_cast<size_t>(index)];
                take.givenGroup = static_cast<int8_t>(group);
                take.givenIndex = static_cast<uint8_t>(k);
            }
    };
    for (int i = 0; i < ParameterDispatcher::kReverbCount; ++i)
        given(MacroParameters::reverbIds[i], ParameterDispatcher::Given::reverb, i);
    for (int k = 0; k < ParameterDispatcher::kKeyCount; ++k)
        given(Parameters::getKeyTuningId(k), ParameterDispatcher::Given::keyTuning, k);
    for (int i = 0; i < ParameterDispatcher::kVelocityPointCount; ++i)
        given(Parameters::ID::velcompPoint[i], ParameterDispatcher::Given::velocityPoint, i);
}

void AudioPluginAudioProcessor::hostGivesValue(int parameterIndex) noexcept
{
    if (parameterIndex < 0 || parameterIndex >= hostTakeCount)
        return;
    const HostTake& take = hostTakes[static_cast<size_t>(parameterIndex)];
    if (take.effectSlot >= 0)
        dispatcher.noteEffectValueGiven(take.effectSlot, take.effectType, take.effectIndex);
    else if (take.givenGroup >= 0)
        dispatcher.noteValueGiven(static_cast<ParameterDispatcher::Given>(take.givenGroup), take.givenIndex);
}

bool AudioPluginAudioProcessor::takeHostValueOnAudioThread(int parameterIndex, float normalised) noexcept
{
    // The framework would call the listeners here, under its listener locks. On this side the
    // dispatcher, which sends the value to the engine, and the tone selection are served
    // directly. Where the message thread itself plays the blocks (an offline render) there is
    // nobody to hand over to.
    if (parameterIndex < 0 || parameterIndex >= hostTakeCount || !std::isfinite(normalised) || !wake.isWatched()
        || wake.isDrainingThread())
        return false;
    HostTake& take = hostTakes[static_cast<size_t>(parameterIndex)];
    if (!take.takeable)
        return false;
    take.parameter->setValue(juce::jlimit(0.0f, 1.0f, normalised));
    // The tree's adapter then finds its value current and calls no listener of its own.
    take.value->store(take.parameter->convertFrom0to1(take.parameter->getValue()));
    dispatcher.noteChange();
    if (parameterIndex == soundIdIndex)
        syncToneIndex();
    take.untold.store(true, std::memory_order_release);
    wake.raise(kHostValueNews);
    return true;
}

void AudioPluginAudioProcessor::tellOfHostValues()
{
    // The tree's adapter finds each value already current and skips the stored state: it is
    // written here. The host set the values itself and is not told of them again.
    for (int index = 0; index < hostTakeCount; ++index)
    {
        HostTake& take = hostTakes[static_cast<size_t>(index)];
        if (!take.untold.load(std::memory_order_acquire))
            continue;
        // Into the tree before the mark goes, so that a state saved meanwhile on another thread
        // holds the value either way; again after, for a value taken in between.
        auto child = parameters.state.getChildWithProperty("id", take.parameter->getParameterID());
        if (child.isValid())
            child.setProperty("value", take.value->load(), nullptr);
        if (!take.untold.exchange(false, std::memory_order_acq_rel))
            continue;
        if (child.isValid())
            child.setProperty("value", take.value->load(), nullptr);
        const float normalised = take.parameter->getValue();
        telling_of_host_value = true;
        {
            const clap_juce_extensions::thread_marks::scope telling(telling_of_host_value_on_this_thread, 1);
            take.parameter->sendValueChangedMessageToListeners(normalised);
        }
        telling_of_host_value = false;
    }
}

void AudioPluginAudioProcessor::applyMirroredControllers()
{
    uint64_t taken[kMirroredCount] = {};
    uint8_t order[kMirroredCount] = {};
    int count = 0;
    for (int slot = 0; slot < kMirroredCount; ++slot)
        if ((taken[slot] = mirrored[slot].exchange(0)) != 0)
            order[count++] = static_cast<uint8_t>(slot);
    // A reset (121) and the wheel (1) both set the modulation: the later one wins. The serials
    // are compared as distances, so their wrap-around does not reorder them.
    const auto earlier = [&taken](int a, int b) {
        return static_cast<uint32_t>(taken[a] >> 8) - static_cast<uint32_t>(taken[b] >> 8) > 0x80000000u;
    };
    for (int i = 1; i < count; ++i)
        for (int j = i; j > 0 && earlier(order[j], order[j - 1]); --j)
            std::swap(order[j], order[j - 1]);
    for (int i = 0; i < count; ++i)
    {
        const int slot = order[i];
        applyIncomingController(juce::MidiMessage::controllerEvent(1, kMirroredNumbers[slot], static_cast<int>(taken[slot] & 0x7f)));
    }
}

void AudioPluginAudioProcessor::applyIncomingController(const juce::MidiMessage& message)
{
    const auto set = [this](const char* id, int value) {
        if (juce::RangedAudioParameter* parameter = parameters.getParameter(id))
        {
            const float normalised = parameter->convertTo0to1(static_cast<float>(value));
            if (parameter->getValue() != normalised)
                parameter->setValueNotifyingHost(normalised);
        }
    };
    const int value = message.getControllerValue();
    switch (message.getControllerNumber())
    {
        case 1: set(Parameters::ID::modulation, value); break;
        case 10: set(Parameters::ID::masterPan, value - 64); break;
        case 91: set(Parameters::ID::revSend, value); break;
        case 95:
            for (int slot = 0; slot < kEffectSlots; ++slot)
                applyEffectManual(slot, value);
            break;
        case 106: case 107: case 108: case 109: case 110: case 111:
            set(Parameters::ID::q7rcontrol[message.getControllerNumber() - 106], value - 64);
            break;
        case 121: set(Parameters::ID::modulation, 0); break;
        default: break;
    }
}

void AudioPluginAudioProcessor::applyEffectManual(int slot, int value)
{
    if (slot < 0 || slot >= kEffectSlots)
        return;
    const int type = juce::jlimit(0, cEfxTable::kTypeCount - 1,
                                  ParameterDispatcher::readInt(parameters.getRawParameterValue(Parameters::ID::efxType[slot])));
    const cEfxTable::Entry& entry = cEfxTable::getEntry(type);
    const int index = entry.expressionParam;
    if (index < 0 || index >= entry.paramCount || index >= cEfxTable::kMaxParams)
        return;
    juce::RangedAudioParameter* parameter = parameters.getParameter(Parameters::getEffectParameterId(slot, type, index));
    if (parameter == nullptr || parameters.getRawParameterValue(Parameters::getEffectParameterId(slot, type, index)) == nullptr)
        return;
    const cEfxTable::Param& descriptor = entry.params[index];
    const int range = descriptor.maximum - descriptor.minimum;
    const int newValue = juce::jlimit(descriptor.minimum, descriptor.maximum,
                                      descriptor.minimum + (value * range + 64) / 127);
    const float normalised = parameter->convertTo0to1(static_cast<float>(newValue));
    if (parameter->getValue() != normalised)
        parameter->setValueNotifyingHost(normalised);
    dispatcher.markEffectParameterUnsent(slot, type, index);
}

//==============================================================================
void AudioPluginAudioProcessor::registerParameterListeners()
{
    // The macro parameters and the tone selection; removed again by the destructor.
    for (const char* id : kListenedIds)
        if (std::strcmp(id, Parameters::ID::soundId) != 0)
            parameters.addParameterListener(id, this);
}

void AudioPluginAudioProcessor::resetSentValues()
{
    dispatcher.resetSentValues();
}

void AudioPluginAudioProcessor::dispatchParameterChanges()
{
    // A plain load first: the locked exchange only when a resend was asked for.
    const bool force = forceResend.load(std::memory_order_relaxed) && forceResend.exchange(false);
    dispatcher.dispatch(force, toneIndex.load(), settings.getMidiChannel());
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new AudioPluginAudioProcessor();
}
