/*
 * Routes parameter traffic between the exclusive-message parser and the synthesizer: incoming
 * changes are stored in the system, per-channel or patch maps and then passed to the delegate with
 * their clamped stored value, and requests are answered by reading wire values back into the one
 * reused builder and handing each finished message to the delegate. A cPrmMapSel picks the map; a
 * family or channel it cannot place selects nothing, so the call does nothing or reads 0. Without
 * a delegate, changes are still stored but nothing is applied or sent.
 */
#include "core/protocol/cPrmSynth.h"

#include <cstdint>

#include "core/runtime/cLog.h"
#include "core/protocol/cPrmSynthDelegate.h"

namespace
{
// Channels 0 to kMidiChannelCount - 1 index the per-channel map arrays.
bool isChannel(int channel)
{
    return channel >= 0 && channel < kMidiChannelCount;
}
}

cPrmSynth::cPrmSynth() = default;

cPrmSynth::~cPrmSynth() = default;

cPrmMap* cPrmSynth::selectMap(const cPrmMapSel& selector)
{
    // Shares the const lookup; the maps belong to this non-const object, so writing through the
    // returned pointer is allowed.
    return const_cast<cPrmMap*>(static_cast<const cPrmSynth*>(this)->selectMap(selector));
}

const cPrmMap* cPrmSynth::selectMap(const cPrmMapSel& selector) const
{
    switch (selector.getFamily())
    {
    case cPrmMapSel::kSystem:
        return &m_systemMap;
    case cPrmMapSel::kChannel:
        return isChannel(selector.getChannel()) ? &m_channelMaps[selector.getChannel()] : nullptr;
    case cPrmMapSel::kPatch:
        return isChannel(selector.getChannel()) ? &m_patchMaps[selector.getChannel()] : nullptr;
    default:
        return nullptr;
    }
}

void cPrmSynth::setValue(const cPrmMapSel& selector, int id, int value)
{
    if (cPrmMap* map = selectMap(selector))
        map->setValue(id, value);
}

int cPrmSynth::getValue(const cPrmMapSel& selector, int id) const
{
    const cPrmMap* map = selectMap(selector);
    return map != nullptr ? map->getValue(id) : 0;
}

void cPrmSynth::setExcValue(const cPrmMapSel& selector, int id, int excValue)
{
    cPrmMap* map = selectMap(selector);
    if (map == nullptr)
        return;
    map->setExcValue(id, excValue);
    // The delegate receives the stored value, after offset removal and clamping, not the wire
    // value.
    if (m_delegate != nullptr)
        m_delegate->onParameterChange(selector, id, map->getValue(id));
}

int cPrmSynth::getExcValue(const cPrmMapSel& selector, int id) const
{
    const cPrmMap* map = selectMap(selector);
    return map != nullptr ? map->getExcValue(id) : 0;
}

void cPrmSynth::onSystemParameterChange(int id, int value)
{
    cLog::getInstance().log(1, "Received Q7r System Parameter Change: Id=%d, Value=%d", id, value);
    m_systemMap.setExcValue(id, value);
    // The delegate is told even when the id is unknown, with the 0 such an id reads as.
    if (m_delegate != nullptr)
        m_delegate->onParameterChange(cPrmMapSel(cPrmMapSel::kSystem), id, m_systemMap.getValue(id));
}

void cPrmSynth::onChannelParameterChange(int channel, int id, int value)
{
    cLog& log = cLog::getInstance();
    if (!isChannel(channel))
    {
        log.log(3, "Wrong channel receiving Q7r Channel Parameter: Ch=%d, Id=%d, Value=%d", channel, id, value);
        return;
    }
    log.log(1, "Received Q7r Channel Parameter Change: Ch=%d, Id=%d, Value=%d", channel, id, value);
    cPrmMapQ7RChlPrm& map = m_channelMaps[channel];
    map.setExcValue(id, value);
    if (m_delegate != nullptr)
        m_delegate->onParameterChange(cPrmMapSel(cPrmMapSel::kChannel, channel), id, map.getValue(id));
}

void cPrmSynth::sendReply(int kind, int channel, const cPrmMap& map, int firstId, int count)
{
    m_reply.start(kind);
    // A negative channel leaves out the channel byte, as system replies do.
    if (channel >= 0)
        m_reply.addByte(channel);
    m_reply.addId(firstId);
    for (int i = 0; i < count; ++i)
    {
        // Ids past the int range hold no parameter; they read as missing ones do.
        const long long id = static_cast<long long>(firstId) + i;
        m_reply.addValue(id <= INT32_MAX ? map.getExcValue(static_cast<int>(id)) : 0);
    }
    m_reply.end();
    sendSysex(m_reply.getExc());
}

void cPrmSynth::onSystemParameterRequest(int id, int size)
{
    cLog::getInstance().log(1, "Received Q7r System Parameter Request: Id=%d, Size=%d", id, size);
    // The whole system block goes out whatever was asked for.
    sendReply(cExc::kSystemChange, -1, m_systemMap, 0, 4);
    sendReply(cExc::kSystemChange, -1, m_systemMap, 10, 7);
    sendReply(cExc::kSystemChange, -1, m_systemMap, 20, 7);
    sendReply(cExc::kSystemChange, -1, m_systemMap, cPrmMapQ7RSysPrm::kKeyTuningFirstId, 128);
}

void cPrmSynth::onChannelParameterRequest(int channel, int id, int size)
{
    cLog& log = cLog::getInstance();
    if (!isChannel(channel))
    {
        log.log(3, "Wrong channel receiving Q7r Channel Request: Ch=%d, Id=%d, Size=%d", channel, id, size);
        return;
    }
    log.log(1, "Received Q7r Channel Parameter Request: Ch=%d, Id=%d, Size=%d", channel, id, size);
    // The three effect groups; instrument parameters are not sent.
    const cPrmMapQ7RChlPrm& map = m_channelMaps[channel];
    for (int group = 0; group < 3; ++group)
    {
        // Group 1, for example, sends ids 200 to 205 and then 300 to 315, so six replies go out in
        // all.
        sendReply(cExc::kChannelChange, channel, map, group * 200, 6);
        sendReply(cExc::kChannelChange, channel, map, group * 200 + 100, 16);
    }
}

void cPrmSynth::onPatchParameterRequest(int channel, int id, int size)
{
    cLog& log = cLog::getInstance();
    if (!isChannel(channel))
    {
        log.log(3, "Wrong channel receiving Q7r Patch Request: Ch=%d, Id=%d, Size=%d", channel, id, size);
        return;
    }
    log.log(1, "Received Q7r Patch Parameter Request: Ch=%d, Id=%d, Size=%d", channel, id, size);
    // The size comes off the wire (up to 2^21 - 1): bound it to what one reply may carry.
    const int count = size < 0 ? 0 : (size > kMaxReplyValues ? kMaxReplyValues : size);
    sendReply(cExc::kPatchReply, channel, m_patchMaps[channel], id, count);
}

void cPrmSynth::sendSysex(const cExc& message)
{
    // With no delegate the message is dropped before it is logged.
    if (m_delegate == nullptr)
        return;
    cLog& log = cLog::getInstance();
    // The dump is only built when level 1 logging is on.
    if (log.isEnabled(1))
        log.log(1, "Send sysex: %s", message.dump().c_str());
    m_delegate->sendSysex(message);
}
