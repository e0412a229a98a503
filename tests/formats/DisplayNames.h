#pragma once

// DISPLAY values a host may be started with that name no display that opens: one where no server
// runs and one that names nothing. DISPLAY is put back when the scope ends.
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace displaynames
{
// A local display number no server listens on (neither its socket file, its lock file nor its
// abstract socket is there).
inline std::string deadDisplay()
{
    std::string sockets;
    {
        std::ifstream file("/proc/net/unix");
        sockets.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    for (int n = 271; n < 999; ++n)
    {
        const std::string number = std::to_string(n);
        const std::string socket = "/tmp/.X11-unix/X" + number;
        if (::access(socket.c_str(), F_OK) != 0 && ::access(("/tmp/.X" + number + "-lock").c_str(), F_OK) != 0
            && sockets.find(socket + "\n") == std::string::npos)
            return ":" + number;
    }
    return ":998";
}

inline std::vector<std::string> unopenable() { return { deadDisplay(), "nonsense" }; }

class ScopedDisplay
{
public:
    explicit ScopedDisplay(const std::string& value)
    {
        if (const char* old = std::getenv("DISPLAY"))
            m_old = old, m_had = true;
        ::setenv("DISPLAY", value.c_str(), 1);
    }
    ~ScopedDisplay()
    {
        if (m_had)
            ::setenv("DISPLAY", m_old.c_str(), 1);
        else
            ::unsetenv("DISPLAY");
    }
    ScopedDisplay(const ScopedDisplay&) = delete;
    ScopedDisplay& operator=(const ScopedDisplay&) = delete;

private:
    std::string m_old;
    bool m_had = false;
};
}
