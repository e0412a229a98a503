#pragma once

#include "effects/insert/cEfxPrm.h"

class cDspBufferArena;
class cEfx;

// Catalogue of the 23 insert-effect types: creates an effect by type number and answers each
// type's parameter descriptors. It holds no state; the descriptor tables are process-wide,
// built as the library loads and read-only afterwards.
class cEfxType
{
public:
    static constexpr unsigned kTypeCount = 23;

    cEfxType() = default;
    virtual ~cEfxType();

    // A new, constructed (not yet initialised) effect owned by the caller; unknown types give
    // the pass-through effect.
    static cEfx* create(unsigned type);
    // The same, built in the arena when it has room (on the heap otherwise). The caller
    // initialises it inside a cDspBufferArena::Scope of that arena so its buffers land there
    // too, and ends it with destroy, which frees nothing that the arena holds.
    static cEfx* create(unsigned type, cDspBufferArena& arena);
    static void destroy(cEfx* effect, cDspBufferArena& arena) noexcept;
    // Parameter count of a type; 0 for type 0 and for every number above 22.
    static int getPrmCount(unsigned type);
    // Descriptor of one parameter, or null for type 0, a type above 22 or an index outside
    // the type's table.
    static const cEfxPrm* getPrm(unsigned type, int index);

private:
    static cEfx* build(unsigned type, cDspBufferArena* arena);
};
