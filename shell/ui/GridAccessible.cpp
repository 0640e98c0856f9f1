#include "shell/ui/GridAccessible.h"

#include "shell/ui/GridActions.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTableView>

namespace GridAccessible {

namespace {

    const char* const kMarker = "pricelAccessibleGrid";

    // Shown columns and rows, in the order shown, as logical indexes.
    QList<int> ShownSections(const QTableView* view, Qt::Orientation orientation)
    {
        // A null model gives an empty list. For example, with three columns moved to the visual
        // order 2, 0, 1 and column 0 hidden, the loop yields [2, 1].
        const QHeaderView* header = orientation == Qt::Horizontal ? view->horizontalHeader() : view->verticalHeader();
        const QAbstractItemModel* model = view->model();
        const int count = !model ? 0 : orientation == Qt::Horizontal ? model->columnCount() : model->rowCount();
        QList<int> sections;
        for (int visual = 0; visual < count; ++visual) {
            const int logical = header->logicalIndex(visual);
            // logicalIndex can return -1, and the header's count can differ from the model's, so
            // only indexes inside the model's count are kept.
            if (logical >= 0 && logical < count && !header->isSectionHidden(logical))
                sections << logical;
        }
        return sections;
    }

    // Declared ahead because Cell::columnHeaderCells calls Table::CellAt, which is defined after
    // Cell.
    class Table;

    // A cell (row >= 0) or a column title (row -1), by logical indexes.
    class Cell : public QAccessibleInterface, public QAccessibleTableCellInterface {
    public:
        // Row and column are logical model indexes. The view is held through a QPointer, so a cell
        // that outlives its grid reports itself invalid.
        Cell(QTableView* view, int row, int column)
            : m_view(view)
            , m_row(row)
            , m_column(column)
        {
        }

        bool isValid() const override
        {
            const QAbstractItemModel* model = m_view ? m_view->model() : nullptr;
            // A title cell has row -1, which always passes the row check, so it stays valid while
            // its column exists and is shown.
            return model && m_row < model->rowCount() && m_column < model->columnCount() && ColumnShown();
        }
        // A cell is no QObject: the interface stands alone and is registered by Table::CellAt.
        QObject* object() const override { return nullptr; }
        QWindow* window() const override { return m_view ? m_view->window()->windowHandle() : nullptr; }
        QAccessibleInterface* focusChild() const override { return nullptr; }
        QAccessibleInterface* childAt(int, int) const override { return nullptr; }
        // For a marked view this is the Table built by Factory.
        QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_view); }
        QAccessibleInterface* child(int) const override { return nullptr; }
        int childCount() const override { return 0; }
        int indexOfChild(const QAccessibleInterface*) const override { return -1; }

        // A title answers only Name. A cell's Name is the model's AccessibleTextRole when set,
        // else the text the grid shows. Description comes from AccessibleDescriptionRole, and
        // every other kind is empty.
        QString text(QAccessible::Text t) const override
        {
            if (!isValid())
                return {};
            if (m_row < 0)
                return t == QAccessible::Name ? TitleText() : QString();
            const QModelIndex index = Index();
            if (t == QAccessible::Name) {
                const QString own = index.data(Qt::AccessibleTextRole).toString();
                return own.isEmpty() ? ShownText(index) : own;
            }
            if (t == QAccessible::Description)
                return index.data(Qt::AccessibleDescriptionRole).toString();
            return {};
        }
        void setText(QAccessible::Text, const QString&) override {}

        // The result is in global screen coordinates. A title takes its section's place in the
        // header viewport; a cell takes visualRect in the view's viewport.
        QRect rect() const override
        {
            if (!isValid())
                return {};
            if (m_row < 0) {
                const QHeaderView* header = m_view->horizontalHeader();
                const QRect r(header->sectionViewportPosition(m_column), 0, header->sectionSize(m_column),
                              header->height());
                return QRect(header->viewport()->mapToGlobal(r.topLeft()), r.size());
            }
            const QRect r = m_view->visualRect(Index());
            return QRect(m_view->viewport()->mapToGlobal(r.topLeft()), r.size());
        }
        QAccessible::Role role() const override { return m_row < 0 ? QAccessible::ColumnHeader : QAccessible::Cell; }
        // An invalid cell is only invisible. A valid one is invisible when its row is hidden or
        // when it lies outside the viewport, for example after scrolling. Titles stop after the
        // visibility check and carry no selection flags.
        QAccessible::State state() const override
        {
            QAccessible::State st;
            if (!isValid()) {
                st.invisible = true;
                return st;
            }
            const QRect shown(m_view->viewport()->mapToGlobal(QPoint(0, 0)), m_view->viewport()->size());
            if (m_view->isRowHidden(m_row) || !shown.intersects(rect()))
                st.invisible = true;
            if (m_row < 0)
                return st;
            const QItemSelectionModel* selection = m_view->selectionModel();
            st.selectable = st.focusable = true;
            st.selected = selection && selection->isSelected(Index());
            // The current cell has the focus only while its grid has it.
            st.focused = selection && selection->currentIndex() == Index() && m_view->hasFocus();
            // Extended selection is reported only when the view allows it.
            if (m_view->selectionMode() == QAbstractItemView::ExtendedSelection)
                st.extSelectable = true;
            return st;
        }
        void* interface_cast(QAccessible::InterfaceType t) override
        {
            // Only real cells expose the table-cell interface; titles answer as plain column
            // headers.
            return t == QAccessible::TableCellInterface && m_row >= 0
                       ? static_cast<QAccessibleTableCellInterface*>(this)
                       : nullptr;
        }

        // QAccessibleTableCellInterface
        bool isSelected() const override
        {
            return m_row >= 0 && isValid() && m_view->selectionModel() && m_view->selectionModel()->isSelected(Index());
        }
        QList<QAccessibleInterface*> columnHeaderCells() const override;
        QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
        int columnIndex() const override
        {
            // The cell's position among the shown columns, or -1 when its column is hidden or the
            // view is gone. With shown columns [2, 1], logical column 1 gives 1.
            return m_view ? int(ShownSections(m_view, Qt::Horizontal).indexOf(m_column)) : -1;
        }
        int rowIndex() const override { return m_view ? int(ShownSections(m_view, Qt::Vertical).indexOf(m_row)) : -1; }
        int columnExtent() const override { return 1; }
        int rowExtent() const override { return 1; }
        QAccessibleInterface* table() const override { return parent(); }

        int Row() const { return m_row; }
        int Column() const { return m_column; }

    private:
        // Expects the view and its model to exist; the callers check isValid first.
        QModelIndex Index() const { return m_view->model()->index(m_row, m_column); }
        bool ColumnShown() const { return !m_view->horizontalHeader()->isSectionHidden(m_column); }
        // The header text with each '|' turned into a space, so "A|B" reads "A B".
        QString TitleText() const
        {
            return m_view->model()
                ->headerData(m_column, Qt::Horizontal)
                .toString()
                .replace(QLatin1Char('|'), QLatin1Char(' '));
        }
        // The text as the delegate draws it, formatted with the view's locale, so numbers and
        // dates read as on screen. Other delegates give the value's plain toString.
        QString ShownText(const QModelIndex& index) const
        {
            const QVariant value = index.data();
            if (const auto* delegate = qobject_cast<const QStyledItemDelegate*>(m_view->itemDelegateForIndex(index)))
                return delegate->displayText(value, m_view->locale());
            return value.toString();
        }

        QPointer<QTableView> m_view;
        int m_row;
        int m_column;
    };

    class Table : public QAccessibleWidget, public QAccessibleTableInterface {
    public:
        explicit Table(QTableView* view)
            : QAccessibleWidget(view, QAccessible::Table)
        {
        }
        // The cell interfaces registered for this grid are deleted with it.
        ~Table() override { Forget(); }

        // object() is the view given to the constructor.
        QTableView* View() const { return static_cast<QTableView*>(object()); }

        // Children as the item views count them when they tell of a new current
        // cell: a corner and the column titles when the titles show, then per
        // row a row title (when row numbers show) and its cells, by logical
        // indexes. A hidden column or a row title stands for the row's first
        // shown cell, so every place the view may name has a child (else the
        // accessibility layer warns on each move).
        int RowOffset() const { return View()->horizontalHeader()->isHidden() ? 0 : 1; }
        int ColumnOffset() const { return View()->verticalHeader()->isHidden() ? 0 : 1; }
        // For example, three rows and four columns, with titles and row numbers shown, give (3 +
        // 1) * (4 + 1) = 20 children.
        int childCount() const override
        {
            const QAbstractItemModel* model = View()->model();
            return model ? (model->rowCount() + RowOffset()) * (model->columnCount() + ColumnOffset()) : 0;
        }
        // The index is split by the row width used in childCount. In the 20-child example, index 7
        // gives row 7 / 5 - 1 = 0 and column 7 % 5 - 1 = 1. Index 0 (the corner) gives row -1 and
        // column -1, so it answers as the first shown column's title. Index 5 gives row 0 and
        // column -1 (the row title), so it answers as row 0's first shown cell.
        QAccessibleInterface* child(int index) const override
        {
            const QAbstractItemModel* model = View()->model();
            if (!model || index < 0 || index >= childCount())
                return nullptr;
            const int columns = model->columnCount() + ColumnOffset();
            const int row = index / columns - RowOffset();
            int column = index % columns - ColumnOffset();
            if (column < 0 || View()->horizontalHeader()->isSectionHidden(column)) {
                const QList<int> shown = ShownSections(View(), Qt::Horizontal);
                if (shown.isEmpty())
                    return nullptr;
                column = shown.first();
            }
            return CellAt(row, column);
        }
        // Reverses child's layout, but only for cells already in the cache; any other interface
        // gives -1. The position is computed from the cell's own column, not from the index it may
        // have stood in for.
        int indexOfChild(const QAccessibleInterface* child) const override
        {
            const QAbstractItemModel* model = View()->model();
            for (auto it = m_cells.cbegin(); it != m_cells.cend(); ++it)
                if (QAccessible::accessibleInterface(it.value()) == child)
                    return model ? (it.key().first + RowOffset()) * (model->columnCount() + ColumnOffset()) +
                                       it.key().second + ColumnOffset()
                                 : -1;
            return -1;
        }
        // The screen point is mapped into the viewport. Only cells are found here, never the
        // titles.
        QAccessibleInterface* childAt(int x, int y) const override
        {
            const QPoint at = View()->viewport()->mapFromGlobal(QPoint(x, y));
            const QModelIndex index = View()->indexAt(at);
            return index.isValid() ? CellAt(index.row(), index.column()) : nullptr;
        }
        // There is no focused child while the grid itself lacks the focus.
        QAccessibleInterface* focusChild() const override
        {
            const QModelIndex current = View()->currentIndex();
            return View()->hasFocus() && current.isValid() ? CellAt(current.row(), current.column()) : nullptr;
        }
        void* interface_cast(QAccessible::InterfaceType t) override
        {
            if (t == QAccessible::TableInterface)
                return static_cast<QAccessibleTableInterface*>(this);
            return QAccessibleWidget::interface_cast(t);
        }

        // QAccessibleTableInterface, by rows and columns as shown.
        QAccessibleInterface* caption() const override { return nullptr; }
        QAccessibleInterface* summary() const override { return nullptr; }
        // Counts only shown sections, so the table interface numbers rows and columns by their
        // shown position, skipping hidden ones.
        int columnCount() const override { return int(ShownSections(View(), Qt::Horizontal).size()); }
        int rowCount() const override { return int(ShownSections(View(), Qt::Vertical).size()); }
        // Turns shown positions into logical indexes before taking the cached cell.
        QAccessibleInterface* cellAt(int row, int column) const override
        {
            const QList<int> rows = ShownSections(View(), Qt::Vertical);
            const QList<int> columns = ShownSections(View(), Qt::Horizontal);
            if (row < 0 || row >= rows.size() || column < 0 || column >= columns.size())
                return nullptr;
            return CellAt(rows.at(row), columns.at(column));
        }
        // Gives the same title text as Cell::TitleText, looked up by shown position.
        QString columnDescription(int column) const override
        {
            const QList<int> columns = ShownSections(View(), Qt::Horizontal);
            return column >= 0 && column < columns.size() ? View()
                                                                ->model()
                                                                ->headerData(columns.at(column), Qt::Horizontal)
                                                                .toString()
                                                                .replace(QLatin1Char('|'), QLatin1Char(' '))
                                                          : QString();
        }
        QString rowDescription(int) const override { return {}; }
        int selectedCellCount() const override { return int(selectedCells().size()); }
        // Cells in hidden columns are left out. Each selected index becomes a cell, made on
        // demand.
        QList<QAccessibleInterface*> selectedCells() const override
        {
            QList<QAccessibleInterface*> cells;
            if (const QItemSelectionModel* selection = View()->selectionModel())
                for (const QModelIndex& index : selection->selectedIndexes())
                    if (!View()->horizontalHeader()->isSectionHidden(index.column()))
                        cells << CellAt(index.row(), index.column());
            return cells;
        }
        int selectedColumnCount() const override { return int(selectedColumns().size()); }
        int selectedRowCount() const override { return int(selectedRows().size()); }
        // Returns shown positions, not logical indexes.
        QList<int> selectedColumns() const override
        {
            QList<int> shown;
            const QList<int> columns = ShownSections(View(), Qt::Horizontal);
            for (int i = 0; i < columns.size(); ++i)
                if (isColumnSelected(i))
                    shown << i;
            return shown;
        }
        QList<int> selectedRows() const override
        {
            QList<int> shown;
            const QList<int> rows = ShownSections(View(), Qt::Vertical);
            for (int i = 0; i < rows.size(); ++i)
                if (isRowSelected(i))
                    shown << i;
            return shown;
        }
        bool isColumnSelected(int column) const override
        {
            const QList<int> columns = ShownSections(View(), Qt::Horizontal);
            return View()->selectionModel() && column >= 0 && column < columns.size() &&
                   View()->selectionModel()->isColumnSelected(columns.at(column), View()->rootIndex());
        }
        bool isRowSelected(int row) const override
        {
            const QList<int> rows = ShownSections(View(), Qt::Vertical);
            return View()->selectionModel() && row >= 0 && row < rows.size() &&
                   View()->selectionModel()->isRowSelected(rows.at(row), View()->rootIndex());
        }
        bool selectRow(int row) override
        {
            const QList<int> rows = ShownSections(View(), Qt::Vertical);
            if (!View()->selectionModel() || row < 0 || row >= rows.size())
                return false;
            // The view's own selectRow applies, under its selection mode and behaviour.
            View()->selectRow(rows.at(row));
            return true;
        }
        // Column selection is refused.
        bool selectColumn(int) override { return false; }
        bool unselectRow(int row) override
        {
            const QList<int> rows = ShownSections(View(), Qt::Vertical);
            if (!View()->selectionModel() || row < 0 || row >= rows.size())
                return false;
            // The whole row is deselected through the Rows flag, starting from its column 0.
            View()->selectionModel()->select(View()->model()->index(rows.at(row), 0),
                                             QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
            return true;
        }
        bool unselectColumn(int) override { return false; }
        // Rows came or went: the cells are made afresh when asked.
        void modelChange(QAccessibleTableModelChangeEvent*) override { Forget(); }

        // Cells are cached by (row, column) as registered ids, so repeated queries give the same
        // interface. The map is mutable because const queries create cells.
        QAccessibleInterface* CellAt(int row, int column) const
        {
            const auto key = qMakePair(row, column);
            if (const auto it = m_cells.constFind(key); it != m_cells.cend())
                return QAccessible::accessibleInterface(it.value());
            auto* cell = new Cell(View(), row, column);
            m_cells.insert(key, QAccessible::registerAccessibleInterface(cell));
            return cell;
        }

    private:
        // Deleting by id unregisters each Cell and destroys it. The map is cleared afterwards, so
        // the next CellAt makes fresh cells.
        void Forget()
        {
            for (const QAccessible::Id id : std::as_const(m_cells))
                QAccessible::deleteAccessibleInterface(id);
            m_cells.clear();
        }

        mutable QHash<QPair<int, int>, QAccessible::Id> m_cells;
    };

    QList<QAccessibleInterface*> Cell::columnHeaderCells() const
    {
        // The grid is the Table that Factory built for a marked view; its title for this column is
        // the cell at row -1.
        auto* grid = static_cast<Table*>(QAccessible::queryAccessibleInterface(m_view));
        return grid ? QList<QAccessibleInterface*>{grid->CellAt(-1, m_column)} : QList<QAccessibleInterface*>{};
    }

    // The class name is not used. Any object that is not a marked QTableView gets nullptr, so Qt's
    // default interface applies to it.
    QAccessibleInterface* Factory(const QString&, QObject* object)
    {
        auto* view = qobject_cast<QTableView*>(object);
        return view && view->property(kMarker).toBool() ? new Table(view) : nullptr;
    }

} // namespace

void Use(QTableView* view)
{
    // A function-local static runs the lambda once, so the factory is installed a single time
    // however many grids call Use.
    static const bool installed = [] {
        QAccessible::installFactory(Factory);
        return true;
    }();
    Q_UNUSED(installed);
    // The factory acts only on views that carry this property.
    view->setProperty(kMarker, true);
}

} // namespace GridAccessible
