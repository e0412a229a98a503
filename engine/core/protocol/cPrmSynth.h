#pragma once

#include "core/runtime/EngineConfig.h"
#include "core/protocol/cExcBuilder.h"
#include "core/protocol/cExcParserDelegate.h"
#include "core/protocol/cPrmMapQ7RChlPrm.h"
#include "core/protocol/cPrmMapQ7RPatPrm.h"
#include "core/protocol/cPrmMapQ7RSysPrm.h"
#include "core/protocol/cPrmMapSel.h"

class cPrmSynthDelegate;

// The receiver at the end of the parser tree: keeps the current value of every system,
// channel and patch parameter, passes each change on to the synthesizer and answers requests.
class cPrmSynth : public cExcParserDelegate
{
public:
    // A reply holds at most this many values (392 bytes for a system reply).
    static constexpr int kMaxReplyValues = 128;

    cPrmSynth();
    ~cPrmSynth() override;

    void setDelegate(cPrmSynthDelegate* delegate) { m_delegate = delegate; }

    void onSystemParameterChange(int id, int value) override;
    void onChannelParameterChange(int channel, int id, int value) override;
    void onSystemParameterRequest(int id, int size) override;
    void onChannelParameterRequest(int channel, int id, int size) override;
    void onPatchParameterRequest(int channel, int id, int size) override;
    void sendSysex(const cExc& message) override;

    // Store and read without telling the delegate; the channels record their own parameters.
    void setValue(const cPrmMapSel& selector, int id, int value);
    int getValue(const cPrmMapSel& selector, int id) const;
    // A wire value: stored (offset removed, clamped), then handed to the delegate.
    void setExcValue(const cPrmMapSel& selector, int id, int excValue);
    int getExcValue(const cPrmMapSel& selector, int id) const;

private:
    cPrmMap* selectMap(const cPrmMapSel& selector);
    const cPrmMap* selectMap(const cPrmMapSel& selector) const;
    void sendReply(int kind, int channel, const cPrmMap& map, int firstId, int count);

    cPrmMapQ7RSysPrm m_systemMap;
    cPrmMapQ7RChlPrm m_channelMaps[kMidiChannelCount];
    cPrmMapQ7RPatPrm m_patchMaps[kMidiChannelCount];
    cPrmSynthDelegate* m_delegate = nullptr;
    // Reused for every reply, reserved once, so answering a request does not allocate.
    cExcBuilder m_reply;
};
