/*
 * Writes the demo set's user-data files from the tone list. The first is an XML sound list that
 * points every tone at the one demo bank by its block and program. The second is, for each tone, a
 * preset file plus one entry in a JSON database. The preset files come from a parameter tree built
 * on the plugin's own layout, in which only the sound id and the six controls are set per tone, so
 * every other parameter keeps its default. Both functions stop at the first file that fails to
 * write, and files already written stay in place.
 */
#include "demo/DemoFiles.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include "bank/files/cFileXWriter.h"
#include "plugin/Parameters.h"
#include "plugin/userdata/cUserXml.h"

namespace demo
{
bool writeSoundList(const std::vector<Tone>& tones, const juce::File& soundFolder, juce::String& error)
{
    // The bank is listed once under soundfontlist. Each tone entry repeats the bank's file name
    // and selects its sound by bank select (cc00 always 0, cc32 the bank's block) and program
    // change.
    juce::XmlElement root("soundinfo");
    root.setAttribute("version", "1.0");
    root.setAttribute("plugin", "Q7R Electric Piano");
    auto* bank = root.createNewChildElement("soundfontlist")->createNewChildElement("soundfont");
    bank->setAttribute("filename", kBankFileName);
    bank->setAttribute("block", kBankBlock);
    auto* list = root.createNewChildElement("tonelist");
    for (const Tone& tone : tones)
    {
        auto* entry = list->createNewChildElement("tone");
        entry->setAttribute("name", juce::String(tone.name));
        entry->setAttribute("id", tone.id);
        entry->setAttribute("cc00", 0);
        entry->setAttribute("cc32", kBankBlock);
        entry->setAttribute("pc", programOf(tone));
        entry->setAttribute("icon", tone.icon);
        entry->setAttribute("soundfont", kBankFileName);
        entry->setAttribute("group", juce::String(tone.group));
    }
    const std::string text = root.toString().toStdString();
    const juce::File file = soundFolder.getChildFile("sound_list.kql");
    // A nonzero result from writeFile counts as failure; the XML text is written as its raw bytes.
    if (cFileXWriter::writeFile(file.getFullPathName().toStdString(), reinterpret_cast<const uint8_t*>(text.data()),
                                text.size()) != 0)
    {
        error = "cannot write " + file.getFullPathName();
        return false;
    }
    return true;
}

bool writePresets(const std::vector<Tone>& tones, const juce::File& presetFolder, juce::String& error)
{
    // The processor's own parameter layout, hosted by a processor that does nothing else, so a
    // preset file holds exactly what a saved preset of the instrument holds.
    juce::AudioProcessorGraph host;
    // The graph serves only as the processor that the tree must be attached to, and no undo
    // manager is given.
    juce::AudioProcessorValueTreeState tree(host, nullptr, Parameters::treeId, Parameters::createParameterLayout());
    juce::RangedAudioParameter* soundId = tree.getParameter(Parameters::ID::soundId);
    if (soundId == nullptr)
    {
        error = "the parameter layout has no Sound Id";
        return false;
    }

    // Taken once before the loop, so every database entry shares the same creation and
    // modification time.
    const juce::String now = juce::Time::getCurrentTime().toString(true, true, true, true);
    juce::Array<juce::var> entries;
    for (const Tone& tone : tones)
    {
        const juce::String fileName = juce::String(tone.name) + ".kqb";
        // Each tone sets the sound id and all six controls, so no value from the previous tone's
        // preset carries into the next. A control the tone gives no value for is set to 0, and a
        // control missing from the layout is skipped.
        soundId->setValueNotifyingHost(soundId->convertTo0to1(static_cast<float>(tone.id)));
        for (size_t i = 0; i < 6; ++i)
            if (juce::RangedAudioParameter* control = tree.getParameter(Parameters::ID::q7rcontrol[i]))
            {
                const int value = i < tone.controlValues.size() ? tone.controlValues[i] : 0;
                control->setValueNotifyingHost(control->convertTo0to1(static_cast<float>(value)));
            }
        // The snapshot holds the whole tree, so each file has every parameter, not only the ones
        // set above.
        const auto xml = tree.copyState().createXml();
        const juce::File file = presetFolder.getChildFile(fileName);
        if (xml == nullptr || !cUserXml::writeFile(*xml, file))
        {
            error = "cannot write " + file.getFullPathName();
            return false;
        }

        // The var takes a reference to the new object, so the entries array owns it once it is
        // added.
        auto* entry = new juce::DynamicObject();
        entry->setProperty("name", juce::String(tone.name));
        entry->setProperty("description", juce::String(tone.description));
        juce::StringArray tags;
        for (const std::string& tag : tone.tags)
            tags.add(juce::String(tag));
        entry->setProperty("tags", tags.joinIntoString(", "));
        entry->setProperty("author", kPresetAuthor);
        entry->setProperty("filename", fileName);
        entry->setProperty("creation", now);
        entry->setProperty("lastModified", now);
        entry->setProperty("favorite", false);
        entry->setProperty("img", tone.icon);
        entry->setProperty("color", tone.color);
        entry->setProperty("instrument", juce::String(tone.group));
        entries.add(juce::var(entry));
    }

    auto* root = new juce::DynamicObject();
    root->setProperty("presets", entries);
    const juce::File database = presetFolder.getChildFile("presets.kqdb");
    // Reached only after every preset file was written; if the database fails, the preset files
    // already on disk remain.
    if (!database.replaceWithText(juce::JSON::toString(juce::var(root))))
    {
        error = "cannot write " + database.getFullPathName();
        return false;
    }
    return true;
}
}
