/*
 * Fills a patch map with six controls, ids 0 to 5 named PRM_CONTROL1 to PRM_CONTROL6, then the
 * plug-in type at id 6.
 */
#include "core/protocol/cPrmMapQ7RPatPrm.h"

#include <cstdio>

cPrmMapQ7RPatPrm::cPrmMapQ7RPatPrm()
{
    for (int id = 0; id < 6; ++id)
    {
        char name[32];
        std::snprintf(name, sizeof(name), "PRM_CONTROL%d", id + 1);
        addItem(cPrmItem(2, id, 0, 0, 30, kWireOffset, "raw", name, ""));
    }
    addItem(cPrmItem(2, kPluginTypeId, 0, 0, 100, kWireOffset, "raw", "PRM_PLUGIN_TYPE", ""));
}
