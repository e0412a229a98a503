#pragma once

#include <cstdint>
#include <vector>

#include "bank/model/cXGenerator.h"
#include "bank/model/cXModulator.h"

class cXModulatorSourceGet;

// The modulators of one zone in key order; identical keys collapse into one entry.
//
// Stored as a sorted vector: clear() keeps the capacity, so a list that is refilled for
// every voice start (the voice zone) stops allocating once it has held its largest set.
class cXModulatorList
{
public:
    using const_iterator = std::vector<cXModulator>::const_iterator;

    cXModulatorList() = default;
    cXModulatorList(const cXModulatorList& other) = default;
    cXModulatorList& operator=(const cXModulatorList& other);
    virtual ~cXModulatorList() = default;

    // Inserts, or replaces the amount of the modulator with an identical key.
    void setModulator(const cXModulator& modulator);
    // setModulator for every modulator of the other list.
    void overrideWith(const cXModulatorList& other);
    // Adds the other list's amounts onto identical keys (missing keys start at 0); the sum
    // keeps 16 bits, wrapping as the bank format's amounts do.
    void addFrom(const cXModulatorList& other);

    // Add the contributions of the modulators aimed at the generator's id to its amount
    // (saturating at the 32-bit limits): all of them, only those fixed at note-on, or only
    // those that follow live controllers.
    void applyToGenerator(cXGenerator& generator, cXModulatorSourceGet& getter) const noexcept;
    void applyNoteOnModulators(cXGenerator& generator, cXModulatorSourceGet& getter) const noexcept;
    void applyRealtimeModulators(cXGenerator& generator, cXModulatorSourceGet& getter) const noexcept;

    // OR of flags[destination] over the modulators that read `kind` (as source or amount
    // source) and whose destination lies inside the table; 0 when none.
    int32_t collectUpdateFlags(const uint8_t* flags, unsigned length, int32_t kind) const noexcept;
    // The same over a set of kinds at once: bit k of kinds[k / 64] for kind k below 256.
    int32_t collectUpdateFlags(const uint8_t* flags, unsigned length, const uint64_t (&kinds)[4]) const noexcept;
    bool hasModulator(int32_t destination, int32_t kind) const noexcept;
    bool isSourceUsed(const uint8_t* flags, unsigned length, int32_t kind) const noexcept;
    bool usesSource(int32_t kind) const noexcept;

    void clear() noexcept { m_modulators.clear(); }
    void dump() const;

    void reserve(std::size_t count) { m_modulators.reserve(count); }
    std::size_t size() const noexcept { return m_modulators.size(); }
    bool empty() const noexcept { return m_modulators.empty(); }
    const cXModulator* findModulator(const cXModulatorKey& key) const noexcept;
    const_iterator begin() const noexcept { return m_modulators.begin(); }
    const_iterator end() const noexcept { return m_modulators.end(); }

private:
    enum class Filter { kAll, kNoteOn, kRealtime };
    void apply(cXGenerator& generator, cXModulatorSourceGet& getter, Filter filter) const noexcept;
    std::vector<cXModulator>::iterator lowerBound(const cXModulatorKey& key) noexcept;

    std::vector<cXModulator> m_modulators;
};
