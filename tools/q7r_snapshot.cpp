// Writes PNG pictures of the editor: the main panel at 800 x 550, 1200 x 825 and its smallest size
// (654 x 450), its three columns
// on their own, the overlay card on each page (the effect pages with Wah-Wah, Delay and Thru in
// slots 1 to 3), the splash screen, the assistant with a reply in its speech bubble and the update
// offer.
//
//   q7r_snapshot OUTDIR
//
// Needs a display (run it under xvfb-run on a machine without one).
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "plugin/PluginProcessor.h"
#include "plugin/cAppEnvironment.h"
#include "ui/AudioPluginAudioProcessorEditor.h"
#include "ui/MainPanelComponent.h"
#include "plugin/Parameters.h"
#include "ui/pages/OverlayComponentHolder.h"
#include "ui/panels/AIAssistantComponent.h"
#include "ui/panels/ImageCarouselComponent.h"
#include "ui/panels/LeftPanelComponent.h"
#include "ui/panels/RightPanelComponent.h"

#if Q7R_HAVE_X11
#include "tests/ui/XDesktop.h"
#endif

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
bool writePng(const juce::File& file, const juce::Image& image)
{
    file.deleteFile();
    juce::FileOutputStream out(file);
    juce::PNGImageFormat png;
    const bool ok = out.openedOk() && png.writeImageToStream(image, out);
    std::printf("%s %s\n", ok ? "wrote" : "cannot write", file.getFullPathName().toRawUTF8());
    return ok;
}

juce::Image picture(juce::Component& c)
{
    return c.createComponentSnapshot(c.getLocalBounds(), true, 1.0f);
}

void runMessagesUntilStill()
{
    auto& animator = juce::Desktop::getInstance().getAnimator();
    for (int i = 0; i < 200 && (i < 2 || animator.isAnimating()); ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
}

juce::AlertWindow* findAlert()
{
    for (int i = juce::TopLevelWindow::getNumTopLevelWindows(); --i >= 0;)
        if (auto* alert = dynamic_cast<juce::AlertWindow*>(juce::TopLevelWindow::getTopLevelWindow(i)))
            return alert;
    return nullptr;
}
}

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: q7r_snapshot OUTDIR\n");
        return 2;
    }
    const juce::File out = juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]);
    if (!out.createDirectory())
    {
        std::fprintf(stderr, "q7r_snapshot: cannot create %s\n", argv[1]);
        return 1;
    }

#if Q7R_HAVE_X11
    // Before JUCE first talks to the display; the connection stays open while the tool runs.
    if (std::getenv("DISPLAY") != nullptr)
        if (Display* display = XOpenDisplay(nullptr))
            xdesktop::internWindowManagerAtoms(display);
#endif
    juce::ScopedJuceInitialiser_GUI gui;
    // Pictures only: the splash's end must not ask the maker's server for updates, so both
    // services point at a local port where nothing listens.
    cAppEnvironment::setServiceAddressOverride("http://127.0.0.1:9/api/v1/chat/completions",
                                               "http://127.0.0.1:9/API/version.php");
    std::unique_ptr<AudioPluginAudioProcessor> processor(dynamic_cast<AudioPluginAudioProcessor*>(createPluginFilter()));
    if (processor == nullptr)
        return 1;

    bool ok = true;
    {
        // The first editor of a processor carries the splash.
        std::unique_ptr<juce::AudioProcessorEditor> first(processor->createEditor());
        ok = writePng(out.getChildFile("splash.png"), picture(*first)) && ok;
    }

    std::unique_ptr<juce::AudioProcessorEditor> created(processor->createEditor());
    auto* editor = dynamic_cast<AudioPluginAudioProcessorEditor*>(created.get());
    if (editor == nullptr)
        return 1;
    ok = writePng(out.getChildFile("main_800x550.png"), picture(*editor)) && ok;
    editor->setSize(1200, 825);
    ok = writePng(out.getChildFile("main_1200x825.png"), picture(*editor)) && ok;
    editor->setSize(654, 450);
    ok = writePng(out.getChildFile("main_654x450.png"), picture(*editor)) && ok;
    editor->setSize(800, 550);

    // The columns with effect types of many knobs, a pair and none, and a temperament that
    // shows its root note.
    const int effectTypes[Parameters::numEffectSlots] = { 15, 8, 0 };
    auto setValue = [&](const juce::String& id, float value) {
        if (auto* parameter = processor->getParameters().getParameter(id))
            parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
    };
    for (int slot = 0; slot < Parameters::numEffectSlots; ++slot)
        setValue(Parameters::ID::efxType[slot], float(effectTypes[slot]));
    setValue(Parameters::ID::temperamentPreset, 5.0f);
    auto& mainPanel = editor->getMainPanel();
    ok = writePng(out.getChildFile("left_panel.png"), picture(mainPanel.getLeftPanel())) && ok;
    ok = writePng(out.getChildFile("carousel.png"), picture(mainPanel.getCarousel())) && ok;
    ok = writePng(out.getChildFile("right_panel.png"), picture(mainPanel.getRightPanel())) && ok;

    auto& overlay = editor->getMainPanel().getOverlay();
    for (int page = 0; page < OverlayComponentHolder::kPageCount; ++page)
    {
        overlay.showPage(page);
        // The backdrop follows the card on the card's change message.
        juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
        ok = writePng(out.getChildFile("overlay_" + juce::String(page) + ".png"), picture(*editor)) && ok;
        overlay.closePage();
        juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    }

    // A reply's reason, shown as the assistant shows it: the bubble rises out of the prompt.
    auto& bubble = editor->getMainPanel().getAssistant().getBubble();
    bubble.setText("A tine electric piano, bell-like when played softly and growling when played hard: "
                   "warm and round for a neo-soul groove.");
    bubble.showBubble();
    runMessagesUntilStill();
    ok = writePng(out.getChildFile("assistant_bubble.png"), picture(*editor)) && ok;

    // The update offer for a version newer than this one.
    auto& checker = editor->getUpdateChecker();
    checker.latestMajor = 2;
    checker.latestMinor = 1;
    checker.latestPatch = 0;
    editor->showUpdateAlert();
    runMessagesUntilStill();
    if (auto* alert = findAlert())
    {
        ok = writePng(out.getChildFile("update_alert.png"), picture(*alert)) && ok;
        alert->exitModalState(0);
        runMessagesUntilStill();
    }
    else
    {
        std::fprintf(stderr, "q7r_snapshot: the update offer did not open\n");
        ok = false;
    }
    created.reset();
    processor.reset();
    return ok ? 0 : 1;
}
