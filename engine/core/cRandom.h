#pragma once

// Random integers from the framework's process-wide generator (shared state, no lock).
class cRandom
{
public:
    virtual ~cRandom() = default;

    static int next();
};
