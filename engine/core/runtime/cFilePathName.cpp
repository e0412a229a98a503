/*
 * Splits a "/"-separated path text into extension and base name by searching backwards for the
 * last dot and slash; hasExtension compares the result of getExtension letter by letter, ignoring
 * case.
 */
#include "core/runtime/cFilePathName.h"

#include <cctype>

cFilePathName::cFilePathName() : m_path("/") {}

cFilePathName::cFilePathName(const std::string& path) : m_path(path) {}

// A null text gives an empty path, unlike the default constructor's "/".
cFilePathName::cFilePathName(const char* text, size_t length)
    : m_path(text != nullptr ? std::string(text, length) : std::string())
{
}

cFilePathName::~cFilePathName() = default;

std::string cFilePathName::getExtension() const
{
    // The dot is searched in the whole path, so "a.d/f" yields "d/f".
    const size_t dot = m_path.rfind('.');
    if (dot == std::string::npos)
        return std::string();
    return m_path.substr(dot + 1);
}

bool cFilePathName::hasExtension(const std::string& extension) const
{
    const std::string own = getExtension();
    if (own.size() != extension.size())
        return false;
    for (size_t i = 0; i < own.size(); ++i)
    {
        // The cast to unsigned char keeps a negative char out of tolower, where it would be
        // undefined.
        if (std::tolower(static_cast<unsigned char>(own[i]))
            != std::tolower(static_cast<unsigned char>(extension[i])))
            return false;
    }
    return true;
}

std::string cFilePathName::getBaseName() const
{
    const size_t slash = m_path.rfind('/');
    size_t dot = m_path.rfind('.');
    const size_t begin = slash == std::string::npos ? 0 : slash + 1;
    // A dot in a folder name is no extension of the file.
    if (dot != std::string::npos && slash != std::string::npos && dot < slash)
        dot = std::string::npos;
    if (dot == std::string::npos)
        return m_path.substr(begin);
    // For "a/b.wav", slash is 1 and dot 3, so begin is 2 and the result is "b".
    return m_path.substr(begin, dot - begin);
}
