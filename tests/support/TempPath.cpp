#include "support/TempPath.h"

#include <unistd.h>

#include <gtest/gtest.h>

namespace sf2
{
std::string tempPath(const std::string& name)
{
    return testing::TempDir() + "q7r_" + std::to_string(getpid()) + "_" + name;
}
}
