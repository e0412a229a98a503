#include "ui/pages/DeviceDialogHook.h"

std::function<void()>& deviceDialogHook::opener()
{
    static std::function<void()> open;
    return open;
}
