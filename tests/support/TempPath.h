#pragma once

#include <string>

namespace sf2
{
// A file in the test temp folder named after the process and the given name.
std::string tempPath(const std::string& name);
}
