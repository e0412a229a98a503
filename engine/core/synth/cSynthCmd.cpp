/*
 * Turns command texts carried in user MIDI events into calls on the handler, and formats the reply
 * texts. onUserVar0 checks that the text ends inside the event, then parseCommand matches a
 * keyword at the start of the text, takes the argument after one separator character and
 * dispatches it. SETBLOCK and the MOVE commands keep state across events: a block number used by
 * later LOADs, and a source and destination pair that MOVEEXEC consumes. Every make function
 * formats into a fixed Reply buffer through one truncating helper.
 */
#include "core/synth/cSynthCmd.h"

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/runtime/cLog.h"
#include "core/synth/cSynthCmdHandler.h"

namespace
{
// Indices into kKeywords, in the same order; kCommandCount marks "no match" after the search loop.
enum Command
{
    kLoad,
    kUnload,
    kSetBlock,
    kRequestPresets,
    kMoveSource,
    kMoveDest,
    kMoveExec,
    kRequestSpace,
    kRequestStatus,
    kCommandCount
};

// In matching order: only the keyword's own characters are compared.
const char* const kKeywords[kCommandCount] = { "LOAD",     "UNLOAD",   "SETBLOCK", "REQPRESET", "MOVESOURCE",
                                               "MOVEDEST", "MOVEEXEC", "REQSPACE", "REQSTAT" };

// The printf attribute lets the compiler check each reply's arguments against its format string.
cSynthCmd::Reply format(int limit, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Writes at most limit characters plus the zero byte. The length counts that zero, so "LOADEND:x"
// (9 characters) gives length 10. An encoding error (n < 0) gives an empty text of length 1.
cSynthCmd::Reply format(int limit, const char* format, ...)
{
    cSynthCmd::Reply reply;
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(reply.text, static_cast<size_t>(limit) + 1, format, args);
    va_end(args);
    const int kept = n < 0 ? 0 : (n > limit ? limit : n);
    reply.text[kept] = '\0';
    reply.length = kept + 1;
    return reply;
}

// Lets every reply format a null name or path as an empty field instead of passing null to %s.
const char* orEmpty(const char* text)
{
    return text != nullptr ? text : "";
}
}

void cSynthCmd::onUserVar0(const cMidiEventUserVar0& event)
{
    cLog& log = cLog::getInstance();
    const char* text = event.getText();
    const int length = event.getLength();
    // The text must end within its own length; an unterminated one is never read past its end.
    const void* zero = text != nullptr && length > 0 ? std::memchr(text, 0, static_cast<size_t>(length)) : nullptr;
    if (zero == nullptr)
    {
        log.log(3, "Synth Command without terminating zero ignored!!!");
        return;
    }
    log.log(1, "cMidiEventUserVar0: %s", text);
    if (m_handler == nullptr)
    {
        log.log(3, "Synth Commands are Not Enabled!!!");
        return;
    }
    parseCommand(text);
}

// Text without leading digits gives 0, so "SETBLOCK:abc" sets block 0. "9999999999" is held to
// INT_MAX.
int cSynthCmd::parseNumber(const char* text)
{
    const long long n = std::strtoll(orEmpty(text), nullptr, 10);
    if (n > INT_MAX)
        return INT_MAX;
    if (n < INT_MIN)
        return INT_MIN;
    return static_cast<int>(n);
}

// Matching is by prefix, so "LOADX" selects LOAD, and its argument then points at the terminating
// zero, which is an empty string.
void cSynthCmd::parseCommand(const char* text)
{
    if (text == nullptr || m_handler == nullptr)
        return;
    const size_t textLength = std::strlen(text);
    int command = 0;
    size_t keywordLength = 0;
    for (; command < kCommandCount; ++command)
    {
        keywordLength = std::strlen(kKeywords[command]);
        if (std::strncmp(text, kKeywords[command], keywordLength) == 0)
            break;
    }
    if (command == kCommandCount)
        return;
    // The argument starts one separator character after the keyword, whatever that character is.
    const char* argument = textLength > keywordLength ? text + keywordLength + 1 : "";

    switch (command)
    {
    case kLoad:
        m_handler->loadFontAtBlock(argument, m_block);
        break;
    case kUnload:
        // No bank can carry an empty name; unloading would only silence every channel.
        if (*argument == '\0')
        {
            cLog::getInstance().log(3, "UNLOAD without a bank name ignored!!!");
            break;
        }
        m_handler->unloadFont(argument);
        break;
    // The block is stored only; it applies to every later LOAD until it is changed.
    case kSetBlock:
        m_block = parseNumber(argument);
        break;
    case kRequestPresets:
        m_handler->requestPresets(argument);
        break;
    case kMoveSource:
        m_moveSource = argument;
        break;
    case kMoveDest:
        m_moveDestination = argument;
        break;
    // MOVEEXEC renames only when both MOVESOURCE and MOVEDEST came before it. Both are cleared
    // either way, so each rename needs a fresh pair; the index stays readable through
    // getMoveIndex.
    case kMoveExec:
        m_moveIndex = parseNumber(argument);
        if (!m_moveSource.empty() && !m_moveDestination.empty())
            m_handler->renameFont(m_moveSource.c_str(), m_moveDestination.c_str(), m_moveIndex);
        m_moveSource.clear();
        m_moveDestination.clear();
        break;
    case kRequestSpace:
        m_handler->requestSpace();
        break;
    case kRequestStatus:
        m_handler->requestStatus();
        break;
    default:
        break;
    }
}

cSynthCmd::Reply cSynthCmd::makePresetEnd(const char* name)
{
    return format(255, "%s:%s", "PRESETEND", orEmpty(name));
}

cSynthCmd::Reply cSynthCmd::makeLoadEnd(const char* path)
{
    return format(255, "%s:%s", "LOADEND", orEmpty(path));
}

cSynthCmd::Reply cSynthCmd::makeLoadError(int code, const char* path)
{
    return format(255, "%s:%d,%s", "LOADERR", code, orEmpty(path));
}

// These short replies are cut at 127 characters. A long preset name loses its tail, while the
// numbers before it survive.
cSynthCmd::Reply cSynthCmd::makePresetInfo(int fontIndex, int bank, int program, int pluginType, const char* name)
{
    return format(127, "%s:%d,%d,%d,%d,%s", "PRESETINFO", fontIndex, bank, program, pluginType, orEmpty(name));
}

cSynthCmd::Reply cSynthCmd::makeSpaceInfo(long long limitBytes, long long usedBytes)
{
    return format(127, "%s:%lld,%lld", "SPACEINFO", limitBytes, usedBytes);
}

// For example, a ratio of 0.456 gives 45.6 and is sent as 45. The range check also keeps the cast
// to int defined for huge or NaN ratios.
cSynthCmd::Reply cSynthCmd::makeStatInfo(int voiceJobs, int effectJobs, double loadRatio)
{
    double percent = loadRatio * 100.0;
    if (!(percent > -1000000.0 && percent < 1000000.0)) // also NaN
        percent = 0.0;
    return format(127, "%s:%d,%d,%d", "STATINFO", voiceJobs, effectJobs, static_cast<int>(percent));
}
