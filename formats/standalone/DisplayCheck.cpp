// Reports whether JUCE's X window system singleton holds a display connection.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "formats/standalone/DisplayCheck.h"

bool standaloneDisplayOpened()
{
    return juce::XWindowSystem::getInstance()->getDisplay() != nullptr;
}
