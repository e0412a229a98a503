#include "ui/pages/PresetSavePopup.h"

#include <limits>

#include "plugin/PluginProcessor.h"
#include "plugin/userdata/PresetNames.h"
#include "ui/pages/PageAlerts.h"

PresetSavePopup::PresetSavePopup(AudioPluginAudioProcessor& p) : OverlayPage("Save Preset"), processor(p)
{
    workingRecord = processor.getShownPreset();
    descriptionLabel.setJustificationType(juce::Justification::top);
    for (auto* label : { &nameLabel, &authorLabel, &descriptionLabel, &tagsLabel })
        addAndMakeVisible(label);

    tagsEditor.setTextToShowWhenEmpty("All tags, comma separated", juce::Colours::grey);
    descriptionEditor.setMultiLine(true, true);
    descriptionEditor.setReturnKeyStartsNewLine(true);
    for (auto* editor : { &nameEditor, &authorEditor, &descriptionEditor, &tagsEditor })
    {
        // Return and Escape reach the page and the card: save, or close without saving.
        editor->setEscapeAndReturnKeysConsumed(false);
        addAndMakeVisible(editor);
    }

    saveButton.setTooltip("Save current preset");
    saveButton.addListener(this);
    addAndMakeVisible(saveButton);
    updateFields();
}

PresetSavePopup::~PresetSavePopup()
{
    stopTimer();
    saveButton.removeListener(this);
}

void PresetSavePopup::visibilityChanged()
{
    // What the carousel names: the tone that plays when it is not the loaded preset's.
    workingRecord = processor.getShownPreset();
    if (isVisible())
        updateFields();
}

void PresetSavePopup::updateFields()
{
    nameEditor.setText(workingRecord.name, false);
    cachedInstrument = workingRecord.instrument;
    // A factory preset's maker is not the author of what the user saves from it: the field starts
    // empty, and a user preset keeps the author it was saved with.
    authorEditor.setText(workingRecord.type == PresetEntry::factory ? juce::String() : workingRecord.author, false);
    showNotes(workingRecord.description);
    tagsEditor.setText(workingRecord.tags.joinIntoString(", "), false);
}

bool PresetSavePopup::notesShownWhole(const juce::String& notes)
{
    int characters = 0, run = 0;
    for (auto p = notes.getCharPointer(); !p.isEmpty();)
    {
        // Blanks and line breaks as the field itself tells them, where it may wrap.
        run = juce::CharacterFunctions::isWhitespace(p.getAndAdvance()) ? 0 : run + 1;
        if (++characters > kMaxEditableNotes || run > kMaxUnbrokenRun)
            return false;
    }
    return true;
}

juce::String PresetSavePopup::notesExcerpt(const juce::String& notes)
{
    juce::String shown;
    shown.preallocateBytes(size_t(kExcerptCharacters) * 4 + 256);
    int characters = 0, run = 0;
    auto p = notes.getCharPointer();
    for (; !p.isEmpty() && characters < kExcerptCharacters; ++characters)
    {
        const auto c = p.getAndAdvance();
        run = juce::CharacterFunctions::isWhitespace(c) ? 0 : run + 1;
        if (run > kExcerptLine)
        {
            shown << '\n';
            run = 1;
        }
        shown << juce::String::charToString(c);
    }
    int rest = 0;
    for (; !p.isEmpty(); ++p)
        ++rest;
    const juce::String more = rest > 0 ? juce::String(rest) + " more characters follow. " : juce::String();
    return shown + "\n\n[" + more + "The notes are too long to edit here; saving keeps them as they are.]";
}

void PresetSavePopup::showNotes(const juce::String& notes)
{
    notesWhole = notesShownWhole(notes);
    keptNotes = notesWhole ? juce::String() : notes;
    descriptionEditor.setReadOnly(!notesWhole);
    descriptionEditor.setText(notesWhole ? notes : notesExcerpt(notes), false);
}

void PresetSavePopup::paint(juce::Graphics& g)
{
    g.fillAll(getLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId));
}

void PresetSavePopup::resized()
{
    using Track = juce::Grid::TrackInfo;
    using Fr = juce::Grid::Fr;
    juce::Grid grid;
    grid.templateColumns = { Track(Fr(1)), Track(Fr(2)) };
    grid.templateRows = { Track(Fr(1)), Track(Fr(1)), Track(Fr(5)), Track(Fr(1)), Track(Fr(1)) };
    const juce::GridItem::Margin margin(5.0f);
    for (auto* c : std::initializer_list<juce::Component*> { &nameLabel, &nameEditor, &authorLabel, &authorEditor,
                                                             &descriptionLabel, &descriptionEditor, &tagsLabel,
                                                             &tagsEditor })
        grid.items.add(juce::GridItem(*c).withMargin(margin));
    grid.items.add(juce::GridItem(saveButton).withMargin(margin).withArea(5, 2));
    grid.performLayout(getLocalBounds());
}

void PresetSavePopup::buttonClicked(juce::Button* button)
{
    if (button == &saveButton)
        save();
}

bool PresetSavePopup::keyPressed(const juce::KeyPress& key)
{
    if (!key.isKeyCode(juce::KeyPress::returnKey) || key.getModifiers().isAnyModifierKeyDown())
        return false;
    save();
    return true;
}

juce::String PresetSavePopup::fileNameFor(const juce::String& name)
{
    return name.trim().removeCharacters("\n\t\r.*/\\") + ".kqb";
}

void PresetSavePopup::save()
{
    if (saving)
        return;
    const juce::String name = nameEditor.getText().trim();
    if (name.isEmpty())
    {
        pageAlerts::showError(*this, "Preset name cannot be empty!");
        return;
    }
    workingRecord.name = name;
    workingRecord.author = authorEditor.getText().trim();
    workingRecord.description = notesWhole ? descriptionEditor.getText().trim() : keptNotes;
    workingRecord.filename = fileNameFor(name);
    workingRecord.instrument = cachedInstrument;
    workingRecord.type = PresetEntry::user;
    workingRecord.tags = PresetEntry::splitTags(tagsEditor.getText().trim());

    // Only a user preset of this name is replaced: names that differ only in characters a file
    // name drops ("My.Preset", "MyPreset") are distinct presets with files of their own. A name
    // that reads the same as a user preset's (other blanks, case or character forms) is that
    // preset's name.
    auto& library = processor.getPresetDatabase();
    int existing = library.findUserPresetNamed(name);
    for (int i = 0; existing < 0 && i < library.getNumEntries(); ++i)
    {
        const auto entry = library.getEntry(i);
        if (entry.type != PresetEntry::factory && presetNames::lookAlike(entry.name, name))
            existing = i;
    }
    if (existing < 0)
    {
        // A factory preset of this name cannot be replaced, and a second row of the same name
        // could not be told from it in the browser: only a new name is offered.
        if (isNameTaken(name))
            askForNewName();
        else
            savePreset(false);
        return;
    }
    workingRecord.filename = library.getEntry(existing).filename;
    // "No" is the last button, so Escape (and a window closed any other way) keeps the preset.
    juce::Component::SafePointer<PresetSavePopup> safeThis(this);
    juce::AlertWindow::showAsync(juce::MessageBoxOptions()
                                     .withIconType(juce::MessageBoxIconType::InfoIcon)
                                     .withTitle("Preset already exists")
                                     .withMessage("A user preset named \"" + library.getEntry(existing).name
                                                  + "\" already exists. Overwrite it, or save as \"" + freeName(name)
                                                  + "\" (Increment Name)?")
                                     .withButton("Yes")
                                     .withButton("Increment Name")
                                     .withButton("No")
                                     .withAssociatedComponent(pageAlerts::findEditor(*this)),
                                 [safeThis](int choice) {
                                     if (safeThis != nullptr)
                                         safeThis->handleOverwriteChoice(choice);
                                 });
}

void PresetSavePopup::handleOverwriteChoice(int choice)
{
    if (choice == choiceOverwrite)
    {
        savePreset(true);
    }
    else if (choice == choiceIncrement)
    {
        // The name the question offered.
        workingRecord.name = freeName(workingRecord.name);
        workingRecord.filename = fileNameFor(workingRecord.name);
        savePreset(false);
    }
}

bool PresetSavePopup::isNameTaken(const juce::String& name) const
{
    auto& library = processor.getPresetDatabase();
    for (int i = 0; i < library.getNumEntries(); ++i)
        if (presetNames::lookAlike(library.getEntry(i).name, name))
            return true;
    return false;
}

juce::String PresetSavePopup::freeName(juce::String name) const
{
    do
        name = incrementedName(name);
    while (isNameTaken(name));
    return name;
}

juce::String PresetSavePopup::nameTakenBy(const juce::String& name) const
{
    auto& library = processor.getPresetDatabase();
    for (int i = 0; i < library.getNumEntries(); ++i)
        if (presetNames::lookAlike(library.getEntry(i).name, name))
            return library.getEntry(i).name;
    return name;
}

void PresetSavePopup::askForNewName()
{
    const juce::String typed = workingRecord.name;
    // "No" is the last button: Escape keeps the form as it is.
    juce::Component::SafePointer<PresetSavePopup> safeThis(this);
    juce::AlertWindow::showAsync(juce::MessageBoxOptions()
                                     .withIconType(juce::MessageBoxIconType::InfoIcon)
                                     .withTitle("Preset already exists")
                                     .withMessage("The factory preset \"" + nameTakenBy(typed)
                                                  + "\" has this name and cannot be overwritten. Save as \""
                                                  + freeName(typed) + "\" (Increment Name)?")
                                     .withButton("Increment Name")
                                     .withButton("No")
                                     .withAssociatedComponent(pageAlerts::findEditor(*this)),
                                 [safeThis](int choice) {
                                     if (safeThis != nullptr)
                                         safeThis->handleOverwriteChoice(choice == 1 ? choiceIncrement : choiceKeep);
                                 });
}

void PresetSavePopup::savePreset(bool overwriteExisting)
{
    if (saving)
        return;
    // While another program writes the library, the save waits its turn off the message thread:
    // the editor stays responsive, the button says so after a moment, and one save at a time.
    saving = true;
    saveButton.setEnabled(false);
    startTimer(300);
    juce::Component::SafePointer<PresetSavePopup> safeThis(this);
    processor.storePresetWhenFree(workingRecord, overwriteExisting, [safeThis](bool stored) {
        if (safeThis != nullptr)
            safeThis->saveEnded(stored);
    });
}

void PresetSavePopup::saveEnded(bool stored)
{
    stopTimer();
    saving = false;
    saveButton.setButtonText("Save");
    saveButton.setEnabled(true);
    // A failure was shown by the library and changed nothing: the form stays for another try.
    if (!stored)
        return;
    sendChangeMessage();
    processor.getMessages().post({ GlobalMessages::kPresetListChanged, 0, 0 });
}

void PresetSavePopup::timerCallback()
{
    stopTimer();
    if (saving)
        saveButton.setButtonText(savingText);
}

juce::String PresetSavePopup::incrementedName(const juce::String& name)
{
    // "(digits)" at the very end; the number is read with a bound so that no length of digits
    // can overflow, and a count that would leave the 32-bit range starts a new bracket instead.
    if (name.endsWithChar(')'))
    {
        const int open = name.lastIndexOfChar('(');
        const juce::String digits = open >= 0 ? name.substring(open + 1, name.length() - 1) : juce::String();
        if (digits.isNotEmpty() && digits.containsOnly("0123456789"))
        {
            juce::int64 value = 0;
            for (auto c : digits)
            {
                value = value * 10 + (c - '0');
                if (value > std::numeric_limits<int>::max())
                    break;
            }
            if (value < std::numeric_limits<int>::max())
                return name.substring(0, open) + "(" + juce::String(value + 1) + ")";
        }
    }
    return name + "(1)";
}
