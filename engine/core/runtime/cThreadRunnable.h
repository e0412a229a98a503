#pragma once

// What a thread runs; the result is kept by the thread for its joiner.
class cThreadRunnable
{
public:
    virtual ~cThreadRunnable() = default;
    virtual int run() = 0;
};
