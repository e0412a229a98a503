#pragma once

#include <cstdint>
#include <string>

// Status of a file by path, without opening it.
class cFileStat
{
public:
    explicit cFileStat(const std::string& path);
    virtual ~cFileStat();

    void update() {}

    // Bytes; 0 for an empty path or a missing file.
    int64_t getSize() const;

    std::string getChangeTimeText() const;
    std::string getAccessTimeText() const;
    std::string getModificationTimeText() const;
    // Milliseconds since 1970, 0 for a missing file.
    int64_t getModificationMilliseconds() const;
    // The absolute path (relative paths taken from the working folder).
    std::string getFullPath() const;

private:
    std::string m_path;
};
