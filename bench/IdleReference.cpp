// The framework's own idle cost, beside which bench/idle-cpu.sh measures the standalone program
// (run "ref-sa"): a JUCE application built from the same JUCE objects as the program, with one
// window of the program's size and kind (JUCE's document window, centred, minimise and close
// buttons) holding an empty component, playing silence through JUCE's JACK audio device.
// Nothing of the instrument runs. SIGTERM ends it.
#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <memory>

namespace
{
constexpr int kWidth = 800; // the editor's design size
constexpr int kHeight = 550;

struct Silence final : juce::AudioIODeviceCallback
{
    void audioDeviceIOCallbackWithContext(const float* const*, int, float* const* outputs, int numOutputs,
                                          int numSamples, const juce::AudioIODeviceCallbackContext&) override
    {
        for (int i = 0; i < numOutputs; ++i)
            if (outputs[i] != nullptr)
                juce::FloatVectorOperations::clear(outputs[i], numSamples);
    }
    void audioDeviceAboutToStart(juce::AudioIODevice*) override {}
    void audioDeviceStopped() override {}
};

struct Empty final : juce::Component
{
    Empty() { setSize(kWidth, kHeight); }
    void paint(juce::Graphics& g) override { g.fillAll(juce::Colours::darkgrey); }
};

class ReferenceApp final : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "Idle reference"; }
    const juce::String getApplicationVersion() override { return "1"; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise(const juce::String&) override
    {
        window = std::make_unique<juce::DocumentWindow>(
            getApplicationName(), juce::Colours::darkgrey,
            juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton);
        window->setContentOwned(new Empty(), true);
        window->setResizable(true, false);
        window->centreWithSize(window->getWidth(), window->getHeight());
        window->setVisible(true);

        devices.initialise(0, 2, nullptr, true);
        if (devices.getCurrentAudioDeviceType() != "JACK")
            devices.setCurrentAudioDeviceType("JACK", true);
        if (!jackIsTheDevice())
            std::fprintf(stderr, "idle reference: JACK could not be opened\n");
        devices.addAudioCallback(&silence);
    }

    void shutdown() override
    {
        devices.removeAudioCallback(&silence);
        devices.closeAudioDevice();
        window.reset();
    }

private:
    bool jackIsTheDevice()
    {
        auto* device = devices.getCurrentAudioDevice();
        return device != nullptr && device->isOpen() && device->getTypeName() == "JACK";
    }

    Silence silence;
    juce::AudioDeviceManager devices;
    std::unique_ptr<juce::DocumentWindow> window;
};
} // namespace

int main(int argc, char* argv[])
{
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return new ReferenceApp(); };
    return juce::JUCEApplicationBase::main(argc, const_cast<const char**>(argv));
}
