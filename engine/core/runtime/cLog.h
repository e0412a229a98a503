#pragma once

// The one logger of the system: standard error only, one flushed line per call, four levels
// each with its own switch. A disabled level costs one test and formats nothing.
class cLog
{
public:
    static constexpr int kLevelCount = 4;

    cLog();
    virtual ~cLog();

    static cLog& getInstance();

    void setLevel(int level, bool enabled);
    void enableAll();
    void disableAll();
    void setThreshold(int threshold);
    bool isEnabled(int level) const;

    void log(int level, const char* format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 3, 4)))
#endif
        ;

private:
    bool m_enabled[kLevelCount];
};
