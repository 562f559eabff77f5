/*
 * Holds a fixed table of the program's keys and shows it in a read-only dialog. `shortcutlist()`
 * hands out a span over that same static array, and the dialog fills one table row per entry in
 * array order, so both see the same list. The Keys column is parsed from each entry's portable
 * text and shown in the platform's native form; the other two columns are copied as they stand.
 */
#include "shortcuts_help.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QKeySequence>
#include <QTableWidget>
#include <QVBoxLayout>

namespace belvik {

namespace {

// Array order is the table's row order. Keys are not unique: the same key can be listed once per
// place that takes it, as Esc is four times (Any window, Main window, Go To, Scan), and Space and
// Return also appear more than once.
constexpr ShortcutEntry Entries[] = {
    {"Ctrl+O", "Main window", "Open Wav"},
    {"Ctrl+Shift+O", "Main window", "Open Channel: one channel of a file with several"},
    {"Ctrl+S", "Main window", "Save Txt"},
    {"Ctrl+C", "Main window", "Copy the table"},
    {"Ctrl+Q", "Main window", "Exit"},
    {"Ctrl+R", "Main window", "Ratio Plot"},
    {"Ctrl+F", "Main window", "Scan"},
    {"Ctrl+D", "Main window", "Detail: the cursor's neighbourhood"},
    {"Ctrl+G", "Main window", "Go To: type the cursor and the width"},
    {"Ctrl+K", "Any window", "Keep the result as a trace of the ratio plot"},
    {"Ctrl+1", "Main window", "Play Before the Cursor"},
    {"Ctrl+2", "Main window", "Play After the Cursor"},
    {"Ctrl+3", "Main window", "Play Both: before, a pause, after"},
    {"Ctrl+4", "Main window", "Play Around the Cursor"},
    {"Ctrl+0", "Any window", "Stop playing"},
    {"Esc", "Any window", "Stop playing (while something plays)"},
    {"F1", "Main window", "About"},
    {"Ctrl+F1", "Main window", "Keyboard Shortcuts"},
    {"Esc", "Main window", "Stop a long load or a scan"},
    {"Tab", "Main window", "Slider, width spin, spectrum view in turn"},
    {"Left", "Position slider", "Cursor one sample back"},
    {"Right", "Position slider", "Cursor one sample on"},
    {"PgUp", "Position slider", "Cursor one tick on"},
    {"PgDown", "Position slider", "Cursor one tick back"},
    {"Up", "Width spin", "One sample wider"},
    {"Down", "Width spin", "One sample narrower"},
    {"Space", "Spectrum view", "Compute the ratio at the cursor"},
    {"Return", "Spectrum view", "Compute the ratio at the cursor"},
    {"Left", "Detail", "Cursor one sample back"},
    {"Right", "Detail", "Cursor one sample on"},
    {"PgUp", "Detail", "Cursor one width back"},
    {"PgDown", "Detail", "Cursor one width on"},
    {"Ctrl+Left", "Detail", "Cursor one second back"},
    {"Ctrl+Right", "Detail", "Cursor one second on"},
    {"Home", "Detail", "Show the two windows"},
    {"+", "Detail", "Zoom in about the cursor"},
    {"-", "Detail", "Zoom out about the cursor"},
    {"Space", "Detail", "Play the samples shown"},
    {"Return", "Go To", "Apply the cursor and the width"},
    {"Esc", "Go To", "Close without a change"},
    {"Home", "Ratio Plot", "Show the whole result"},
    {"Ctrl+K", "Ratio Plot", "Keep the result as a trace"},
    {"F2", "Kept traces", "Rename the trace"},
    {"Del", "Kept traces", "Remove the trace"},
    {"Space", "Kept traces", "Show or hide the trace"},
    {"F3", "Scan", "Next largest change"},
    {"Shift+F3", "Scan", "Previous largest change"},
    {"Return", "Scan, largest changes", "Move the cursor to the change"},
    {"Esc", "Scan", "Stop the scan"},
    {"Space", "Scan", "Play the chosen change"},
};

}  // namespace

// The span views the static array itself, so it stays valid for the whole run and nothing is
// copied.
std::span<const ShortcutEntry> shortcutlist() { return Entries; }

ShortcutsDialog::ShortcutsDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName("KeyboardShortcuts");
    setWindowTitle(QStringLiteral("Keyboard Shortcuts - BELVIK"));
    // The row count comes from the array, so adding an entry adds a row with no other change.
    auto* table = new QTableWidget(int(std::size(Entries)), 3, this);
    table->setObjectName("shortcutTable");
    table->setHorizontalHeaderLabels({QStringLiteral("Keys"), QStringLiteral("Where"), QStringLiteral("Command")});
    table->verticalHeader()->hide();
    // No edit triggers keeps the table read-only, and a click selects the whole row rather than
    // one cell.
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    int row = 0;
    for (const ShortcutEntry& e : Entries) {
        // QKeySequence reads the portable form, such as "Shift+F3", and renders it in the
        // platform's native text. The `fromLatin1` calls mean every string in the table must be
        // Latin-1.
        table->setItem(row, 0, new QTableWidgetItem(QKeySequence(QString::fromLatin1(e.keys)).toString(QKeySequence::NativeText)));
        table->setItem(row, 1, new QTableWidgetItem(QString::fromLatin1(e.where)));
        table->setItem(row, 2, new QTableWidgetItem(QString::fromLatin1(e.what)));
        ++row;
    }
    // Sizing the columns before stretching the last one lets Keys and Where fit their widest text
    // while Command takes the remaining width.
    table->resizeColumnsToContents();
    table->horizontalHeader()->setStretchLastSection(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // The Close button emits `rejected`, so wiring it to `reject` is what closes the dialog.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* column = new QVBoxLayout(this);
    column->addWidget(table);
    column->addWidget(buttons);
    resize(560, 420);
}

}  // namespace belvik
