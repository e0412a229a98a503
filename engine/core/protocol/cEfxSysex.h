#pragma once

#include "core/protocol/cSysexData.h"

// Builds channel parameter messages; values get the wire offsets of the shared channel map.
// The channel goes out as its low four bits.
class cEfxSysex
{
public:
    virtual ~cEfxSysex() = default;

    cSysexData& makeParameterChange(cSysexData& data, int channel, int id, int value);
    // More than 39 values are cut at 128 bytes.
    cSysexData& makeParameterChangeBlock(cSysexData& data, int channel, int firstId, const int* values, int count);
    cSysexData& makeParameterRequest(cSysexData& data, int channel, int id, int size);
};
