#pragma once

// Told when the file a loaded bank came from has changed, so the bank can be read again.
class cXfontMonitorDelegate
{
public:
    virtual void onFontChanged(const char* path) = 0;

protected:
    ~cXfontMonitorDelegate() = default;
};
