/*
 * Builds record grids (table views) and lays out their columns. Make installs a ValueDelegate that
 * shows date-times to the second and aligns chosen columns. AlignValues fills that delegate's
 * alignment map by field name, so it changes only grids made by Make. ShowColumns hides every
 * column of the record, then shows, titles, orders and sizes the listed ones. Columns are
 * addressed by the record's logical indices, so the record must describe the model's columns. Load
 * sets a query and pulls in every row.
 */
#include "RecordGrid.h"

#include <QDateTime>
#include <QDateTimeEdit>
#include <QHash>
#include <QHeaderView>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QStyledItemDelegate>
#include <QTableView>

namespace RecordGrid {

namespace {

// Shared by display and editor, so a typed value reads the same way it is shown.
const QString kDateTimeFormat = QStringLiteral("dd.MM.yyyy HH:mm:ss");

// Date-times shown and typed to the second, as the periods are kept; values
// aligned per column as the grid asks.
class ValueDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Logical column to horizontal alignment, filled by AlignValues; a column with no entry keeps
    // the style's default.
    QHash<int, Qt::Alignment> alignments;
    QString displayText(const QVariant& value, const QLocale& locale) const override
    {
        // Only QDateTime values take the fixed format; plain dates and times fall through to the
        // locale's formatting.
        if (value.typeId() == QMetaType::QDateTime)
            return value.toDateTime().toString(kDateTimeFormat);
        return QStyledItemDelegate::displayText(value, locale);
    }
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        // The base delegate picks the editor from the value's type; only a date-time editor gets
        // the format, and any other editor is returned untouched.
        if (auto* edit = qobject_cast<QDateTimeEdit*>(editor))
            edit->setDisplayFormat(kDateTimeFormat);
        return editor;
    }

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        // AlignVCenter is added so a horizontal choice keeps the text centred vertically:
        // Qt::AlignRight becomes AlignRight | AlignVCenter.
        if (const auto it = alignments.constFind(index.column()); it != alignments.cend())
            option->displayAlignment = it.value() | Qt::AlignVCenter;
    }
};

} // namespace

QTableView* Make(QWidget* parent, const char* name, bool editable)
{
    auto* grid = new QTableView(parent);
    grid->setObjectName(QLatin1String(name));
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    if (!editable)
        grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Rows are the font's height plus 6 pixels, so a 16-pixel font gives 22-pixel rows.
    grid->verticalHeader()->setDefaultSectionSize(grid->fontMetrics().height() + 6);
    // Parented to the grid, so the delegate is deleted with it.
    grid->setItemDelegate(new ValueDelegate(grid));
    return grid;
}

void AlignValues(QTableView* grid, const QSqlRecord& record, const QStringList& fields, Qt::Alignment alignment)
{
    // A grid with another delegate is left unchanged.
    auto* delegate = dynamic_cast<ValueDelegate*>(grid->itemDelegate());
    if (!delegate)
        return;
    // Fields the record lacks are skipped; a later call for the same column replaces its
    // alignment.
    for (const QString& field : fields)
        if (const int logical = record.indexOf(field); logical >= 0)
            delegate->alignments.insert(logical, alignment);
}

void ShowColumns(QTableView* grid, QAbstractItemModel* model, const QSqlRecord& record, const QList<Column>& columns)
{
    // Hiding everything first keeps fields missing from `columns` hidden.
    for (int i = 0; i < record.count(); ++i)
        grid->setColumnHidden(i, true);
    int visual = 0;
    // `visual` counts only fields that were found, so the shown columns are packed from position 0
    // in list order: with A, a missing B, then C, A goes to 0 and C to 1.
    for (const auto& [field, title, width] : columns) {
        const int logical = record.indexOf(QLatin1String(field));
        if (logical < 0)
            continue;
        model->setHeaderData(logical, Qt::Horizontal, title);
        grid->setColumnHidden(logical, false);
        // moveSection takes visual indices, and each earlier move shifts positions, so the
        // column's current visual index is looked up on every pass.
        grid->horizontalHeader()->moveSection(grid->horizontalHeader()->visualIndex(logical), visual++);
        // A width of 0 or less sizes the column to the rows loaded so far.
        if (width > 0)
            grid->setColumnWidth(logical, width);
        else
            grid->resizeColumnToContents(logical);
    }
}

void Load(QSqlQueryModel* model, QSqlQuery query)
{
    model->setQuery(std::move(query));
    // The model fetches in batches; the loop keeps going until the whole result is in memory.
    while (model->canFetchMore())
        model->fetchMore();
}

} // namespace RecordGrid
