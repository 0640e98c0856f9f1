#pragma once

#include <QList>
#include <QLocale>
#include <QStringList>
#include <Qt>

#include <functional>

class QMenu;
class QTableView;
class QWidget;

// What every result grid offers: sorting by a click on a column title,
// Ctrl+C and a context menu ("Копировать", "Сохранить как CSV…"), and
// column widths the user set, kept between runs.
namespace GridActions {

// Orders the rows by a column (-1: the result's own order).
using SortFunction = std::function<void(int column, Qt::SortOrder order)>;

// `named` is the widget whose object name names the grid in the kept widths
// (the view itself when null); `sort` empty leaves the titles unclickable.
void Install(QTableView* view, SortFunction sort, QWidget* named = nullptr);

// The name "Сохранить как CSV…" proposes (without ".csv"), e.g. with the
// period of the rows shown; without it the window's caption is proposed.
void SetFileName(QTableView* view, std::function<QString()> name);
// The name proposed now.
QString FileName(const QTableView* view);

// The shown columns' titles ("A|B" as "A B") and the rows as shown (sorted),
// values as the grid shows them; only the selected rows when asked. Numbers
// in the given locale: by default the machine form files keep (a point).
QStringList ShownTitles(const QTableView* view);
QList<QStringList> ShownRows(const QTableView* view, bool selectedOnly, const QLocale& locale = QLocale::c());

// The selected rows with titles, tab-separated; empty when none is selected.
QString SelectionText(const QTableView* view);
void CopySelection(const QTableView* view);

// A grid that holds only part of its result saves it its own way (reading
// every record again); "Сохранить как CSV…" and SaveCsv then call `save`.
void SetCsvSaver(QTableView* view, std::function<bool()> save);

// Asks for a file through the frame's dialogs and writes every row as CSV;
// a failure is told to the user naming the file. False when cancelled or failed.
bool SaveCsv(QTableView* view);
// Writes beside the file and renames it into place; the reason in Russian on failure.
bool WriteCsv(const QTableView* view, const QString& path, QString* error);

// The grid's context menu (the caller owns it).
QMenu* ContextMenu(QTableView* view, QWidget* parent);

// The current sort column (-1 for none) and its order.
int SortColumn(const QTableView* view);
Qt::SortOrder SortOrder(const QTableView* view);
// Sorts as a click on the title would (also used to apply it again after new rows).
void SortBy(QTableView* view, int column, Qt::SortOrder order);

// The width the user gave a column of the model (by its field name), -1 for none.
int KeptWidth(const QTableView* view, int logical);
// Gives the shown columns their kept widths.
void RestoreWidths(QTableView* view);

} // namespace GridActions
