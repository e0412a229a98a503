#pragma once

#include <cstdint>

// What a modulator asks of the voice it modulates: the raw value of a source kind
// (velocity, key, pressure, pitch bend, controller 0..127 as kind 128..255, ...).
class cXModulatorSourceGet
{
public:
    virtual ~cXModulatorSourceGet() = default;
    virtual int16_t getSourceValue(int32_t kind) = 0;
};
