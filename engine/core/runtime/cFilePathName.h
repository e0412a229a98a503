#pragma once

#include <cstddef>
#include <string>

// Operations on a path text with "/" as the separator.
class cFilePathName
{
public:
    cFilePathName();
    explicit cFilePathName(const std::string& path);
    cFilePathName(const char* text, size_t length);
    virtual ~cFilePathName();

    const std::string& getPath() const { return m_path; }

    // Everything behind the last "." of the whole path; empty without a ".".
    std::string getExtension() const;
    // Case-insensitive; the extension is given without its dot.
    bool hasExtension(const std::string& extension) const;
    // The file name without folder and extension.
    std::string getBaseName() const;

private:
    std::string m_path;
};
