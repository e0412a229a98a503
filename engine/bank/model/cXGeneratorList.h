#pragma once

#include <cstdint>
#include <vector>

#include "bank/model/cXGenerator.h"

// The generators of one zone, at most one per id, kept in ascending id order.
//
// Stored as a sorted vector: clear() keeps the capacity, so a list that is refilled for
// every voice start (the voice zone) stops allocating once it has held a full set.
class cXGeneratorList
{
public:
    using const_iterator = std::vector<cXGenerator>::const_iterator;

    cXGeneratorList() = default;
    cXGeneratorList(const cXGeneratorList& other) = default;
    cXGeneratorList& operator=(const cXGeneratorList& other);
    virtual ~cXGeneratorList() = default;

    // A copy of the stored generator, or the id with its table default.
    cXGenerator getGenerator(int32_t id) const noexcept;
    // The stored generator, or null.
    cXGenerator* findGenerator(int32_t id) noexcept;
    const cXGenerator* findGenerator(int32_t id) const noexcept;
    void setGenerator(const cXGenerator& generator);

    // Union in which the other list wins every id both hold.
    void overrideWith(const cXGeneratorList& other);
    // Adds the other list's amounts as offsets: onto this list's amount where it holds the
    // id, else onto the table default. Sums saturate at the 32-bit limits.
    void addFrom(const cXGeneratorList& other);
    void clear() noexcept { m_generators.clear(); }
    void dump() const;

    void reserve(std::size_t count) { m_generators.reserve(count); }
    std::size_t size() const noexcept { return m_generators.size(); }
    bool empty() const noexcept { return m_generators.empty(); }
    const_iterator begin() const noexcept { return m_generators.begin(); }
    const_iterator end() const noexcept { return m_generators.end(); }

private:
    std::vector<cXGenerator> m_generators;
};
