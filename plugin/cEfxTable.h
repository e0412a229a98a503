#pragma once

// The 18 effect types an effect slot can hold, with their parameter descriptors. Constant data;
// safe from any thread.
class cEfxTable
{
public:
    static constexpr int kTypeCount = 18;
    // No type has more parameters; the processor's per-slot tables are sized by it.
    static constexpr int kMaxParams = 16;

    struct Param
    {
        int minimum;
        int maximum;
        int defaultValue;
        const char* name;
        // Value-text format code (see cReverbMacro::formatValue).
        int format;
    };

    struct Entry
    {
        const char* name;
        const Param* params;
        int paramCount;
        // Descriptor indexes shown on the editor's panel for the slot; -1 for none.
        int panelParam1;
        int panelParam2;
        // The descriptor the expression pedal moves in "FX Manual" mode; -1 for none.
        int expressionParam;
    };

    virtual ~cEfxTable();

    // The entry of the type clamped to 0 to 17.
    static const Entry& getEntry(int type);
};
