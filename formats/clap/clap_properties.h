#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

namespace clap_juce_extensions
{
// A number some threads hold for a scope, kept by thread id in a few slots rather than in
// thread_local storage, which a plug-in loaded at run time allocates on a thread's first touch
// (an audio thread's first block that reaches it among them). With every slot taken (more
// threads at once than any host runs) the scope holds nothing.
class thread_marks
{
public:
    static constexpr int none = -1;

    class scope
    {
    public:
        scope(thread_marks& marks, int value) noexcept : m_marks(marks)
        {
            const std::thread::id self = std::this_thread::get_id();
            for (int i = 0; i < kSlots && m_slot < 0; ++i)
            {
                std::thread::id empty;
                if (marks.m_threads[i].compare_exchange_strong(empty, self))
                {
                    marks.m_values[i].store(value, std::memory_order_relaxed);
                    m_slot = i;
                }
            }
        }
        ~scope()
        {
            if (m_slot >= 0)
                m_marks.m_threads[m_slot].store(std::thread::id());
        }
        scope(const scope&) = delete;
        scope& operator=(const scope&) = delete;

    private:
        thread_marks& m_marks;
        int m_slot = -1;
    };

    // What the calling thread holds, or `none`.
    int of_this_thread() const noexcept
    {
        const std::thread::id self = std::this_thread::get_id();
        for (int i = 0; i < kSlots; ++i)
            if (m_threads[i].load(std::memory_order_relaxed) == self)
                return m_values[i].load(std::memory_order_relaxed);
        return none;
    }

private:
    static constexpr int kSlots = 16;
    std::atomic<std::thread::id> m_threads[kSlots];
    std::atomic<int> m_values[kSlots] = {};
};

// Per-processor CLAP properties. A processor derives from this in every build; only the CLAP
// wrapper raises the flags, so elsewhere it stays "not CLAP".
class clap_properties
{
public:
    // The wrapper raises this around createPluginFilter() (on the host's main thread), so a
    // processor already knows it runs under CLAP inside its own constructor.
    static inline bool building_clap = false;

    clap_properties() noexcept : is_clap(building_clap) { made_on_this_thread = this; }
    virtual ~clap_properties() = default;

    // True when the processor is hosted by the CLAP wrapper.
    bool is_clap = false;
    // Raised by a processor whose last setStateInformation refused the bytes and applied nothing,
    // so that the wrapper can tell the host the state was not restored.
    bool state_refused = false;
    // The size of a state by its first kStateHeaderBytes bytes, so that the wrapper reads no more
    // of the host's stream than the state says it takes: -1 for a state the processor already
    // refuses by them (it has said why), 0 when the processor cannot tell from them.
    static constexpr int kStateHeaderBytes = 8;
    virtual int64_t stateSizeFromHeader(const uint8_t* /*header*/) { return 0; }
    // A state the host's stream did not hand over (empty, a read that failed or answered more
    // than was asked): the processor logs why, as it does for a state it refuses.
    virtual void stateStreamRefused(const char* /*why*/) {}

    // Audio thread: a value the host sets while it plays, as a parameter index and a normalised
    // value. A processor that takes it here (true) applies it to its sound at once and tells the
    // parameter's listeners later from the message thread, without their locks on the audio
    // thread; the host is not told of its own value. False: set it the framework's way.
    virtual bool takeHostValueOnAudioThread(int /*parameterIndex*/, float /*normalised*/) noexcept { return false; }
    // Any thread: the host gives a parameter a value, changed or not, just before the wrapper
    // sets or takes it: a macro the host sets right after (in the same block) keeps that value.
    virtual void hostGivesValue(int /*parameterIndex*/) noexcept {}
    // The host's values of one call outside a block (a flush) are all set: the values given in it
    // are kept no longer than that call, as a block's are kept no longer than the block.
    virtual void hostValuesTaken() noexcept {}
    // Raised by a processor that takes a host's choke of one key, which MIDI cannot carry: the
    // wrapper then calls the two below on the audio thread between blocks, a channel message (1 to
    // 3 bytes) the processor plays now and a choke of a key of a MIDI channel (1..16), which stops
    // it at once, pedal or not. Without it the wrapper lets a choked key up instead.
    bool takes_chokes = false;
    virtual void playMidiOnAudioThread(const uint8_t* /*bytes*/, int /*size*/) noexcept {}
    virtual void chokeKeyOnAudioThread(int /*channel*/, int /*key*/) noexcept {}
    // Audio thread, between blocks: raises bit k of keys[k / 64] for every key k, as the
    // processor received it, whose note still sounds (held down, held by a pedal, or its release
    // still ringing). Every MIDI channel the processor takes plays one set of keys. False: the
    // processor cannot tell.
    virtual bool soundingKeysOnAudioThread(uint64_t (& /*keys*/)[2]) noexcept { return false; }
    // Between blocks, on the thread that plays them (a test host's query, see formats/TonesReady.h):
    // whether a note would sound at once, the banks handed over and their tones built.
    virtual bool tonesReady() const { return true; }
    // Raised on the message thread while the listeners hear of a value the host set itself.
    std::atomic<bool> telling_of_host_value { false };
    // The same, for the calling thread: 1 only while this thread tells the listeners.
    static inline thread_marks telling_of_host_value_on_this_thread;
    // The processor built last on the calling thread, for a wrapper whose framework builds it
    // out of the wrapper's sight (JUCE's LV2 client): the wrapper's own parts made right after
    // it on the same thread find it here.
    static inline thread_local clap_properties* made_on_this_thread = nullptr;
};
} // namespace clap_juce_extensions
