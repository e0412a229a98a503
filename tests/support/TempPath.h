#pragma once

#include <string>

namespace sf2
{
// A file in a folder of this process's own under the test temp folder (TEST_TMPDIR or TMPDIR,
// else /tmp). The folder goes, with whatever the process left in it, when the process ends.
std::string tempPath(const std::string& name);
// That folder, with a trailing slash.
const std::string& tempFolder();
}
