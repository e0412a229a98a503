#include "instruments/kinds/cPluginMute.h"
