#pragma once

#include <QList>
#include <QString>
#include <tuple>

class QAbstractItemModel;
class QSqlRecord;
class QTableView;
class QWidget;

// The plain record grids of the reference windows.
namespace RecordGrid {

// A grid with titles, whole-row single selection; read-only unless `editable`.
QTableView* Make(QWidget* parent, const char* name, bool editable = false);

using Column = std::tuple<const char*, QString, int>; // field, title, width (-1: default)
// Shows the named fields with their titles and widths in this order and hides the others.
void ShowColumns(QTableView* grid, QAbstractItemModel* model, const QSqlRecord& record, const QList<Column>& columns);

} // namespace RecordGrid
