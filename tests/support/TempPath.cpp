#include "support/TempPath.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>

#include <gtest/gtest.h>

namespace sf2
{
namespace
{
struct ProcessFolder
{
    ProcessFolder()
        : owner(getpid()), path(testing::TempDir() + "q7r_" + std::to_string(owner) + "_fixtures/")
    {
        std::error_code ignored;
        std::filesystem::create_directories(path, ignored);
    }
    ~ProcessFolder()
    {
        // A forked child that exits normally runs this too; only the process that made the
        // folder removes it.
        if (getpid() != owner)
            return;
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    const pid_t owner;
    const std::string path;
};
}

const std::string& tempFolder()
{
    static const ProcessFolder folder;
    return folder.path;
}

std::string tempPath(const std::string& name)
{
    return tempFolder() + name;
}
}
