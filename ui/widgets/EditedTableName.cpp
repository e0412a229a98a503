#include "ui/widgets/EditedTableName.h"

#include "plugin/Parameters.h"
#include "plugin/PluginProcessor.h"
#include "plugin/userdata/cTemperament.h"
#include "plugin/userdata/cVelocityCompander.h"

namespace
{
int valueOf(const juce::RangedAudioParameter* parameter)
{
    return parameter != nullptr ? juce::roundToInt(parameter->convertFrom0to1(parameter->getValue())) : 0;
}

// The names of every live box; message thread only.
juce::Array<EditedTableName*>& liveNames()
{
    static juce::Array<EditedTableName*> names;
    return names;
}

// Whether a parameter holds other than what a table sets it to (the table's value as the
// parameter's range takes it in).
bool differs(const juce::RangedAudioParameter* parameter, int tableValue)
{
    if (parameter == nullptr)
        return false;
    const auto& range = parameter->getNormalisableRange();
    return valueOf(parameter) != juce::roundToInt(juce::jlimit(range.start, range.end, float(tableValue)));
}
}

EditedTableName::Table EditedTableName::temperament(AudioPluginAudioProcessor& processor)
{
    auto& parameters = processor.getParameters();
    auto* choice = parameters.getParameter(Parameters::ID::temperamentPreset);
    auto* root = parameters.getParameter(Parameters::ID::temperamentRoot);
    std::vector<juce::RangedAudioParameter*> keys;
    for (int key = 0; key < cTemperament::kKeyCount; ++key)
        keys.push_back(parameters.getParameter(Parameters::getKeyTuningId(key)));
    auto followed = keys;
    followed.push_back(root);
    return { choice, followed, [choice, root, keys] {
                cTemperament::Tuning tuning;
                cTemperament().getTuning(valueOf(choice), tuning, valueOf(root));
                for (int key = 0; key < cTemperament::kKeyCount; ++key)
                    if (differs(keys[size_t(key)], tuning.offset[key]))
                        return true;
                return false;
            },
             [&processor] { processor.applyChosenTableAgain(Parameters::ID::temperamentPreset); } };
}

EditedTableName::Table EditedTableName::velocityCurve(AudioPluginAudioProcessor& processor)
{
    auto& parameters = processor.getParameters();
    auto* choice = parameters.getParameter(Parameters::ID::velcompPreset);
    std::vector<juce::RangedAudioParameter*> points;
    for (int i = 0; i < cVelocityCompander::kPointCount; ++i)
        points.push_back(parameters.getParameter(Parameters::ID::velcompPoint[i]));
    return { choice, points, [choice, points] {
                cVelocityCompander::Curve curve;
                cVelocityCompander().getCurve(valueOf(choice), curve);
                for (int i = 0; i < cVelocityCompander::kPointCount; ++i)
                    if (differs(points[size_t(i)], curve.p[i]))
                        return true;
                return false;
            },
             [&processor] { processor.applyChosenTableAgain(Parameters::ID::velcompPreset); } };
}

// Told of its item's choice on every road through the box's menu (a click, the keyboard, an
// accessibility client), before the box takes the choice: the box says nothing of a choice of
// the item it shows.
class EditedTableName::ChosenItem final : public juce::PopupMenu::CustomCallback
{
public:
    ChosenItem(std::shared_ptr<EditedTableName*> n, int id) : names(std::move(n)), itemId(id) {}
    bool menuItemTriggered() override
    {
        if (*names != nullptr)
            (*names)->itemChosen(itemId);
        return true;
    }

private:
    const std::shared_ptr<EditedTableName*> names;
    const int itemId;
};

void EditedTableName::checkAgain()
{
    for (auto* names : liveNames())
        names->triggerAsyncUpdate();
}

EditedTableName::EditedTableName(juce::ComboBox& comboBox, Table tableToFollow)
    : box(comboBox), table(std::move(tableToFollow)), self(std::make_shared<EditedTableName*>(this))
{
    for (int i = 0; i < box.getNumItems(); ++i)
        plainNames.add(box.getItemText(i));
    if (auto* menu = box.getRootMenu())
        for (juce::PopupMenu::MenuItemIterator items(*menu); items.next();)
            if (auto& item = items.getItem(); item.itemID != 0)
                item.customCallback = new ChosenItem(self, item.itemID);
    liveNames().add(this);
    for (auto* parameter : listenedTo())
        parameter->addListener(this);
    handleAsyncUpdate();
}

EditedTableName::~EditedTableName()
{
    // Once removed, no host thread is inside a call here; then nothing pending is delivered.
    for (auto* parameter : listenedTo())
        parameter->removeListener(this);
    cancelPendingUpdate();
    liveNames().removeFirstMatchingValue(this);
    *self = nullptr;
}

void EditedTableName::itemChosen(int itemId)
{
    // Another table is applied by the parameter's change; the one it holds is applied here.
    if (table.choice != nullptr && table.applyAgain && box.indexOfItemId(itemId) == valueOf(table.choice))
        table.applyAgain();
}

std::vector<juce::RangedAudioParameter*> EditedTableName::listenedTo() const
{
    std::vector<juce::RangedAudioParameter*> all;
    for (auto* parameter : table.followed)
        if (parameter != nullptr)
            all.push_back(parameter);
    if (table.choice != nullptr)
        all.push_back(table.choice);
    return all;
}

void EditedTableName::handleAsyncUpdate()
{
    const int chosen = valueOf(table.choice);
    const bool edited = table.choice != nullptr && table.edited && table.edited();
    for (int i = 0; i < plainNames.size(); ++i)
    {
        const juce::String name = i == chosen && edited ? plainNames[i] + kMark : plainNames[i];
        if (box.getItemText(i) != name)
            box.changeItemText(box.getItemId(i), name);
    }
    // The box shows the text its item had when it was selected: it takes the new one. The
    // selection itself stays the attachment's to set. (A box whose text differs from its item's
    // says nothing is selected: the item is found through the selected ID's value.)
    const int shownId = int(box.getSelectedIdAsValue().getValue());
    if (const int shown = box.indexOfItemId(shownId); shown >= 0 && box.getText() != box.getItemText(shown))
        box.setSelectedId(shownId, juce::dontSendNotification);
}
