#include "RecordGrid.h"

#include <QHeaderView>
#include <QSqlRecord>
#include <QTableView>

namespace RecordGrid {

QTableView* Make(QWidget* parent, const char* name, bool editable)
{
    auto* grid = new QTableView(parent);
    grid->setObjectName(QLatin1String(name));
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    if (!editable)
        grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->verticalHeader()->setDefaultSectionSize(grid->fontMetrics().height() + 6);
    return grid;
}

void ShowColumns(QTableView* grid, QAbstractItemModel* model, const QSqlRecord& record, const QList<Column>& columns)
{
    for (int i = 0; i < record.count(); ++i)
        grid->setColumnHidden(i, true);
    int visual = 0;
    for (const auto& [field, title, width] : columns) {
        const int logical = record.indexOf(QLatin1String(field));
        if (logical < 0)
            continue;
        model->setHeaderData(logical, Qt::Horizontal, title);
        grid->setColumnHidden(logical, false);
        grid->horizontalHeader()->moveSection(grid->horizontalHeader()->visualIndex(logical), visual++);
        if (width > 0)
            grid->setColumnWidth(logical, width);
    }
}

} // namespace RecordGrid
