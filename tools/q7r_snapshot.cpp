// Writes PNG pictures of the editor: the main panel at 800 x 550 and 1200 x 825, its three columns
// on their own, the overlay card on each page (the effect pages with Wah-Wah, Delay and Thru in
// slots 1 to 3), and the splash screen.
//
//   q7r_snapshot OUTDIR
//
// Needs a display (run it under xvfb-run on a machine without one).
#include <cstdio>
#include <memory>

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "plugin/PluginProcessor.h"
#include "ui/AudioPluginAudioProcessorEditor.h"
#include "ui/MainPanelComponent.h"
#include "plugin/Parameters.h"
#include "ui/pages/OverlayComponentHolder.h"
#include "ui/panels/ImageCarouselComponent.h"
#include "ui/panels/LeftPanelComponent.h"
#include "ui/panels/RightPanelComponent.h"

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

    juce::ScopedJuceInitialiser_GUI gui;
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
    created.reset();
    processor.reset();
    return ok ? 0 : 1;
}
