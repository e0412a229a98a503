/*
 * Resolves a voice's zone pair once into a flat table of generator amounts, starting from per-id
 * defaults that are built once and shared. It also records which ids and which MIDI controllers
 * the merged modulators touch. The header's value and noteOnValue read the table directly and call
 * the modulator pass only for an id whose bit is set. resolve must run before those reads stand
 * for a zone; resetToDefaults brings back the defaults with the voice's own, emptied list.
 */
#include "core/synth/cSynthVoiceGenerators.h"

#include <cstring>

// m_modulated is a single 64-bit word holding bit id for each generator, so the table may hold at
// most 64 ids.
static_assert(cSynthVoiceGenerators::kCount <= 64, "one mask bit per generator id");

namespace
{
// Room for the largest modulator merge a voice keeps, so that refilling it on the audio thread
// does not allocate.
constexpr size_t kModulatorReserve = 32;

struct DefaultAmounts
{
    int32_t amount[cSynthVoiceGenerators::kCount];

    DefaultAmounts() noexcept
    {
        for (int32_t id = 0; id < cSynthVoiceGenerators::kCount; ++id)
            amount[id] = cXGenerator(id).m_amount;
    }
};

const DefaultAmounts& defaults() noexcept
{
    // A function-local static is built once, under the language's thread-safe initialisation; each
    // entry is the amount a bare cXGenerator(id) carries.
    static const DefaultAmounts table;
    return table;
}

// Built as the library loads, so no audio thread builds it on its first use.
[[maybe_unused]] const bool g_defaultsBuilt = (defaults(), true);

bool inTable(int32_t id) noexcept
{
    // Casting to unsigned folds the negative check in: -1 becomes a huge value and fails the same
    // compare.
    return static_cast<uint32_t>(id) < static_cast<uint32_t>(cSynthVoiceGenerators::kCount);
}

// Source kinds 128..255 are the MIDI controllers.
constexpr int32_t kSourceController = 128;

void markController(uint64_t (&mask)[2], int32_t kind) noexcept
{
    // Example: kind 130 gives cc 2, bit 2 of word 0; kind 200 gives cc 72, bit 8 of word 1; kinds
    // below 128 or above 255 set no bit.
    const int32_t cc = kind - kSourceController;
    if (cc >= 0 && cc < 128)
        mask[cc >> 6] |= uint64_t{ 1 } << (cc & 63);
}
} // namespace

cSynthVoiceGenerators::cSynthVoiceGenerators()
{
    m_ownModulators.reserve(kModulatorReserve);
    resetToDefaults();
}

void cSynthVoiceGenerators::resetToDefaults() noexcept
{
    std::memcpy(m_amount, defaults().amount, sizeof(m_amount));
    m_ownModulators.clear();
    m_modulators = &m_ownModulators;
    m_modulated = 0;
    m_controllers[0] = m_controllers[1] = 0;
}

bool cSynthVoiceGenerators::resolve(const cXZoneIterator& zones, cXZoneIterator::VoicePair& pair)
{
    // The merge then starts from the defaults rather than from the previous note's amounts.
    std::memcpy(m_amount, defaults().amount, sizeof(m_amount));
    if (zones.isEnd() || !zones.getVoicePair(m_amount, kCount, m_ownModulators, pair))
    {
        // On failure this also points m_modulators back at the voice's own list, now cleared, so
        // reads see no modulators.
        resetToDefaults();
        return false;
    }
    const cXModulatorList* modulators = pair.modulators;
    // Held by pointer, so the list, whether shared or m_ownModulators, must outlive later reads.
    m_modulators = modulators;
    m_modulated = 0;
    m_controllers[0] = m_controllers[1] = 0;
    for (const cXModulator& m : *modulators)
    {
        // A destination outside the table gets no bit; value() still sends such an id to the
        // modulator pass through its range check.
        if (inTable(m.m_key.m_destination))
            m_modulated |= uint64_t{ 1 } << m.m_key.m_destination;
        markController(m_controllers, m.m_key.m_source.m_kind);
        markController(m_controllers, m.m_key.m_amountSource.m_kind);
    }
    return true;
}

int32_t cSynthVoiceGenerators::base(int32_t id) const noexcept
{
    // An id outside the table builds a cXGenerator to get its default amount.
    return inTable(id) ? m_amount[id] : cXGenerator(id).m_amount;
}

int32_t cSynthVoiceGenerators::modulatedValue(int32_t id, cXModulatorSourceGet& getter) const noexcept
{
    cXGenerator g(id, base(id));
    // Applies every modulator aimed at this id to the generator, reading sources through the
    // getter.
    m_modulators->applyToGenerator(g, getter);
    return g.m_amount;
}

int32_t cSynthVoiceGenerators::modulatedNoteOnValue(int32_t id, cXModulatorSourceGet& getter) const noexcept
{
    cXGenerator g(id, base(id));
    m_modulators->applyNoteOnModulators(g, getter);
    return g.m_amount;
}
