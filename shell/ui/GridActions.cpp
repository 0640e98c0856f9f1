#include "shell/ui/GridActions.h"

#include "shell/CReplacingFile.h"
#include "shell/ui/CUserDialogs.h"
#include "shell/ui/CUserPrefs.h"
#include "shell/ui/GridAccessible.h"
#include "shell/GridText.h"

#include <QDir>
#include <QAbstractProxyModel>
#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QStyledItemDelegate>
#include <QTableView>

#include <set>

namespace GridActions {

namespace {

    // Kept on the view: the sort it shows and whether the user is dragging a
    // column edge (only the user's own widths are kept, never the fitted ones).
    class GridState : public QObject {
    public:
        GridState(QTableView* view, SortFunction sortBy, QWidget* namedBy)
            : QObject(view)
            , sort(std::move(sortBy))
            , named(namedBy ? namedBy : view)
        {
            setObjectName(QStringLiteral("gridActions"));
        }
        ~GridState() override { CUserPrefs::Sync(); }

        SortFunction sort;
        std::function<QString()> fileName;
        std::function<bool()> csvSaver;
        QWidget* named;
        int sortColumn = -1;
        Qt::SortOrder sortOrder = Qt::AscendingOrder;
        bool dragging = false;

    protected:
        bool eventFilter(QObject* watched, QEvent* event) override;
    };

    GridState* StateOf(const QTableView* view)
    {
        return view ? view->findChild<GridState*>(QStringLiteral("gridActions"), Qt::FindDirectChildrenOnly) : nullptr;
    }

    const QSqlQueryModel* SqlModel(const QAbstractItemModel* model)
    {
        while (const auto* proxy = qobject_cast<const QAbstractProxyModel*>(model))
            model = proxy->sourceModel();
        return qobject_cast<const QSqlQueryModel*>(model);
    }

    // Columns of a query are kept by field name, so a changed statement does not
    // give a width to the wrong column.
    QString FieldName(const QTableView* view, int logical)
    {
        if (const QSqlQueryModel* sql = SqlModel(view->model())) {
            const QString name = sql->record().fieldName(logical);
            if (!name.isEmpty())
                return name;
        }
        // Rows read elsewhere name their fields in the title's user role.
        if (view->model()) {
            const QString name = view->model()->headerData(logical, Qt::Horizontal, Qt::UserRole).toString();
            if (!name.isEmpty())
                return name;
        }
        return QStringLiteral("column%1").arg(logical);
    }

    // The window the grid is part of: the child of the frame's workspace, or the top level.
    QString WindowName(const QWidget* widget)
    {
        const QWidget* w = widget;
        while (w && !w->isWindow() && !qobject_cast<const QMdiSubWindow*>(w->parentWidget()))
            w = w->parentWidget();
        return w ? w->objectName() : QString();
    }

    bool Names(const QTableView* view, QString* window, QString* grid)
    {
        const GridState* state = StateOf(view);
        if (!state)
            return false;
        *window = WindowName(view);
        *grid = state->named->objectName();
        return !window->isEmpty() && !grid->isEmpty();
    }

    void KeepWidth(const QTableView* view, int logical, int width)
    {
        QString window, grid;
        if (Names(view, &window, &grid))
            CUserPrefs::SetColumnWidth(window, grid, FieldName(view, logical), width);
    }

    bool GridState::eventFilter(QObject*, QEvent* event)
    {
        // Edges are dragged with the left button on the title bar.
        if (event->type() == QEvent::MouseButtonPress)
            dragging = static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
        else if (event->type() == QEvent::MouseButtonRelease)
            dragging = false;
        return false;
    }

    // Where files get their dates: as the batch tool writes them.
    enum class Times { Shown, Iso };

    QString CellText(const QTableView* view, const QModelIndex& index, const QLocale& locale,
                     Times times = Times::Shown)
    {
        const QVariant value = index.data();
        if (times == Times::Iso && value.typeId() == QMetaType::QDateTime)
            return value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        if (times == Times::Iso && value.typeId() == QMetaType::QDate)
            return value.toDate().toString(QStringLiteral("yyyy-MM-dd"));
        if (const auto* delegate = qobject_cast<const QStyledItemDelegate*>(view->itemDelegateForIndex(index)))
            return delegate->displayText(value, locale);
        return value.toString();
    }

    QList<int> ShownColumns(const QTableView* view)
    {
        QList<int> columns;
        const QHeaderView* header = view->horizontalHeader();
        for (int visual = 0; visual < header->count(); ++visual) {
            const int logical = header->logicalIndex(visual);
            if (!header->isSectionHidden(logical))
                columns << logical;
        }
        return columns;
    }

    // Ctrl+C on a Russian layout arrives as Ctrl+С (the Cyrillic letter on the same key).
    bool IsCopyKey(const QKeyEvent* key)
    {
        const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
        return key->matches(QKeySequence::Copy) ||
               (mods == Qt::ControlModifier && (key->key() == 0x0421 || key->text() == QStringLiteral("\u0441")));
    }

    // The grid's keys: Ctrl+C reaches the grid even when the frame has a
    // shortcut of its own for it; Shift+F10 opens the context menu as the Menu
    // key does.
    class CopyKey : public QObject {
    public:
        explicit CopyKey(QTableView* view)
            : QObject(view)
            , m_view(view)
        {
        }

    protected:
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress)
                return false;
            auto* key = static_cast<QKeyEvent*>(event);
            const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
            const bool menu = key->key() == Qt::Key_F10 && mods == Qt::ShiftModifier;
            if (!IsCopyKey(key) && !menu)
                return false;
            if (event->type() == QEvent::ShortcutOverride) {
                event->accept();
                return true;
            }
            if (menu) {
                // Beside the current cell, or at the grid's corner without one.
                const QRect cell = m_view->visualRect(m_view->currentIndex());
                const QPoint at = cell.isValid() ? cell.center() : QPoint(0, 0);
                emit m_view->customContextMenuRequested(at);
                return true;
            }
            CopySelection(m_view);
            return true;
        }

    private:
        QTableView* m_view;
    };

} // namespace

void Install(QTableView* view, SortFunction sort, QWidget* named)
{
    GridAccessible::Use(view);
    auto* state = new GridState(view, std::move(sort), named);
    QHeaderView* header = view->horizontalHeader();
    header->viewport()->installEventFilter(state);
    QObject::connect(header, &QHeaderView::sectionResized, state, [view, state](int logical, int, int size) {
        if (state->dragging)
            KeepWidth(view, logical, size);
    });
    // A double click on an edge fits the column: that width is the user's choice too.
    QObject::connect(header, &QHeaderView::sectionHandleDoubleClicked, state,
                     [view](int logical) { KeepWidth(view, logical, view->columnWidth(logical)); });
    if (state->sort) {
        header->setSectionsClickable(true);
        header->setSortIndicatorShown(true);
        header->setSortIndicator(-1, Qt::AscendingOrder);
        QObject::connect(header, &QHeaderView::sectionClicked, state, [view, state](int logical) {
            // A new column sorts ascending, the same one again turns the order.
            const Qt::SortOrder order = logical == state->sortColumn && state->sortOrder == Qt::AscendingOrder
                                            ? Qt::DescendingOrder
                                            : Qt::AscendingOrder;
            SortBy(view, logical, order);
        });
    }
    // Tab leaves the grid (arrows move inside it), so the controls below a
    // grid can be reached from the keyboard.
    view->setTabKeyNavigation(false);
    view->installEventFilter(new CopyKey(view));
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(view, &QWidget::customContextMenuRequested, state, [view](const QPoint& pos) {
        QMenu* menu = ContextMenu(view, view);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(view->viewport()->mapToGlobal(pos));
    });
}

int SortColumn(const QTableView* view)
{
    const GridState* state = StateOf(view);
    return state ? state->sortColumn : -1;
}

Qt::SortOrder SortOrder(const QTableView* view)
{
    const GridState* state = StateOf(view);
    return state ? state->sortOrder : Qt::AscendingOrder;
}

void SortBy(QTableView* view, int column, Qt::SortOrder order)
{
    GridState* state = StateOf(view);
    if (!state || !state->sort)
        return;
    state->sortColumn = column;
    state->sortOrder = order;
    view->horizontalHeader()->setSortIndicator(column, order);
    state->sort(column, order);
    if (view->currentIndex().isValid())
        view->scrollTo(view->currentIndex());
}

QStringList ShownTitles(const QTableView* view)
{
    QStringList titles;
    for (const int logical : ShownColumns(view))
        titles << GridText::FlatTitle(view->model()->headerData(logical, Qt::Horizontal).toString());
    return titles;
}

namespace {

QList<QStringList> RowsAsShown(const QTableView* view, bool selectedOnly, const QLocale& locale, Times times)
{
    QList<QStringList> rows;
    const QAbstractItemModel* model = view->model();
    if (!model)
        return rows;
    std::set<int> selected;
    if (selectedOnly && view->selectionModel())
        for (const QModelIndex& index : view->selectionModel()->selectedRows())
            selected.insert(index.row());
    const QList<int> columns = ShownColumns(view);
    const QHeaderView* header = view->verticalHeader();
    for (int visual = 0; visual < model->rowCount(); ++visual) {
        const int row = header->logicalIndex(visual);
        if (row < 0 || view->isRowHidden(row) || (selectedOnly && !selected.count(row)))
            continue;
        QStringList fields;
        fields.reserve(columns.size());
        for (const int column : columns)
            fields << CellText(view, model->index(row, column), locale, times);
        rows << fields;
    }
    return rows;
}

} // namespace

QList<QStringList> ShownRows(const QTableView* view, bool selectedOnly, const QLocale& locale)
{
    return RowsAsShown(view, selectedOnly, locale, Times::Shown);
}

QString SelectionText(const QTableView* view)
{
    // As the grid shows them: numbers in the program's locale, so a Russian
    // spreadsheet takes them as numbers.
    const QList<QStringList> rows = ShownRows(view, true, view->locale());
    return rows.isEmpty() ? QString() : GridText::TabText(ShownTitles(view), rows);
}

void CopySelection(const QTableView* view)
{
    const QString text = SelectionText(view);
    if (!text.isEmpty())
        QApplication::clipboard()->setText(text);
}

bool WriteCsv(const QTableView* view, const QString& path, QString* error)
{
    // One rule for every CSV file, the call browser's and the batch tool's:
    // dates as 2026-11-01 08:30:00, numbers with a point.
    const QByteArray bytes = GridText::Csv(ShownTitles(view), RowsAsShown(view, false, QLocale::c(), Times::Iso));
    CReplacingFile file(path);
    file.SetLog(CUserDialogs::LogOf(view));
    // CSV is written front to back: a FIFO's reader may take it as it comes.
    file.AllowPipe(true);
    if (!file.Open() || !file.Write(bytes) || !file.Commit()) {
        *error = file.Error();
        return false;
    }
    return true;
}

void SetFileName(QTableView* view, std::function<QString()> name)
{
    if (GridState* state = StateOf(view))
        state->fileName = std::move(name);
}

QString FileName(const QTableView* view)
{
    // The window's own name for its rows, or else its caption.
    const GridState* state = StateOf(view);
    QString name = state && state->fileName ? state->fileName() : QString();
    if (name.trimmed().isEmpty()) {
        const QWidget* window = view;
        while (window->parentWidget() && !window->isWindow() &&
               !qobject_cast<const QMdiSubWindow*>(window->parentWidget()))
            window = window->parentWidget();
        name = window->windowTitle();
    }
    name = name.trimmed();
    name.replace(QRegularExpression(QStringLiteral("[/\\\\:*?\"<>|]")), QStringLiteral("_"));
    return name.isEmpty() ? QStringLiteral("таблица") : name;
}

void SetCsvSaver(QTableView* view, std::function<bool()> save)
{
    if (GridState* state = StateOf(view))
        state->csvSaver = std::move(save);
}

bool SaveCsv(QTableView* view)
{
    if (const GridState* state = StateOf(view); state && state->csvSaver)
        return state->csvSaver();
    CUserDialogs& dialogs = CUserDialogs::Of(view);
    // In the folder the last one went to.
    const QString proposed = CUserPrefs::ProposedPath(QStringLiteral("csv"), FileName(view) + QStringLiteral(".csv"));
    const QString path =
        dialogs.SaveFileNameAt(view, QStringLiteral("Файлы CSV (*.csv)"), QStringLiteral("csv"), proposed);
    if (path.isEmpty())
        return false;
    QString error;
    if (!WriteCsv(view, path, &error)) {
        dialogs.Message(view, QStringLiteral("Ошибка"), error, CUserDialogs::Icon::Error);
        return false;
    }
    CUserPrefs::SetLastFolder(QStringLiteral("csv"), path);
    CUserDialogs::StatusOf(view, QStringLiteral("Файл CSV записан: %1").arg(QDir::toNativeSeparators(path)));
    return true;
}

QMenu* ContextMenu(QTableView* view, QWidget* parent)
{
    auto* menu = new QMenu(parent);
    QAction* copy = menu->addAction(QStringLiteral("&Копировать"), view, [view] { CopySelection(view); });
    copy->setObjectName(QStringLiteral("copy"));
    copy->setShortcut(QKeySequence::Copy);
    copy->setEnabled(view->selectionModel() && view->selectionModel()->hasSelection());
    QAction* csv = menu->addAction(QStringLiteral("&Сохранить как CSV…"), view, [view] { SaveCsv(view); });
    csv->setObjectName(QStringLiteral("saveCsv"));
    csv->setEnabled(view->model() && view->model()->columnCount() > 0);
    return menu;
}

int KeptWidth(const QTableView* view, int logical)
{
    QString window, grid;
    return Names(view, &window, &grid) ? CUserPrefs::ColumnWidth(window, grid, FieldName(view, logical)) : -1;
}

void RestoreWidths(QTableView* view)
{
    for (const int logical : ShownColumns(view))
        if (const int width = KeptWidth(view, logical); width > 0)
            view->setColumnWidth(logical, width);
}

} // namespace GridActions
