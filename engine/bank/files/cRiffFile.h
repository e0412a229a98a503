#pragma once

#include <cstdint>
#include <vector>

#include "bank/files/cRiffChunk.h"

class cFileBase;
class cRiffFileDelegate;

// Walks the chunk tree of a RIFF file over any file object and reports each chunk to the delegate.
class cRiffFile
{
public:
    // Lists nested deeper than this are refused, so a hostile file cannot exhaust the stack.
    static constexpr size_t kMaxListDepth = 16;

    cRiffFile();
    virtual ~cRiffFile();

    cRiffFile(const cRiffFile&) = delete;
    cRiffFile& operator=(const cRiffFile&) = delete;

    void setDelegate(cRiffFileDelegate* delegate) { m_delegate = delegate; }

    int load(cFileBase* file);
    int parseChunks(int64_t position, int64_t length);

private:
    int finish(int result);

    cFileBase* m_file = nullptr;
    cRiffFileDelegate* m_delegate = nullptr;
    std::vector<cRiffChunk> m_stack;
};
