#include "ui/pages/DeviceDialogHook.h"

std::function<void()>& deviceDialogHook::opener()
{
    static std::function<void()> open;
    return open;
}

std::string deviceDialogHook::path()
{
    // The top bar's gear opens the "Settings" page; the device row's button opens the dialog.
    return std::string("the gear button at the top left > Settings > ") + kLabelText + " \"" + kButtonText + "\"";
}
