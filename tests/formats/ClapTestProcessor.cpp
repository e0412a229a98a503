// A small sine instrument that exercises the CLAP wrapper the way the real processor will:
// MIDI notes, two host parameters (gain, octave), saved state and a generic editor.

#include "formats/clap/clap_properties.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>

namespace
{
class ClapTestProcessor final : public juce::AudioProcessor,
                                public clap_juce_extensions::clap_properties,
                                private juce::AsyncUpdater
{
public:
    ClapTestProcessor()
        : AudioProcessor(BusesProperties().withOutput("Output", juce::AudioChannelSet::stereo(), true)),
          m_clapInConstructor(is_clap)
    {
        // The pointers are kept so that processBlock, the state methods and the MIDI handler can
        // read and set the parameters directly; the processor owns the objects once they are
        // added.
        addParameter(m_gain = new juce::AudioParameterFloat(juce::ParameterID{"gain", 1}, "Gain",
                                                            juce::NormalisableRange<float>(0.0f, 1.0f), 0.5f));
        addParameter(m_octave = new juce::AudioParameterInt(juce::ParameterID{"octave", 1}, "Octave", -2, 2, 0));
    }

    const juce::String getName() const override { return "ClapTest"; }

    juce::String getWrapperName() const
    {
        // A CLAP host leaves JUCE's wrapper type undefined, so is_clap picks the name; any other
        // wrapper reports JUCE's own description.
        if (wrapperType == wrapperType_Undefined && is_clap)
            return "CLAP";
        return getWrapperTypeDescription(wrapperType);
    }

    // Resetting the voice here means a note held before a sample-rate change cannot sound on into
    // the new session.
    void prepareToPlay(double sampleRate, int) override
    {
        m_sampleRate = sampleRate;
        m_note = -1;
        m_level = 0.0;
        m_phase = 0.0;
    }
    void releaseResources() override {}
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override
    {
        return layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
    }

    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        buffer.clear();
        const double gain = m_gain->get();
        const double octave = m_octave->get();
        // A 2 ms linear ramp keeps note starts and stops click-free and ends in true silence.
        const double step = 1.0 / (0.002 * m_sampleRate);
        auto it = midi.begin();
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            // The iterator lives across the sample loop, so each event is handled once, at the
            // first sample not before its position; events past the block's last sample are never
            // handled.
            for (; it != midi.end() && (*it).samplePosition <= i; ++it)
                handle((*it).getMessage());
            // After a note-off m_note is -1, so the target drops to zero and the level ramps down
            // rather than cutting off.
            const double target = m_note >= 0 ? gain * m_velocity : 0.0;
            m_level = m_level < target ? std::min(target, m_level + step) : std::max(target, m_level - step);
            // At silence the cleared buffer is left as is and the phase stops advancing.
            if (m_level <= 0.0)
                continue;
            // m_lastNote rather than m_note keeps the pitch during the release ramp. Example: note
            // 81 with octave 1 gives 440 × 2^(1 + 1) = 1760 Hz.
            const double freq = 440.0 * std::pow(2.0, (m_lastNote - 69) / 12.0 + octave);
            m_phase += freq / m_sampleRate;
            // The phase stays in [0, 1), so it does not lose precision over a long note.
            m_phase -= std::floor(m_phase);
            const auto s = static_cast<float>(m_level * std::sin(2.0 * juce::MathConstants<double>::pi * m_phase));
            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                buffer.setSample(ch, i, s);
        }
    }

    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override { return new juce::GenericAudioProcessorEditor(*this); }

    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return "Default"; }
    void changeProgramName(int, const juce::String&) override {}

    // Only gain and octave are read back by setStateInformation; the other attributes record how
    // the processor was hosted and when it was saved.
    void getStateInformation(juce::MemoryBlock& dest) override
    {
        juce::XmlElement xml("ClapTest");
        xml.setAttribute("gain", static_cast<double>(m_gain->get()));
        xml.setAttribute("octave", m_octave->get());
        xml.setAttribute("wrapper", getWrapperName());
        xml.setAttribute("clapInConstructor", m_clapInConstructor ? 1 : 0);
        xml.setAttribute("offline", isNonRealtime() ? 1 : 0);
        copyXmlToBinary(xml, dest);
    }

    void setStateInformation(const void* data, int size) override
    {
        auto xml = getXmlFromBinary(data, size);
        if (xml == nullptr || !xml->hasTagName("ClapTest"))
            return;
        // A missing attribute falls back to the current value, so the parameter is set but keeps
        // its value; convertTo0to1 maps the plain value into the host's normalised range.
        m_gain->setValueNotifyingHost(
            m_gain->convertTo0to1(static_cast<float>(xml->getDoubleAttribute("gain", m_gain->get()))));
        m_octave->setValueNotifyingHost(
            m_octave->convertTo0to1(static_cast<float>(xml->getIntAttribute("octave", m_octave->get()))));
    }

private:
    void handle(const juce::MidiMessage& m)
    {
        if (m.isNoteOn())
        {
            // m_lastNote outlives the note-off so the release keeps its pitch.
            m_note = m_lastNote = m.getNoteNumber();
            m_velocity = m.getFloatVelocity();
        }
        else if (m.isController() && m.getControllerNumber() == 7)
        {
            // A change made by the processor itself, which the host must hear about.
            m_gain->setValueNotifyingHost(static_cast<float>(m.getControllerValue()) / 127.0f);
        }
        else if (m.isController() && m.getControllerNumber() == 8)
        {
            // Stands in for a preset change: every value may have moved.
            updateHostDisplay(ChangeDetails().withProgramChanged(true));
        }
        else if (m.isController() && m.getControllerNumber() == 9)
        {
            // Work handed to the message thread: it happens only once the host runs the loop.
            triggerAsyncUpdate();
        }
        else if ((m.isNoteOff() && m.getNoteNumber() == m_note) || m.isAllNotesOff() || m.isAllSoundOff())
        {
            // A note-off for any other note is ignored, so a later note stays held when an earlier
            // key is released.
            m_note = -1;
        }
    }

    // This runs on the message thread and sets the octave parameter to 1.
    void handleAsyncUpdate() override { m_octave->setValueNotifyingHost(m_octave->convertTo0to1(1.0f)); }

    juce::AudioParameterFloat* m_gain = nullptr;
    juce::AudioParameterInt* m_octave = nullptr;
    // This is captured during construction, so the saved state shows whether the CLAP flag was
    // already set at that point.
    const bool m_clapInConstructor;
    double m_sampleRate = 48000.0;
    // A value of -1 means no note is held.
    int m_note = -1;
    // Before any note-on, the pitch is note 69, which the formula in processBlock turns into 440
    // Hz.
    int m_lastNote = 69;
    double m_velocity = 1.0;
    double m_level = 0.0;
    double m_phase = 0.0;
};
} // namespace

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new ClapTestProcessor();
}
