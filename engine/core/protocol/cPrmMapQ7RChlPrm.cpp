/*
 * Fills a channel parameter map from a table of id ranges, naming each item by formatting its
 * index into the range's pattern, and keeps one shared instance built during static
 * initialisation.
 */
#include "core/protocol/cPrmMapQ7RChlPrm.h"

#include <cstdio>

namespace
{
// Calling getShared here constructs the function-local static during dynamic initialisation
// instead of on its first use.
[[maybe_unused]] const cPrmMapQ7RChlPrm& s_sharedAtStart = cPrmMapQ7RChlPrm::getShared();
}

cPrmMapQ7RChlPrm::cPrmMapQ7RChlPrm()
{
    struct Group
    {
        int firstId;
        int count;
        const char* nameFormat;
    };
    static const Group kGroups[] = {
        { 0, 6, "EFXA_COM%d" },   { 100, 16, "EFXA_PRM%d" }, { 200, 6, "EFXB_COM%d" }, { 300, 16, "EFXB_PRM%d" },
        { 400, 6, "EFXC_COM%d" }, { 500, 16, "EFXC_PRM%d" }, { 1000, 100, "PGIN_PRM%d" },
    };
    for (const Group& group : kGroups)
    {
        for (int i = 0; i < group.count; ++i)
        {
            char name[32];
            std::snprintf(name, sizeof(name), group.nameFormat, i);
            addItem(cPrmItem(1, group.firstId + i, 0, -32768, 32767, kWireOffset, "raw", name, ""));
        }
    }
}

const cPrmMapQ7RChlPrm& cPrmMapQ7RChlPrm::getShared()
{
    static const cPrmMapQ7RChlPrm shared;
    return shared;
}
