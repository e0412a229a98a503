#pragma once
// Stands in for JUCE 7.0.5's juce_audio_processors/utilities/juce_FlagCache.h on the LV2 plug-in's
// include path (it is found first; the build stops on any other JUCE version). After every run,
// JUCE's LV2 client asks its cache which parameters the processor changed, to send them to the
// host. JUCE's cache answers by swapping every word of flags, one locked exchange per eight
// parameters, whether anything changed or not: with this processor's parameters, about a tenth of
// a 30-voice run. This one also keeps one word that says whether any flag was set since the last
// look, so a run in which nothing changed reads that word only. Same classes, same interface;
// every set flag is still reported once, in index order.
#if ! DOXYGEN

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace juce
{

template <size_t requiredFlagBitsPerItem>
class FlagCache
{
    using FlagType = uint32_t;

public:
    FlagCache() = default;

    explicit FlagCache (size_t items)
        : flags ((items + groupsPerWord - 1) / groupsPerWord)
    {
        clear();
    }

    void set (size_t index, FlagType bits)
    {
        const auto word = index / groupsPerWord;
        jassert (word < flags.size());
        const auto shift = (index - word * groupsPerWord) * bitsPerGroup;
        flags[word].fetch_or ((bits & groupMask) << shift, std::memory_order_acq_rel);
        // After the flag: a reader that clears the mark before this store looks again next
        // time, and one that takes this store's mark sees the flag.
        anySet.store (true, std::memory_order_release);
    }

    /*  Calls the supplied callback for any entries with non-zero flags, and
        sets all flags to zero.
    */
    template <typename Callback>
    void ifSet (Callback&& callback)
    {
        if (! anySet.load (std::memory_order_acquire) || ! anySet.exchange (false, std::memory_order_acq_rel))
            return;

        for (size_t word = 0; word < flags.size(); ++word)
        {
            if (flags[word].load (std::memory_order_relaxed) == 0)
                continue;

            const auto taken = flags[word].exchange (0, std::memory_order_acq_rel);

            for (size_t group = 0; group < groupsPerWord; ++group)
                if (const auto bits = (taken >> (group * bitsPerGroup)) & groupMask; bits != 0)
                    callback (word * groupsPerWord + group, bits);
        }
    }

    void clear()
    {
        for (auto& word : flags)
            word.store (0, std::memory_order_relaxed);
        anySet.store (false, std::memory_order_release);
    }

private:
    // Each item's flags take a power-of-two share of a word, as in JUCE's layout.
    static constexpr size_t bitsPerGroup = requiredFlagBitsPerItem <= 1 ? 1
                                         : requiredFlagBitsPerItem <= 2 ? 2
                                         : requiredFlagBitsPerItem <= 4 ? 4
                                         : requiredFlagBitsPerItem <= 8 ? 8
                                         : requiredFlagBitsPerItem <= 16 ? 16 : 32;
    static_assert (requiredFlagBitsPerItem >= 1 && requiredFlagBitsPerItem <= 32);
    static constexpr size_t groupsPerWord = (8 * sizeof (FlagType)) / bitsPerGroup;
    static constexpr FlagType groupMask = requiredFlagBitsPerItem >= 32 ? ~FlagType (0)
                                                                        : (FlagType (1) << requiredFlagBitsPerItem) - 1;

    std::vector<std::atomic<FlagType>> flags;
    std::atomic<bool> anySet { false };
};

template <size_t requiredFlagBitsPerItem>
class FlaggedFloatCache
{
public:
    FlaggedFloatCache() = default;

    explicit FlaggedFloatCache (size_t sizeIn)
        : values (sizeIn),
          flags (sizeIn)
    {
        for (auto& value : values)
            value.store (0.0f, std::memory_order_relaxed);
    }

    size_t size() const noexcept { return values.size(); }

    void setValue (size_t index, float value)
    {
        jassert (index < size());
        values[index].store (value, std::memory_order_relaxed);
    }

    void setBits (size_t index, uint32_t bits) { flags.set (index, bits); }

    void setValueAndBits (size_t index, float value, uint32_t bits)
    {
        setValue (index, value);
        setBits (index, bits);
    }

    float get (size_t index) const noexcept
    {
        jassert (index < size());
        return values[index].load (std::memory_order_relaxed);
    }

    /*  Calls the supplied callback for any entries which have been modified
        since the last call to this function.
    */
    template <typename Callback>
    void ifSet (Callback&& callback)
    {
        flags.ifSet ([this, &callback] (size_t index, uint32_t bits)
        {
            callback (index, values[index].load (std::memory_order_relaxed), bits);
        });
    }

private:
    std::vector<std::atomic<float>> values;
    FlagCache<requiredFlagBitsPerItem> flags;
};

} // namespace juce

#endif
