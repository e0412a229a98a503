/*
 * Walks the chunk tree of a RIFF file depth first and reports each chunk to a delegate. load opens
 * the file, brackets the walk with onLoadBegin and onLoadEnd, and leaves through finish on every
 * path after the open, which closes the file and forgets it. parseChunks reads chunks one after
 * another within the parent's length and recurses into lists, with m_stack holding the lists
 * currently open. The delegate's onChunk and onError return values decide whether the walk goes
 * on.
 */
#include "bank/files/cRiffFile.h"

#include "bank/files/cRiffFileDelegate.h"
#include "core/runtime/cFileBase.h"
#include "core/runtime/cLog.h"

cRiffFile::cRiffFile() = default;

cRiffFile::~cRiffFile()
{
    if (m_file != nullptr)
        m_file->close();
}

int cRiffFile::finish(int result)
{
    // The walk leaves the file closed and forgets it: the file object may die before the walker.
    if (m_file != nullptr)
        m_file->close();
    m_file = nullptr;
    m_stack.clear();
    return result;
}

int cRiffFile::load(cFileBase* file)
{
    cLog& log = cLog::getInstance();
    m_file = file;
    m_stack.clear();
    // A delegate is required before anything is opened; m_file is dropped so the destructor will
    // not close a file that was never opened.
    if (m_delegate == nullptr)
    {
        log.log(3, "Delegate is not set");
        m_file = nullptr;
        return -1;
    }
    if (m_file == nullptr)
    {
        log.log(3, "File is not set");
        return -1;
    }
    const std::string name = m_file->getPath();
    if (m_file->open() != 0)
    {
        log.log(3, "failed to open %s", name.c_str());
        return finish(-1);
    }
    m_delegate->onLoadBegin();
    const int64_t size = m_file->getSize();
    // A negative size from getSize is treated as an empty file, so the walk reads no chunks.
    if (parseChunks(0, size < 0 ? 0 : size) != 0)
    {
        log.log(3, "failed to load file %s", name.c_str());
        return finish(-1);
    }
    m_delegate->onLoadEnd();
    finish(0);
    log.log(1, "Succesfully Load file %s", name.c_str());
    return 0;
}

int cRiffFile::parseChunks(int64_t position, int64_t length)
{
    while (true)
    {
        if (length == 0)
            return 0;
        if (length < 0)
            return m_delegate->onError() ? 0 : -1;

        cRiffChunk chunk;
        // If the header fails and onError lets the walk continue, the default chunk has size zero,
        // so the walk steps over only the 8 header bytes.
        if (chunk.readHeader(m_file, position) != 0)
        {
            if (!m_delegate->onError())
                return -1;
        }
        else if (!m_delegate->onChunk(chunk, m_stack))
            return -1;

        length -= 8;
        // Chunk data is padded to an even length: a chunk of size 5 takes 8 + 6 = 14 bytes, so the
        // next header starts at position + 14.
        const int64_t padded = chunk.getSize() + (chunk.getSize() & 1);
        // Checked before a list is entered, so no child is read outside its parent.
        if (padded > length)
        {
            cLog::getInstance().log(3, "Invalid chunk size. Out of parent size.");
            if (!m_delegate->onError())
                return -1;
        }

        if (chunk.isList())
        {
            if (m_stack.size() >= kMaxListDepth)
            {
                cLog::getInstance().log(3, "Too deep LIST nesting");
                if (!m_delegate->onError())
                    return -1;
            }
            else
            {
                m_delegate->onListBegin(chunk, m_stack);
                m_stack.push_back(chunk);
                // Children start after the 8 header bytes and the 4-byte sub-identifier, within
                // size - 4 bytes. On failure the stack is left as it is, and finish clears it.
                if (parseChunks(position + 12, chunk.getSize() - 4) != 0)
                    return -1;
                m_stack.pop_back();
                m_delegate->onListEnd(chunk, m_stack);
            }
        }

        position += 8 + padded;
        length -= padded;
    }
}
