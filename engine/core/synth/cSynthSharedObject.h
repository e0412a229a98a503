#pragma once

#include <cstdint>

// One entry of the synthesizer's shared-object map: an object that several instruments share
// (an organ model its manuals play through) and how many of them use it. The map neither
// creates nor deletes the object; its users count themselves in and out and manage it.
class cSynthSharedObject
{
public:
    cSynthSharedObject() = default;
    virtual ~cSynthSharedObject() = default;

    void* m_object = nullptr;
    int32_t m_userCount = 0;
};
