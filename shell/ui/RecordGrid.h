#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <Qt>
#include <tuple>

class QAbstractItemModel;
class QSqlQuery;
class QSqlQueryModel;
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

// Gives the model its rows, all read at once: a model that fetches later
// would go back to a connection that may have been reopened meanwhile.
void Load(QSqlQueryModel* model, QSqlQuery query);

// Numbers of a model column shown with `decimals` digits after the locale's
// decimal sign, in the grid and in copied rows (files keep the model's text).
void SetDecimals(QTableView* grid, int logical, int decimals);

// Aligns the values of the named fields (grids made by Make only).
void AlignValues(QTableView* grid, const QSqlRecord& record, const QStringList& fields, Qt::Alignment alignment);

} // namespace RecordGrid
