#include "ui/pages/PresetBrowser.h"

#include <algorithm>

#include "plugin/Parameters.h"
#include "plugin/PluginProcessor.h"
#include "plugin/cUtf8.h"
#include "ui/pages/PageAlerts.h"
#include "ui/pages/PageLayout.h"
#include "ui/widgets/LatinText.h"

namespace
{
const char* const kColumns[] = { "Name", "Author", "Instrument", "Description", "Last Modified" };
const char* const kFields[] = { "Name", "Author", "Instrument", "Description", "Tags" };
}

PresetBrowser::PresetBrowser(AudioPluginAudioProcessor& p) : OverlayPage("Load Preset"), processor(p)
{
    table.setModel(this);
    searchEditor.addListener(this);
    // Escape clears the search and then closes the card, as it closes every card.
    searchEditor.setEscapeAndReturnKeysConsumed(false);
    auto& header = table.getHeader();
    for (int id = 1; id <= 5; ++id)
        header.addColumn(kColumns[id - 1], id, 30, 30, -1,
                         juce::TableHeaderComponent::visible | juce::TableHeaderComponent::resizable
                             | juce::TableHeaderComponent::draggable | juce::TableHeaderComponent::appearsOnColumnMenu
                             | (id == kNameColumn ? juce::TableHeaderComponent::sortable : 0));
    // The rows are sorted by name, A to Z first; a click on the header turns the order round.
    header.setSortColumnId(kNameColumn, true);
    for (int i = 0; i < 5; ++i)
        fieldBox.addItem(kFields[i], i + 1);
    fieldBox.setSelectedId(1, juce::dontSendNotification);
    searchButton.addListener(this);
    clearButton.addListener(this);
    processor.getMessages().addListener(this);
    soundParameter = processor.getParameters().getParameter(Parameters::ID::soundId);
    if (soundParameter != nullptr)
        soundParameter->addListener(&soundWatch);
    processor.getShownProgramNews().addChangeListener(this);
    table.addMouseListener(&rowPress, true);
    addAndMakeVisible(table);
    addAndMakeVisible(searchButton);
    addAndMakeVisible(clearButton);
    addAndMakeVisible(fieldBox);
    addAndMakeVisible(searchEditor);
}

PresetBrowser::~PresetBrowser()
{
    searchEditor.removeListener(this);
    searchButton.removeListener(this);
    clearButton.removeListener(this);
    processor.getMessages().removeListener(this);
    processor.getShownProgramNews().removeChangeListener(this);
    table.removeMouseListener(&rowPress);
    if (soundParameter != nullptr)
        soundParameter->removeListener(&soundWatch);
    soundWatch.cancelPendingUpdate();
    table.setModel(nullptr);
}

void PresetBrowser::SoundWatch::handleAsyncUpdate()
{
    if (browser.isVisible() && browser.selectionNeedsUpdate())
        browser.refreshTable();
}

int PresetBrowser::getNumRows()
{
    return rows.size();
}

void PresetBrowser::paintRowBackground(juce::Graphics& g, int row, int, int, bool selected)
{
    auto& lf = getLookAndFeel();
    if (selected)
        g.fillAll(lf.findColour(juce::TextEditor::highlightColourId));
    else if ((row & 1) != 0)
        g.fillAll(lf.findColour(juce::ListBox::backgroundColourId)
                      .interpolatedWith(lf.findColour(juce::ListBox::textColourId), 0.03f));
}

juce::String PresetBrowser::cellText(const PresetEntry& record, int columnId)
{
    switch (columnId)
    {
        case 1: return record.name;
        case 2: return record.author;
        case 3: return record.instrument;
        case 4: return record.description;
        case 5: return record.lastModified;
        default: return {};
    }
}

juce::String PresetBrowser::cellLine(const juce::String& text)
{
    // A cell shows one line, cut with an ellipsis: laying out all of long notes at every paint
    // would only be thrown away.
    const auto shown = latinText::composed(text);
    const auto start = shown.getCharPointer();
    auto end = start;
    for (int characters = 0; !end.isEmpty() && *end != '\n' && *end != '\r'; ++end)
        if (++characters > kMaxCellCharacters)
            return juce::String(start, end) + juce::String::charToString(0x2026);
    return end.isEmpty() ? shown : juce::String(start, end);
}

void PresetBrowser::paintCell(juce::Graphics& g, int row, int columnId, int width, int height, bool)
{
    if (columnId < 1 || columnId > 5)
        return;
    g.setColour(getLookAndFeel().findColour(juce::ListBox::textColourId));
    g.setFont(12.0f);
    const juce::String text = juce::isPositiveAndBelow(row, rows.size())
                                  ? cellLine(cellText(rows.getReference(row), columnId))
                                  : juce::String();
    g.drawText(text, 2, 0, juce::jmax(0, width - 4), height, juce::Justification::centred, true);
}

juce::String PresetBrowser::getCellTooltip(int, int)
{
    return {};
}

void PresetBrowser::RowPress::mouseDown(const juce::MouseEvent& event)
{
    // The row whose component (or a child of it) was pressed; none for the header or a scroll bar.
    auto& table = browser.table;
    for (const auto* c = event.eventComponent; c != nullptr && c != &table; c = c->getParentComponent())
        if (const int row = table.getRowNumberOfComponent(c); row >= 0)
        {
            browser.loadHighlightedRow(row);
            return;
        }
}

void PresetBrowser::loadHighlightedRow(int row)
{
    // The row highlighted for a tone the host chose is not the loaded preset: pressing it, the
    // selection does not change, yet the musician asks for that preset. Once loaded it is the
    // current preset's row, which is never loaded again here (that would drop the edits made
    // to it); a press on another row loads through the selection.
    if (processor.playsOtherTone() && row >= 0 && row == findCurrentPresetRow())
        loadRow(row);
}

void PresetBrowser::selectedRowsChanged(int lastRowSelected)
{
    loadRow(lastRowSelected);
}

void PresetBrowser::returnKeyPressed(int lastRowSelected)
{
    // The selected row is loaded already, but for the one highlighted for the tone that plays.
    loadHighlightedRow(lastRowSelected);
}

void PresetBrowser::changeListenerCallback(juce::ChangeBroadcaster*)
{
    if (isVisible() && selectionNeedsUpdate())
        refreshTable();
}

void PresetBrowser::cellDoubleClicked(int row, int, const juce::MouseEvent&)
{
    // The page closes on a double-click; the loaded preset's own row keeps the musician's edits,
    // and a row the first press loaded already is not loaded twice.
    const bool loaded = !processor.playsOtherTone() && juce::isPositiveAndBelow(row, rows.size())
                        && rows.getReference(row) == processor.getPresetDatabase().getCurrentPreset();
    if (!loaded)
        loadRow(row);
    sendChangeMessage();
}

void PresetBrowser::loadRow(int row)
{
    if (!juce::isPositiveAndBelow(row, rows.size()))
        return;
    processor.setCurrentProgram(processor.getPresetDatabase().indexOf(rows.getReference(row)));
}

void PresetBrowser::deleteKeyPressed(int lastRowSelected)
{
    if (!juce::isPositiveAndBelow(lastRowSelected, rows.size()))
        return;
    const PresetEntry record = rows.getReference(lastRowSelected);
    auto options = juce::MessageBoxOptions().withIconType(juce::MessageBoxIconType::InfoIcon).withAssociatedComponent(
        pageAlerts::findEditor(*this));
    // The prompt names the preset it is about: the row may scroll away or change before the answer.
    const juce::String quoted = "\"" + cUtf8::shortened(record.name, kMaxNameInMessage) + "\"";
    if (record.type == PresetEntry::factory)
    {
        juce::AlertWindow::showAsync(
            options.withTitle("Warning").withMessage("The factory preset " + quoted + " cannot be deleted!").withButton("OK"),
            nullptr);
        return;
    }
    // The callback carries the record that was shown, not its row: the list may change before
    // the answer comes.
    juce::Component::SafePointer<PresetBrowser> safeThis(this);
    juce::AlertWindow::showAsync(options.withTitle("Delete Preset?")
                                     .withMessage("Are you sure you want to delete the preset " + quoted + "?")
                                     .withButton("Yes")
                                     .withButton("No"),
                                 [safeThis, record](int result) {
                                     if (safeThis != nullptr)
                                         safeThis->deleteConfirmed(result, record);
                                 });
}

void PresetBrowser::deleteConfirmed(int result, const PresetEntry& record)
{
    if (result == 0)
        return;
    // While another program writes the library, the delete waits its turn as a save does.
    juce::Component::SafePointer<PresetBrowser> safeThis(this);
    // A failed delete is told by the library itself, with its own reason, page or no page.
    processor.deletePresetWhenFree(record, [safeThis](bool) {
        if (safeThis == nullptr)
            return;
        auto& browser = *safeThis;
        browser.rebuildRows();
        browser.processor.getMessages().post({ GlobalMessages::kPresetListChanged, 0, 0 });
    });
}

void PresetBrowser::buttonClicked(juce::Button* button)
{
    if (button == &clearButton)
        clearSearch();
    else if (button == &searchButton)
        runSearch();
}

void PresetBrowser::textEditorReturnKeyPressed(juce::TextEditor& editor)
{
    if (&editor == &searchEditor)
        runSearch();
}

void PresetBrowser::textEditorEscapeKeyPressed(juce::TextEditor& editor)
{
    if (&editor == &searchEditor)
        clearSearch();
}

void PresetBrowser::runSearch()
{
    searchFieldId = fieldBox.getSelectedItemIndex() + 1;
    searchText = searchEditor.getText();
    rebuildRows();
}

void PresetBrowser::clearSearch()
{
    searchFieldId = noFilter;
    searchText.clear();
    searchEditor.setText({}, true);
    rebuildRows();
}

bool PresetBrowser::passes(const PresetEntry& record, int field, const juce::String& text)
{
    // Letters match as the sort takes them: any case, accents or none, written in one or as marks.
    const auto holds = [](const juce::String& where, const juce::String& foldedWanted) {
        return latinText::folded(where).contains(foldedWanted);
    };
    const juce::String wanted = latinText::folded(text.trim());
    switch (field)
    {
        case byName: return holds(record.name, wanted);
        case byAuthor: return holds(record.author, wanted);
        case byInstrument: return holds(record.instrument, wanted);
        case byDescription: return holds(record.description, wanted);
        case byTags:
        {
            const auto tokens = juce::StringArray::fromTokens(text, ",", "");
            for (const auto& token : tokens)
            {
                const juce::String wantedTag = latinText::folded(token.trim());
                bool found = false;
                for (const auto& tag : record.tags)
                    found = found || holds(tag, wantedTag);
                if (!found)
                    return false;
            }
            return true;
        }
        default: return true;
    }
}

void PresetBrowser::sortOrderChanged(int, bool)
{
    rebuildRows();
}

namespace
{
bool isAsciiDigit(juce::juce_wchar c)
{
    return c >= '0' && c <= '9';
}
}

int PresetBrowser::compareNames(const juce::String& a, const juce::String& b)
{
    auto p = a.getCharPointer(), q = b.getCharPointer();
    for (;;)
    {
        if (isAsciiDigit(*p) && isAsciiDigit(*q))
        {
            // Two numbers: the one with more digits (leading zeros aside) is larger, else the first digit that differs.
            while (*p == '0' && isAsciiDigit(p[1]))
                ++p;
            while (*q == '0' && isAsciiDigit(q[1]))
                ++q;
            int firstDifference = 0;
            for (; isAsciiDigit(*p) && isAsciiDigit(*q); ++p, ++q)
                if (firstDifference == 0 && *p != *q)
                    firstDifference = *p < *q ? -1 : 1;
            if (isAsciiDigit(*p) != isAsciiDigit(*q))
                return isAsciiDigit(*p) ? 1 : -1;
            if (firstDifference != 0)
                return firstDifference;
            continue;
        }
        // Accents written as marks after their letter weigh no more than those written in one.
        if (latinText::isCombiningMark(*p) || latinText::isCombiningMark(*q))
        {
            while (latinText::isCombiningMark(*p))
                ++p;
            while (latinText::isCombiningMark(*q))
                ++q;
            continue;
        }
        const auto x = latinText::plainLetter(*p), y = latinText::plainLetter(*q);
        if (x != y)
            return x < y ? -1 : 1;
        if (x == 0)
            break;
        ++p;
        ++q;
    }
    // Names that differ only in accents, case or leading zeros keep one order too: the plain spelling first.
    const int exact = a.compare(b);
    return exact < 0 ? -1 : (exact > 0 ? 1 : 0);
}

void PresetBrowser::sortByName(juce::Array<PresetEntry>& records, bool forwards)
{
    // Presets of one name keep the library's order either way.
    std::stable_sort(records.begin(), records.end(), [forwards](const PresetEntry& a, const PresetEntry& b) {
        const int order = compareNames(a.name, b.name);
        return forwards ? order < 0 : order > 0;
    });
}

void PresetBrowser::rebuildRows()
{
    rows.clearQuick();
    const auto& database = processor.getPresetDatabase();
    const int count = database.getNumEntries();
    for (int i = 0; i < count; ++i)
    {
        const PresetEntry record = database.getEntry(i);
        if (passes(record, searchFieldId, searchText))
            rows.add(record);
    }
    const auto& header = table.getHeader();
    if (header.getSortColumnId() == kNameColumn)
        sortByName(rows, header.isSortedForwards());
    if (isVisible())
        refreshTable();
}

void PresetBrowser::refreshTable()
{
    table.setSelectedRows({}, juce::dontSendNotification);
    table.updateContent();
    selectCurrentPresetRow();
    table.repaint();
}

int PresetBrowser::findCurrentPresetRow() const
{
    // The preset the carousel names: while another tone plays, that tone's preset, or none.
    auto& library = processor.getPresetDatabase();
    if (!processor.playsOtherTone())
        return rows.indexOf(library.getCurrentPreset());
    const int program = processor.getShownProgram();
    return program >= 0 && program < library.getNumEntries() ? rows.indexOf(library.getEntry(program)) : -1;
}

void PresetBrowser::selectCurrentPresetRow()
{
    const int row = findCurrentPresetRow();
    if (row < 0)
        return;
    // Selected without telling the model, so nothing loads.
    juce::SparseSet<int> selection;
    selection.addRange({ row, row + 1 });
    table.setSelectedRows(selection, juce::dontSendNotification);
    table.scrollToEnsureRowIsOnscreen(row);
}

bool PresetBrowser::selectionNeedsUpdate() const
{
    const int row = findCurrentPresetRow();
    if (row >= 0)
        return !(table.getNumSelectedRows() == 1 && table.isRowSelected(row));
    return table.getNumSelectedRows() > 0;
}

void PresetBrowser::handleGlobalMessage(const GlobalMessages::Message& message)
{
    // A library that became ready while the page is open (a first start on a large one).
    if (message.type == GlobalMessages::kPresetListChanged && isVisible())
    {
        rebuildRows();
        return;
    }
    if (message.type != GlobalMessages::kProgramChanged || !isVisible() || !selectionNeedsUpdate())
        return;
    refreshTable();
}

void PresetBrowser::visibilityChanged()
{
    if (isVisible())
        grabKeyboardFocus();
    // The columns first: their widths bring the horizontal scroll bar, which takes room from the
    // rows, and the current row is scrolled into what is left. The table hears of new widths only
    // later (the header tells it asynchronously): it is given them now.
    auto& header = table.getHeader();
    const int visibleColumns = juce::jmax(1, header.getNumColumns(true));
    for (int id = 1; id <= visibleColumns; ++id)
        header.setColumnWidth(id, getWidth() / visibleColumns);
    table.setMinimumContentWidth(header.getTotalWidth());
    rebuildRows();
}

void PresetBrowser::resized()
{
    const auto bounds = getLocalBounds();
    const int s = juce::jmin(24, bounds.getHeight());
    const int width = bounds.getWidth() / 5 * 5;
    table.setBounds(bounds.getX(), bounds.getY() + s + 5, width, juce::jmax(0, bounds.getHeight() - s - 10));

    auto row = pageLayout::makeControlRow();
    const auto h = float(s);
    row.items.add(juce::FlexItem(searchEditor).withFlex(1.0f).withHeight(h).withMargin({ 0, 5, 0, 0 }));
    row.items.add(juce::FlexItem(fieldBox).withFlex(0.25f).withHeight(h).withMargin({ 0, 0, 0, 5 }));
    row.items.add(juce::FlexItem(searchButton).withFlex(0.25f).withHeight(h).withMargin({ 0, 0, 0, 5 }));
    row.items.add(juce::FlexItem(clearButton).withFlex(0.25f).withHeight(h).withMargin({ 0, 0, 0, 5 }));
    row.performLayout(juce::Rectangle<int>(bounds.getX(), bounds.getY(), width, s));
}
