#pragma once

class cPluginInterface;

// Makes the instrument of a preset's plug-in type number. Holds no state.
class cPluginType
{
public:
    static constexpr unsigned kTypeCount = 19;
    static constexpr unsigned kTypeMute = 17;

    cPluginType() = default;
    virtual ~cPluginType() = default;

    // A new, unconnected instrument owned by the caller; an unknown type gives the silent one.
    cPluginInterface* create(unsigned type) const;
};
