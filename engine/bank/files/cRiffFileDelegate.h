#pragma once

#include <vector>

#include "bank/files/cRiffChunk.h"

// Receives the chunk events of a RIFF walk; the stack holds the open lists, outermost first.
class cRiffFileDelegate
{
public:
    virtual ~cRiffFileDelegate() = default;

    virtual void onLoadBegin() {}
    virtual void onLoadEnd() {}
    virtual void onListBegin(const cRiffChunk& chunk, const std::vector<cRiffChunk>& stack)
    {
        (void)chunk;
        (void)stack;
    }
    virtual void onListEnd(const cRiffChunk& chunk, const std::vector<cRiffChunk>& stack)
    {
        (void)chunk;
        (void)stack;
    }
    // False stops the walk.
    virtual bool onChunk(const cRiffChunk& chunk, const std::vector<cRiffChunk>& stack) = 0;
    // True lets the walk go on past a header that failed or a chunk that does not fit.
    virtual bool onError() = 0;
};
