#include "instruments/cPluginMute.h"
