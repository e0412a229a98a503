/*
 * Front end of the engine: MIDI events are routed by channel number to one of the owned channels,
 * system-exclusive data goes through the parser into the parameter store, and user-variable texts
 * go to the command object. The parameter store reports changes back through onParameterChange,
 * and the command object calls back into the load, unload and query methods here. Every bank
 * change follows the same order: kill the voices and reset the channels, change the list, refresh
 * the channels, then commit the audio thread's messages. A removed bank moves to a retired list
 * and is deleted only once no voice in either pool table is busy, or when destruction forces it.
 * While an audio thread is attached, this object is its block client, so beginBlock runs at each
 * block start.
 */
#include "core/synth/cSynth.h"

#include "bank/model/cXPreset.h"
#include "bank/model/cXfont.h"
#include "core/runtime/EngineConfig.h"
#include "core/audio/cAudioProcessorThread.h"
#include "core/runtime/cDelay.h"
#include "core/protocol/cExc.h"
#include "core/protocol/cExcParser.h"
#include "core/runtime/cFileStat.h"
#include "core/runtime/cLog.h"
#include "core/synth/cMidiEvent.h"
#include "core/protocol/cPrmMapSel.h"
#include "core/protocol/cPrmSynth.h"
#include "core/protocol/cPrmSynthTuning.h"
#include "core/synth/cSynthChannel.h"
#include "core/synth/cSynthCmd.h"
#include "core/synth/cSynthVoice.h"
#include "core/synth/cSynthVoiceFactory.h"
#include "instruments/kinds/cPluginStock.h"

namespace
{
// Bounds both the channel array loops and the range check in isChannel.
constexpr int kChannelCount = kMidiChannelCount;
// Pause killAllVoices takes, only when at least one busy voice was killed.
constexpr uint32_t kKillWaitMilliseconds = 10;
// Gap between two preset-info replies while one is listening.
constexpr uint32_t kPresetReplyMilliseconds = 1;
// System parameter 0 is divided by this, so 511 gives a gain of 1.0 and 255 about 0.499.
constexpr float kMasterVolumeFull = 511.0f;
constexpr std::size_t kFontListRoom = 64; // far more banks than a sound list names

// Rejects negative numbers and anything from kChannelCount up, so every lookup by channel number
// can index m_channels directly.
bool isChannel(int channel)
{
    return channel >= 0 && channel < kChannelCount;
}
}

// Wiring order matters: the parser feeds m_prmSynth, whose delegate is this synth, so a parsed
// message ends in onParameterChange. Each channel gets its index and container before any event
// can reach it.
cSynth::cSynth()
{
    // The audio thread lists the banks it takes over: room for them is made here.
    m_fontList.reserve(kFontListRoom);
    m_pluginStock = std::make_unique<cPluginStock>();
    m_voiceFactory = new cSynthVoiceFactory();
    for (int i = 0; i < kChannelCount; ++i)
    {
        m_channels[i] = new cSynthChannel();
        m_channels[i]->setChannelIndex(i);
        m_channels[i]->setContainer(this);
    }
    m_prmSynth = new cPrmSynth();
    m_prmSynth->setDelegate(this);
    m_parser = new cExcParser();
    // The parser is built before it is given its delegate and before any message is parsed.
    m_parser->build();
    m_parser->setDelegate(m_prmSynth);
    m_tuning = new cPrmSynthTuning();
    m_command = new cSynthCmd();
    m_command->setHandler(this);
}

// Channels go first, while the plugin stock (destroyed last as a member) still exists to delete
// their instruments. The retired banks are then deleted with force, without waiting for voices.
cSynth::~cSynth()
{
    for (cSynthChannel*& channel : m_channels)
    {
        delete channel;
        channel = nullptr;
    }
    for (cXfont* font : m_fontList)
        delete font;
    m_fontList.clear();
    deleteRetiredFonts(true);
    // The voices die with the pool; the engine's list must not keep their jobs.
    if (m_audioThread != nullptr)
    {
        // Walks backwards so removing a job never shifts an index that has not been visited yet.
        cMcJobList& jobs = m_audioThread->getPolyphonyJobs();
        for (int j = jobs.getCount() - 1; j >= 0; --j)
            if (ownsVoiceJob(jobs.jobAt(j)))
                jobs.remove(jobs.jobAt(j));
    }
    if (m_audioThread != nullptr)
    {
        // The audio thread is unhooked before the members die, so it can no longer call beginBlock
        // or use the stock's retire queue.
        m_audioThread->getEffectsJobs().setRetireQueue(nullptr);
        m_audioThread->setBlockClient(nullptr);
    }
    // The voice factory is deleted only after ownsVoiceJob has read its tables.
    delete m_voiceFactory;
    delete m_prmSynth;
    delete m_parser;
    delete m_tuning;
    delete m_command;
}

// Unhooks the previous thread before hooking the new one; passing nullptr only unhooks and clears
// the render clock.
void cSynth::setAudioThread(cAudioProcessorThread* audioThread)
{
    if (m_audioThread != nullptr)
    {
        m_audioThread->getEffectsJobs().setRetireQueue(nullptr);
        m_audioThread->setBlockClient(nullptr);
    }
    m_audioThread = audioThread;
    if (m_audioThread != nullptr)
    {
        m_audioThread->getEffectsJobs().setRetireQueue(&m_pluginStock->getRetireQueue());
        m_audioThread->setBlockClient(this);
    }
    // The pool's voices render in this engine only: its renders alone date what the pool read.
    m_voiceFactory->setRenderClock(m_audioThread != nullptr ? m_audioThread->getVoiceRenderClock() : nullptr);
}

// Only the current thread detaches; a call naming another thread leaves the attachment as it is.
void cSynth::detachAudioThread(cAudioProcessorThread* audioThread)
{
    if (m_audioThread == audioThread)
        setAudioThread(nullptr);
}

// Out-of-range index gives nullptr rather than touching the array.
cSynthChannel* cSynth::getChannel(int index) const
{
    return isChannel(index) ? m_channels[index] : nullptr;
}

// Does nothing when no audio thread is attached.
void cSynth::commitMessages()
{
    if (m_audioThread != nullptr)
        m_audioThread->commitMessages();
}

void cSynth::onNoteOn(const cMidiEventNoteOn& event)
{
    cLog& log = cLog::getInstance();
    // The level check comes before formatting, so a disabled log costs no formatting here.
    if (log.isEnabled(1))
        log.log(1, "note on: %d, %d, on channel %d", event.getFirstValue(), event.getSecondValue(), event.getChannel());
    // Note ons and program changes are the points where retired banks get another chance to be
    // deleted.
    if (!m_retiredFonts.empty())
        deleteRetiredFonts(false);
    if (isChannel(event.getChannel()))
        m_channels[event.getChannel()]->onNoteOn(event);
}

void cSynth::onNoteOff(const cMidiEventNoteOff& event)
{
    cLog::getInstance().log(1, "note off: %d, %d, on channel %d", event.getFirstValue(), event.getSecondValue(),
                            event.getChannel());
    if (isChannel(event.getChannel()))
        m_channels[event.getChannel()]->onNoteOff(event);
}

void cSynth::changeModeKeepingKeys(const cMidiEventControlChange& event)
{
    cLog::getInstance().log(1, "mode change: %d, %d, on channel %d", event.getFirstValue(), event.getSecondValue(),
                            event.getChannel());
    if (isChannel(event.getChannel()))
        m_channels[event.getChannel()]->changeModeKeepingKeys(event);
}

void cSynth::chokeNote(int channel, int key)
{
    cLog::getInstance().log(1, "note choke: %d, on channel %d", key, channel);
    if (isChannel(channel))
        m_channels[channel]->chokeNote(key);
}

void cSynth::releasePedalHold(int channel, int key)
{
    cLog::getInstance().log(1, "pedal hold released: %d, on channel %d", key, channel);
    if (isChannel(channel))
        m_channels[channel]->releasePedalHold(key);
}

void cSynth::holdBySostenuto(int channel, int key)
{
    cLog::getInstance().log(1, "sostenuto takes: %d, on channel %d", key, channel);
    if (isChannel(channel))
        m_channels[channel]->holdBySostenuto(key);
}

// Only ORs bits in; the caller clears keys first. Key 70, for example, sets bit 6 of keys[1]. Keys
// outside 0..127 are skipped: the unsigned cast turns a negative key into a large value.
void cSynth::addSoundingNoteKeys(int channel, uint64_t (&keys)[2]) const noexcept
{
    if (!isChannel(channel) || m_voiceFactory == nullptr)
        return;
    const cSynthVoiceContainer* const owner = m_channels[channel];
    m_channels[channel]->getPipe().addHeldKeys(keys);
    // Spare-table voices are stolen ones still fading, so they count as sounding too.
    for (const auto* table : { m_voiceFactory->m_activeTable, m_voiceFactory->m_spareTable })
        for (int i = 0; i < cSynthVoiceFactory::kVoiceCount; ++i)
        {
            const cSynthVoice* voice = table[i];
            if (voice != nullptr && voice->isBusy() && voice->getContainer() == owner
                && static_cast<unsigned>(voice->m_noteKey) < 128u)
                keys[voice->m_noteKey >> 6] |= uint64_t(1) << (voice->m_noteKey & 63);
        }
}

void cSynth::onPolyphonicKeyPressure(const cMidiEventPolyphonicKeyPressure& event)
{
    cLog::getInstance().log(1, "key pressure: %d, %d, on channel %d", event.getFirstValue(), event.getSecondValue(),
                            event.getChannel());
    if (isChannel(event.getChannel()))
        m_channels[event.getChannel()]->onPolyphonicKeyPressure(event);
}

void cSynth::onControlChange(const cMidiEventControlChange& event)
{
    cLog::getInstance().log(1, "control change: %d, %d, on channel %d", event.getFirstValue(), event.getSecondValue(),
                            event.getChannel());
    if (isChannel(event.getChannel()))
        m_channels[event.getChannel()]->onControlChange(event);
}

void cSynth::onProgramChange(const cMidiEventProgramChange& event)
{
    cLog::getInstance().log(1, "program change: %d, on channel %d", event.getFirstValue(), event.getChannel());
    if (!m_retiredFonts.empty())
        deleteRetiredFonts(false);
    if (isChannel(event.getChannel()))
        m_channels[event.getChannel()]->onProgramChange(event);
}

void cSynth::onChannelPressure(const cMidiEventChannelPressure& event)
{
    cLog::getInstance().log(1, "channel pressure: %d, on channel %d", event.getFirstValue(), event.getChannel());
    if (isChannel(event.getChannel()))
        m_channels[event.getChannel()]->onChannelPressure(event);
}

void cSynth::onPitchBender(const cMidiEventPitchBender& event)
{
    cLog::getInstance().log(1, "pitch bender: %d, on channel %d", event.getFirstValue(), event.getChannel());
    if (isChannel(event.getChannel()))
        m_channels[event.getChannel()]->onPitchBender(event);
}

void cSynth::onSysex(const cMidiEventSysex& event)
{
    // The raw bytes are wrapped, parsed into parameter changes, and the resulting messages are
    // committed once for the whole message.
    const cExc message(event.getData(), event.getLength());
    cLog& log = cLog::getInstance();
    if (log.isEnabled(1))
        log.log(1, "sysex: %s", message.dump().c_str());
    m_parser->parseMessage(message);
    commitMessages();
}

void cSynth::onUserVar0(const cMidiEventUserVar0& event)
{
    // m_command was given this synth as its handler in the constructor, so the commands it decodes
    // return to the load and query methods below.
    m_command->onUserVar0(event);
}

// Null is ignored and duplicates are not checked. The stock is told about the bank as soon as it
// is listed.
void cSynth::addFont(cXfont* font)
{
    if (font == nullptr)
        return;
    cLog::getInstance().log(1, "Added %s Font to Synth", font->getTitle().c_str());
    m_fontList.push_back(font);
    m_pluginStock->want(*font);
}

void cSynth::clearFontList()
{
    m_fontList.clear();
}

// The loop returns right after retireFont because that call erases from m_fontList, which the loop
// is iterating.
void cSynth::removeFont(cXfont* font)
{
    if (font == nullptr)
        return;
    cLog::getInstance().log(1, "Removed %s Font to Synth", font->getTitle().c_str());
    for (cXfont* loaded : m_fontList)
        if (loaded == font)
        {
            // Channels and their instruments point into the bank: they let go of it first.
            silenceAndResetChannels();
            // Retiring between the reset and the refresh means the refreshed channels look up
            // presets without this bank.
            retireFont(font);
            refreshChannels();
            commitMessages();
            return;
        }
}

void cSynth::resetChannels()
{
    for (cSynthChannel* channel : m_channels)
        channel->reset();
}

void cSynth::refreshChannels()
{
    for (cSynthChannel* channel : m_channels)
        channel->refresh();
}

// True as soon as one channel is still waiting; the remaining channels are not checked.
bool cSynth::hasPendingTones() const noexcept
{
    for (const cSynthChannel* channel : m_channels)
        if (channel->isTonePending())
            return true;
    return false;
}

void cSynth::selectReadyTones() noexcept
{
    for (cSynthChannel* channel : m_channels)
        if (channel->isTonePending())
            channel->selectReadyTone();
}

void cSynth::resendChannelControls()
{
    for (cSynthChannel* channel : m_channels)
        channel->resendControls();
}

// Kills only busy voices reached through getVoice and returns how many there were, which lets
// killAllVoices skip its wait when the count is zero.
int cSynth::killVoices()
{
    int killed = 0;
    for (int i = 0; i < cSynthVoiceFactory::kVoiceCount; ++i)
    {
        cSynthVoice* voice = m_voiceFactory->getVoice(i);
        if (voice != nullptr && voice->isBusy())
        {
            voice->kill();
            ++killed;
        }
    }
    return killed;
}

void cSynth::killAllVoices()
{
    cLog::getInstance().log(1, "Kill All Voice and wait");
    // The sleep gives the audio thread time to render the killed voices' last block.
    if (killVoices() > 0)
        cDelay::sleepMilliseconds(kKillWaitMilliseconds);
}

void cSynth::silenceAll()
{
    cLog::getInstance().log(1, "Silence every channel");
    for (int i = 0; i < kChannelCount; ++i)
    {
        // The pedals first: what they held is let go, then All Sound Off stops it with the rest.
        for (const int controller : { 64, 66, 120 })
            m_channels[i]->onControlChange(cMidiEventControlChange(i, controller, 0));
    }
    // Catches any busy voice that the controller messages left running.
    killVoices();
}

void cSynth::silenceAndResetChannels()
{
    killAllVoices();
    resetChannels();
}

void cSynth::sendAllNoteOff()
{
    cLog::getInstance().log(1, "Send All Note Off");
    for (int i = 0; i < kChannelCount; ++i)
        m_channels[i]->onControlChange(cMidiEventControlChange(i, 123, 0));
}

void cSynth::retuneAllVoices()
{
    // Every sounding voice belongs to a channel, which retunes it with the next block: a
    // temperament's 128 keys sent together retune each voice once.
    for (cSynthChannel* channel : m_channels)
        channel->retuneVoices();
}

void cSynth::beginBlock() noexcept
{
    // Ready tones are installed before the channels pass their pending changes to the voices.
    selectReadyTones();
    for (cSynthChannel* channel : m_channels)
        channel->updateVoices();
}

void cSynth::loadDefaultTuning()
{
    m_tuning->loadDefault();
}

int cSynth::getVoiceJobCount() const
{
    // Each of these three status queries returns zero when no audio thread is attached.
    return m_audioThread != nullptr ? m_audioThread->getPolyphonyJobCount() : 0;
}

int cSynth::getEffectJobCount() const
{
    return m_audioThread != nullptr ? m_audioThread->getEffectsJobCount() : 0;
}

double cSynth::getCpuLoad() const
{
    return m_audioThread != nullptr ? m_audioThread->getCpuLoad() : 0.0;
}

double cSynth::getEngineSampleRate() const
{
    // Reads the global rate, not a per-synth value.
    return static_cast<double>(g_engineSampleRate);
}

int64_t cSynth::getUsedMemory() const
{
    int64_t used = 0;
    // Only listed banks count; retired banks still waiting to be deleted are not included.
    for (const cXfont* font : m_fontList)
        used += font->getSize();
    return used;
}

cXfont* cSynth::findFontByName(const std::string& name) const
{
    // Returns the first bank whose name matches, or nullptr.
    for (cXfont* font : m_fontList)
        if (font->getName() == name)
            return font;
    return nullptr;
}

int cSynth::getFontIndexByName(const std::string& name) const
{
    const cXfont* font = findFontByName(name);
    // A missing bank also gives 0, which cannot be told apart from a bank with index 0.
    return font != nullptr ? font->getFontIndex() : 0;
}

// Channel-family changes go to the named channel, and other families except system are dropped.
// System ids: 0 master gain, 1 master tune, 2 key shift, 3 key tune, 10..16 reverb parameter 0..6,
// 20..26 EQ parameter 0..6, and 128..255 the offset of keys 0..127. Values in hundredths become
// doubles, so 50 is 0.5.
void cSynth::onParameterChange(const cPrmMapSel& selector, int id, int value)
{
    if (selector.getFamily() == cPrmMapSel::kChannel)
    {
        if (isChannel(selector.getChannel()))
            m_channels[selector.getChannel()]->onParameterChange(selector, id, value);
        return;
    }
    if (selector.getFamily() != cPrmMapSel::kSystem)
        return;

    if (id == 0)
    {
        if (m_audioThread != nullptr)
            m_audioThread->setMasterGain(static_cast<float>(value) / kMasterVolumeFull);
    }
    else if (id == 1)
    {
        // The same tuning sent again (every tone change resends it) retunes no voice.
        const double tune = value / 100.0;
        if (tune != m_tuning->getMasterTune())
        {
            m_tuning->setMasterTune(tune);
            retuneAllVoices();
        }
    }
    else if (id == 2)
        m_tuning->setMasterKeyShift(value);
    else if (id == 3)
        m_tuning->setMasterKeyTune(value / 100.0);
    else if (id >= 10 && id <= 16)
    {
        if (m_audioThread != nullptr)
            m_audioThread->postSetReverbParameter(id - 10, value);
    }
    else if (id >= 20 && id <= 26)
    {
        if (m_audioThread != nullptr)
            m_audioThread->setEqParameter(id - 20, value);
    }
    else if (id >= 128 && id <= 255)
    {
        // The same offset sent again retunes no voice; another retunes the voices of its key.
        const int key = id - 128;
        const double cents = value / 100.0;
        if (cents != m_tuning->getKeyOffset(key))
        {
            m_tuning->setKeyOffset(key, cents);
            for (cSynthChannel* channel : m_channels)
                channel->retuneKey(key);
        }
    }
}

void cSynth::sendSysex(const cExc& message)
{
    // Without a reply handler, sysex output is dropped.
    if (m_replyHandler == nullptr)
        return;
    m_replyHandler->onSysex(cMidiEventSysex(message.getData(), message.getLength()));
}

void cSynth::sendReply(const char* text, int length)
{
    if (m_replyHandler == nullptr)
        return;
    // Nothing is sent or logged when no one listens.
    cLog::getInstance().log(1, "Replay Message: %s", text);
    m_replyHandler->onUserVar0(cMidiEventUserVar0(reinterpret_cast<const uint8_t*>(text), length));
}

bool cSynth::checkMemory(const std::string& path, const cXfont* replaced) const
{
    // A limit of 0 means no limit.
    if (m_maxMemory == 0)
        return true;
    // The bank being replaced leaves when the new one arrives, so it does not count.
    int64_t used = 0;
    for (const cXfont* font : m_fontList)
        if (font != replaced)
            used += font->getSize();
    const int64_t size = cFileStat(path).getSize();
    // The total may reach the limit exactly: with 30 used, a 20-byte file and a limit of 50, the
    // load is allowed.
    if (used + size <= m_maxMemory)
        return true;
    cLog::getInstance().log(1, "Current:%lld,New:%lld,Total:%lld,Max:%lld", static_cast<long long>(used),
                            static_cast<long long>(size), static_cast<long long>(used + size),
                            static_cast<long long>(m_maxMemory));
    return false;
}

// Order: memory check, load into a new bank, retire any bank with the same name, then list the new
// one. The result is one of kLoadOk, kLoadFailed or kLoadNoSpace.
unsigned cSynth::loadFont(const std::string& path, int block)
{
    cLog& log = cLog::getInstance();
    cXfont* replaced = findFontByName(path);
    if (!checkMemory(path, replaced))
    {
        log.log(3, "Not Enough space to load new font %s !!!", path.c_str());
        return kLoadNoSpace;
    }
    cXfont* font = new cXfont();
    // The block is stored as the font index before loading.
    font->m_fontIndex = block;
    if (font->load(path) != 0)
    {
        log.log(3, "Cannot load sound font %s !!!", path.c_str());
        delete font;
        return kLoadFailed;
    }
    log.log(1, "Success Loading Font %s !!!", path.c_str());
    // The bank already loaded from this path goes only now, so a failed load keeps it.
    if (replaced != nullptr)
        retireFont(replaced);
    addFont(font);
    return kLoadOk;
}

void cSynth::loadFontAtBlock(const char* path, int block)
{
    // A null path is treated as an empty name.
    const std::string name = path != nullptr ? path : "";
    cLog::getInstance().log(1, "Loading new sound font: %s at block %d", name.c_str(), block);
    silenceAndResetChannels();
    const unsigned result = loadFont(name, block);
    refreshChannels();
    // A failure reply carries the numeric load result and the name; a success carries the name
    // only.
    const cSynthCmd::Reply reply = result != kLoadOk ? cSynthCmd::makeLoadError(static_cast<int>(result), name.c_str())
                                                     : cSynthCmd::makeLoadEnd(name.c_str());
    sendReply(reply.text, reply.length);
    commitMessages();
}

void cSynth::unloadFont(const char* path)
{
    const std::string name = path != nullptr ? path : "";
    cLog::getInstance().log(1, "Unloading sound font: %s", name.c_str());
    // Channels are silenced and reset even when no bank has this name.
    silenceAndResetChannels();
    if (cXfont* font = findFontByName(name))
        retireFont(font);
    refreshChannels();
    commitMessages();
}

void cSynth::onFontChanged(const char* path)
{
    const std::string name = path != nullptr ? path : "";
    // Reloading keeps the index of the bank already listed under this name, or 0 when there is
    // none. The load result is ignored.
    const int index = getFontIndexByName(name);
    cLog::getInstance().log(1, "Font Changed: %s", name.c_str());
    silenceAndResetChannels();
    loadFont(name, index);
    refreshChannels();
    resendChannelControls();
    // The channel resets above posted their instruments' removal; send it with the rest.
    commitMessages();
}

void cSynth::requestPresets(const char* path)
{
    const std::string name = path != nullptr ? path : "";
    // An unknown name still gets the closing preset-end reply.
    if (const cXfont* font = findFontByName(name))
    {
        const cXPresetList& presets = font->getPresetList();
        for (int i = 0; i < presets.size(); ++i)
        {
            const cXPreset* preset = presets.at(i);
            const cXProgram& key = preset->getProgram();
            const cSynthCmd::Reply reply =
                cSynthCmd::makePresetInfo(key.getFontIndex(), key.getBank(), key.getProgram(),
                                          static_cast<int>(preset->getPluginType()), preset->getName().c_str());
            sendReply(reply.text, reply.length);
            // Paces the list for a slow receiver; there is nobody to pace without one.
            if (m_replyHandler != nullptr)
                cDelay::sleepMilliseconds(kPresetReplyMilliseconds);
        }
    }
    const cSynthCmd::Reply end = cSynthCmd::makePresetEnd(name.c_str());
    sendReply(end.text, end.length);
}

void cSynth::renameFont(const char* path, const char* newName, int fontIndex)
{
    cXfont* font = findFontByName(path != nullptr ? path : "");
    if (font == nullptr)
        return;
    // Null becomes an empty name. Later lookups must use the new name.
    font->setName(newName != nullptr ? newName : "");
    font->setFontIndex(fontIndex);
}

void cSynth::requestSpace()
{
    // Replies even when no limit is set; the limit is then reported as 0.
    const cSynthCmd::Reply reply = cSynthCmd::makeSpaceInfo(m_maxMemory, getUsedMemory());
    sendReply(reply.text, reply.length);
}

void cSynth::requestStatus()
{
    const cSynthCmd::Reply reply = cSynthCmd::makeStatInfo(getVoiceJobCount(), getEffectJobCount(), getCpuLoad());
    sendReply(reply.text, reply.length);
}

void cSynth::retireFont(cXfont* font)
{
    // Only the first occurrence is erased. The bank is added to the retired list even if it was
    // not in the list.
    for (auto it = m_fontList.begin(); it != m_fontList.end(); ++it)
        if (*it == font)
        {
            m_fontList.erase(it);
            break;
        }
    m_retiredFonts.push_back(font);
    // Deletion is tried right away and succeeds when no voice is busy or no audio thread is
    // attached.
    deleteRetiredFonts(false);
}

// Matches the job's address against the job of every voice in both tables.
bool cSynth::ownsVoiceJob(const cMcJob* job) const
{
    for (int i = 0; i < cSynthVoiceFactory::kVoiceCount; ++i)
        for (cSynthVoice* voice : { m_voiceFactory->m_activeTable[i], m_voiceFactory->m_spareTable[i] })
            if (voice != nullptr && job == &voice->getVoiceJob())
                return true;
    return false;
}

bool cSynth::allVoicesFinished() const
{
    // Stolen voices in the spare table still render their last block too.
    for (int i = 0; i < cSynthVoiceFactory::kVoiceCount; ++i)
    {
        const cSynthVoice* active = m_voiceFactory->m_activeTable[i];
        const cSynthVoice* spare = m_voiceFactory->m_spareTable[i];
        if ((active != nullptr && active->isBusy()) || (spare != nullptr && spare->isBusy()))
            return false;
    }
    return true;
}

void cSynth::deleteRetiredFonts(bool force)
{
    if (m_retiredFonts.empty())
        return;
    // A silenced voice still renders one fading block from its sample; with no engine attached
    // nothing renders at all.
    if (!force && m_audioThread != nullptr && !allVoicesFinished())
        return;
    for (cXfont* font : m_retiredFonts)
        delete font;
    m_retiredFonts.clear();
}
