/*
 * Gives every effect the name "EFX" until setName replaces it.
 */
#include "effects/insert/cEfx.h"

cEfx::cEfx() : m_name("EFX")
{
}

cEfx::~cEfx() = default;

void cEfx::setName(const char* name) noexcept
{
    // A null name becomes an empty literal, so getNameText never yields null.
    m_name = name != nullptr ? name : "";
}
