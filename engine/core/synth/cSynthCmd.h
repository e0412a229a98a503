#pragma once

#include <cstdint>
#include <string>

#include "core/synth/cMidiEvent.h"
#include "core/synth/cMidiEventHandler.h"

class cSynthCmdHandler;

// The engine's text commands for bank management and status queries. Parses a command text
// and calls its handler (the synthesizer); also formats the reply texts the handler sends back.
class cSynthCmd : public cMidiEventHandler
{
public:
    // One reply text; its event length counts the terminating zero byte.
    struct Reply
    {
        char text[256];
        int length;
        cMidiEventUserVar0 makeEvent() const
        {
            return cMidiEventUserVar0(reinterpret_cast<const uint8_t*>(text), length);
        }
    };

    cSynthCmd() = default;
    ~cSynthCmd() override = default;

    void setHandler(cSynthCmdHandler* handler) { m_handler = handler; }

    void onUserVar0(const cMidiEventUserVar0& event) override;
    void parseCommand(const char* text);

    int getBlock() const { return m_block; }
    const std::string& getMoveSource() const { return m_moveSource; }
    const std::string& getMoveDestination() const { return m_moveDestination; }
    int getMoveIndex() const { return m_moveIndex; }

    // Reply texts; the first three are cut at 255 characters, the others at 127.
    static Reply makePresetEnd(const char* name);
    static Reply makeLoadEnd(const char* path);
    static Reply makeLoadError(int code, const char* path);
    static Reply makePresetInfo(int fontIndex, int bank, int program, int pluginType, const char* name);
    static Reply makeSpaceInfo(long long limitBytes, long long usedBytes);
    // The load ratio goes out as a truncated percentage.
    static Reply makeStatInfo(int voiceJobs, int effectJobs, double loadRatio);

    // strtol in base 10, held to the 32-bit range instead of wrapping.
    static int parseNumber(const char* text);

private:
    cSynthCmdHandler* m_handler = nullptr;
    int32_t m_block = 0;
    std::string m_moveSource;
    std::string m_moveDestination;
    int32_t m_moveIndex = 0;
};
