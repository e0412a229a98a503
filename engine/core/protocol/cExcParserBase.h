#pragma once

#include "core/protocol/cExc.h"

class cExcParserDelegate;

// A node of the system-exclusive parser tree. Inner nodes pick a child by one byte; leaves
// decode one message kind and call the delegate.
class cExcParserBase
{
public:
    virtual ~cExcParserBase() = default;

    virtual void setDelegate(cExcParserDelegate* delegate) = 0;
    // Handles the message from byte `position` on.
    virtual void parse(const cExc& message, int position) = 0;
    // Registers the node's children; called by the parent right after adding the node.
    virtual void build() {}
    // Called on a child before its parent replaces or deletes it.
    virtual void teardown() {}

    // Entry point of the root: 0 when the message went into the tree, -1 when it does not
    // start with F0 or end with F7.
    int parseMessage(const cExc& message);

protected:
    // Readers that never look at the closing F7 or beyond: each takes its bytes only when
    // they all lie before `last` (the position of F7), advances `position` and returns true.
    static bool readByte(const cExc& message, int last, int& position, int& out);
    static bool readNumber(const cExc& message, int last, int& position, int& out);
    // A request addressed to a channel: channel byte, id and size, all before the F7.
    static bool readChannelRequest(const cExc& message, int position, int& channel, int& id, int& size);
};
