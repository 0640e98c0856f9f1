#include "shell/ui/RecordGrid.h"

#include "shell/ui/CDateEdit.h"
#include "shell/ui/FontScaler.h"
#include "shell/ui/GridActions.h"
#include "shell/GridText.h"

#include <QDateTime>
#include <QDateTimeEdit>
#include <QHash>
#include <QHeaderView>
#include <QPainter>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>

#include <numeric>

namespace RecordGrid {

namespace {

    const QString kDateTimeFormat = QStringLiteral("dd.MM.yyyy HH:mm:ss");

    // Date-times shown and typed to the second, as the periods are kept; values
    // aligned per column as the grid asks.
    class ValueDelegate : public QStyledItemDelegate {
    public:
        using QStyledItemDelegate::QStyledItemDelegate;
        QHash<int, Qt::Alignment> alignments;
        int decimals = -1; // a column's own delegate: its digits after the sign
        QString displayText(const QVariant& value, const QLocale& locale) const override
        {
            if (value.typeId() == QMetaType::QDateTime)
                return value.toDateTime().toString(kDateTimeFormat);
            // Amounts with the locale's decimal sign, all their digits or the column's.
            if (value.typeId() == QMetaType::QString || value.typeId() == QMetaType::Double ||
                value.typeId() == QMetaType::Float) {
                if (decimals >= 0)
                    return GridText::FixedNumber(GridText::LocaleValue(value, QLocale::c()), decimals, locale);
                return GridText::LocaleValue(value, locale);
            }
            return QStyledItemDelegate::displayText(value, locale);
        }
        QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override
        {
            // Dates typed as people type them, the time kept (see CDateEdit).
            if (index.data(Qt::EditRole).typeId() == QMetaType::QDateTime) {
                auto* edit = new CDateTimeEdit(parent);
                // The calendar as in every date field (F4, Alt+Down), then the format.
                edit->setCalendarPopup(true);
                edit->setDisplayFormat(kDateTimeFormat);
                edit->setFrame(false);
                // Named by its column, for messages and screen readers.
                edit->setAccessibleName(
                    index.model()->headerData(index.column(), Qt::Horizontal).toString().replace(QLatin1Char('|'), QLatin1Char(' ')));
                return edit;
            }
            return QStyledItemDelegate::createEditor(parent, option, index);
        }

    protected:
        void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
        {
            QStyledItemDelegate::initStyleOption(option, index);
            if (const auto it = alignments.constFind(index.column()); it != alignments.cend())
                option->displayAlignment = it.value() | Qt::AlignVCenter;
        }
    };

    // The windows keep working with rows of their own model (current row,
    // record of a row), so a sorted grid does not put a proxy between: it shows
    // the model's rows in another order by moving the row sections.
    void ShowSorted(QTableView* grid, int column, Qt::SortOrder order)
    {
        const QAbstractItemModel* model = grid->model();
        if (!model)
            return;
        const int count = model->rowCount();
        QList<int> rows(count);
        std::iota(rows.begin(), rows.end(), 0);
        if (column >= 0 && column < model->columnCount()) {
            QList<QVariant> values(count);
            for (int row = 0; row < count; ++row)
                values[row] = model->index(row, column).data();
            std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) {
                return order == Qt::AscendingOrder ? GridText::Less(values.at(a), values.at(b))
                                                   : GridText::Less(values.at(b), values.at(a));
            });
        }
        QHeaderView* header = grid->verticalHeader();
        for (int visual = 0; visual < count; ++visual)
            if (header->visualIndex(rows.at(visual)) != visual)
                header->moveSection(header->visualIndex(rows.at(visual)), visual);
    }

    // Row numbers count the rows as shown, whatever order they are in.
    class RowNumbers : public QHeaderView {
    public:
        explicit RowNumbers(QWidget* parent)
            : QHeaderView(Qt::Vertical, parent)
        {
            setSectionsClickable(true);
            setHighlightSections(true);
            setDefaultAlignment(Qt::AlignCenter);
        }

    protected:
        void paintSection(QPainter* painter, const QRect& rect, int logical) const override
        {
            if (!rect.isValid())
                return;
            QStyleOptionHeader option;
            initStyleOption(&option);
            option.rect = rect;
            option.section = logical;
            option.text = QString::number(visualIndex(logical) + 1);
            option.textAlignment = Qt::AlignCenter;
            style()->drawControl(QStyle::CE_Header, &option, painter, this);
        }
    };

    // A read-only grid: new rows of its model are shown in the chosen order again.
    class SortedView : public QTableView {
    public:
        using QTableView::QTableView;

        void setModel(QAbstractItemModel* model) override
        {
            QTableView::setModel(model);
            if (!model)
                return;
            connect(model, &QAbstractItemModel::modelReset, this, &SortedView::Later);
            connect(model, &QAbstractItemModel::layoutChanged, this, &SortedView::Later);
            connect(model, &QAbstractItemModel::rowsInserted, this, &SortedView::Later);
        }

        void Resort()
        {
            m_pending = false;
            if (GridActions::SortColumn(this) >= 0)
                ShowSorted(this, GridActions::SortColumn(this), GridActions::SortOrder(this));
        }

    private:
        // Once after a burst of changes (a result read in batches).
        void Later()
        {
            if (m_pending || GridActions::SortColumn(this) < 0)
                return;
            m_pending = true;
            QTimer::singleShot(0, this, &SortedView::Resort);
        }

        bool m_pending = false;
    };

    // An edited grid: a letter typed on a read-only cell goes nowhere. (The
    // view's search by typed letters would move the current row, and leaving a
    // new row writes it.)
    class EditedView : public QTableView {
    public:
        using QTableView::QTableView;
        void keyboardSearch(const QString&) override {}
    };

} // namespace

QTableView* Make(QWidget* parent, const char* name, bool editable)
{
    // An edited grid keeps its rows in the model's order: new rows go where
    // the model puts them.
    QTableView* grid = editable ? static_cast<QTableView*>(new EditedView(parent)) : new SortedView(parent);
    if (!editable)
        grid->setVerticalHeader(new RowNumbers(grid));
    grid->setObjectName(QLatin1String(name));
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    if (!editable)
        grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->verticalHeader()->setDefaultSectionSize(grid->fontMetrics().height() + 6);
    grid->setItemDelegate(new ValueDelegate(grid));
    GridActions::SortFunction sort;
    if (!editable)
        sort = [grid](int column, Qt::SortOrder order) { ShowSorted(grid, column, order); };
    GridActions::Install(grid, sort);
    return grid;
}

void AlignValues(QTableView* grid, const QSqlRecord& record, const QStringList& fields, Qt::Alignment alignment)
{
    auto* delegate = dynamic_cast<ValueDelegate*>(grid->itemDelegate());
    if (!delegate)
        return;
    for (const QString& field : fields)
        if (const int logical = record.indexOf(field); logical >= 0)
            delegate->alignments.insert(logical, alignment);
}

void SetDecimals(QTableView* grid, int logical, int decimals)
{
    const auto* shared = dynamic_cast<ValueDelegate*>(grid->itemDelegate());
    if (!shared)
        return;
    auto* delegate = new ValueDelegate(grid);
    delegate->alignments = shared->alignments;
    delegate->decimals = decimals;
    grid->setItemDelegateForColumn(logical, delegate);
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
        if (const int kept = GridActions::KeptWidth(grid, logical); kept > 0)
            grid->setColumnWidth(logical, kept);
        else if (width > 0)
            grid->setColumnWidth(logical, FontScaler::Scaled(grid, width)); // widths are of the design size
        else
            grid->resizeColumnToContents(logical);
    }
    // The rows just read, in the order the user chose.
    if (auto* sorted = dynamic_cast<SortedView*>(grid))
        sorted->Resort();
}

void Load(QSqlQueryModel* model, QSqlQuery query)
{
    model->setQuery(std::move(query));
    while (model->canFetchMore())
        model->fetchMore();
}

} // namespace RecordGrid
