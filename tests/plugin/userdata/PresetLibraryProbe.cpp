// The musician's other program, as a test starts it: it opens the preset library of the data
// folders it is given, asks for a change and closes at once, so that a change still waiting for
// the library is left in the folder.
// Usage: PresetLibraryProbe <factory base folder> <user base folder> save <user preset> <sound id>
#include <cstdio>
#include <cstring>

#include <juce_events/juce_events.h>

#include "plugin/Parameters.h"
#include "plugin/cPluginPath.h"
#include "plugin/userdata/PresetDatabase.h"

int main(int argc, char** argv)
{
    if (argc != 6 || std::strcmp(argv[3], "save") != 0)
    {
        std::fprintf(stderr, "usage: %s <factory base> <user base> save <user preset> <sound id>\n", argv[0]);
        return 2;
    }
    juce::MessageManager::getInstance();
    cPluginPath::setBaseFolderOverride(juce::File(argv[1]), juce::File(argv[2]));
    int result = 0;
    {
        PresetDatabase library;
        const int index = library.findUserPresetNamed(argv[4]);
        if (index < 0)
            result = 1;
        else
        {
            auto tree = std::make_unique<juce::XmlElement>(Parameters::treeId);
            tree->setAttribute("soundId", juce::String(argv[5]).getIntValue());
            library.storePreset(library.getEntry(index), std::move(tree), true, {});
        }
    }
    juce::MessageManager::deleteInstance();
    return result;
}
