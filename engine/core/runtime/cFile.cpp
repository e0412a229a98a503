/*
 * Reads a binary file through stdio: open measures the size by seeking to the end and back, and
 * the other calls act on the open stream or report failure when there is none.
 */
#include "core/runtime/cFile.h"

#include <sys/types.h>

#include "core/runtime/cLog.h"

cFile::cFile() = default;

cFile::~cFile()
{
    // Not the virtual close: a derived part is already gone here.
    closeStream();
}

int cFile::open()
{
    // Any stream from an earlier open is closed first.
    close();

    cLog& log = cLog::getInstance();
    m_stream = std::fopen(m_path.c_str(), "rb");
    if (m_stream == nullptr)
    {
        log.log(3, "Failed to open %s", m_path.c_str());
        return -1;
    }
    if (fseeko(m_stream, 0, SEEK_END) != 0)
    {
        log.log(3, "Failed to seek %s", m_path.c_str());
        return -1;
    }
    // ftello at the end gives the size in bytes; the later seek back to 0 makes reads start at the
    // front.
    m_size = static_cast<int64_t>(ftello(m_stream));
    if (m_size == -1)
    {
        log.log(3, "Failed to ftell %s", m_path.c_str());
        return -1;
    }
    if (fseeko(m_stream, 0, SEEK_SET) != 0)
    {
        log.log(3, "Failed to fseek %s", m_path.c_str());
        return -1;
    }
    log.log(1, "Succesfully Open file %s", m_path.c_str());
    log.log(1, "File size is: %lld", static_cast<long long>(m_size));
    return 0;
}

int cFile::close()
{
    return closeStream();
}

int cFile::closeStream()
{
    if (m_stream == nullptr)
        return 0;
    FILE* stream = m_stream;
    // Cleared before fclose, so the object counts as closed even when fclose fails.
    m_stream = nullptr;
    if (std::fclose(stream) != 0)
    {
        cLog::getInstance().log(3, "Failed to close %s", m_path.c_str());
        return -1;
    }
    cLog::getInstance().log(1, "Close file %s", m_path.c_str());
    return 0;
}

int cFile::seek(int64_t offset, int origin)
{
    if (m_stream == nullptr)
        return -1;
    // origin is passed to fseeko unchanged (SEEK_SET, SEEK_CUR or SEEK_END).
    return fseeko(m_stream, static_cast<off_t>(offset), origin) == 0 ? 0 : -1;
}

int64_t cFile::getSize()
{
    return m_size;
}

bool cFile::isOpen()
{
    return m_stream != nullptr;
}

size_t cFile::read(void* destination, size_t elementSize, size_t elementCount)
{
    if (m_stream == nullptr || destination == nullptr)
        return 0;
    // Returns the number of whole elements read, or 0 when closed.
    return std::fread(destination, elementSize, elementCount, m_stream);
}

int64_t cFile::tell()
{
    if (m_stream == nullptr)
        return -1;
    return static_cast<int64_t>(ftello(m_stream));
}
