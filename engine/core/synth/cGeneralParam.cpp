/*
 * Maps a 14-bit data value linearly onto 0..1, after clamping it.
 */
#include "core/synth/cGeneralParam.h"

float cGeneralParam::setLevel(int v)
{
    if (v < 0)
        v = 0;
    else if (v > 16384)
        v = 16384;
    m_level = static_cast<float>(v) / 16384.0f;
    return m_level;
}
