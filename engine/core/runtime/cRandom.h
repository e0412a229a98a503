#pragma once

// Random integers from the framework's process-wide generator (shared state, no lock).
class cRandom
{
public:
    virtual ~cRandom() = default;

    static int next();

    // Tests replace the generator with their own source; null restores the real one.
    static void setTestSource(int (*source)()) noexcept;
};
