#pragma once

#include <cstdint>

// The sound component type of a zone: which component layer of an instrument plays it.
class cXComponent
{
public:
    cXComponent() = default;
    explicit cXComponent(uint32_t type) : m_componentType(type) {}
    cXComponent(const cXComponent& other) = default;
    cXComponent& operator=(const cXComponent& other) = default;
    virtual ~cXComponent() = default;

    uint32_t getComponentType() const { return m_componentType; }
    void setComponentType(uint32_t type) { m_componentType = type; }

private:
    uint32_t m_componentType = 0;
};
