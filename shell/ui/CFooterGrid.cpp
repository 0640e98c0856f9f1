/*
 * Shows one query result in a sortable table with a totals row drawn under it. Rows are read whole
 * into RowsModel, sorted through SortedRows and drawn by a QTableView whose header splits titles
 * of the form "A|B" over two levels, while FooterRow paints the totals from m_footerTexts and
 * m_footerDecimals at the header's current section positions. SetColumns names the columns to
 * show; Show then applies titles, order, delegates and widths in ApplyColumns, computes the footer
 * in UpdateFooter and widens columns in FitColumns, and Clear empties it all. SelectedRows reports
 * source row numbers, and only for a selection made with Ctrl or Shift or spanning several rows.
 */
#include "shell/ui/CFooterGrid.h"

#include "shell/CDecimalSum.h"
#include "shell/FieldText.h"
#include "shell/ui/FontScaler.h"
#include "shell/ui/GridActions.h"
#include "shell/GridText.h"

#include <QDateTime>
#include <QEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QAbstractTableModel>
#include <QSortFilterProxyModel>
#include <QSqlQuery>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

// The rows of one result, read whole, with the titles the columns show.
class CFooterGrid::RowsModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    void SetRows(CQueryRows&& rows)
    {
        beginResetModel();
        m_rows = std::move(rows);
        // Titles restart empty, one per field, so a new result shows its field names until
        // ApplyColumns sets titles.
        m_titles = QStringList(m_rows.fields.size(), QString());
        endResetModel();
    }
    const CQueryRows& Rows() const { return m_rows; }

    int rowCount(const QModelIndex& parent = {}) const override
    {
        // A flat table: any valid parent has no rows or columns.
        return parent.isValid() ? 0 : static_cast<int>(m_rows.rows.size());
    }
    int columnCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(m_rows.fields.size());
    }
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override
    {
        // Only display and edit roles carry data, so alignment comes from the delegate.
        if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
            return {};
        return m_rows.rows.at(index.row()).value(index.column());
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override
    {
        if (orientation == Qt::Horizontal && role == Qt::UserRole && section >= 0 && section < m_titles.size())
            return m_rows.fields.at(section); // the field's name, e.g. to keep its width by
        // Only horizontal display titles within the result's fields are answered here.
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= m_titles.size())
            return QAbstractTableModel::headerData(section, orientation, role);
        // An empty title falls back to the field's name.
        return m_titles.at(section).isEmpty() ? m_rows.fields.at(section) : m_titles.at(section);
    }
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value,
                       int role = Qt::EditRole) override
    {
        // Any role is stored as the title; only horizontal sections within the result's fields can
        // be changed.
        if (orientation != Qt::Horizontal || section < 0 || section >= m_titles.size())
            return false;
        Q_UNUSED(role);
        m_titles[section] = value.toString();
        emit headerDataChanged(orientation, section, section);
        return true;
    }

private:
    CQueryRows m_rows;
    QStringList m_titles;
};

namespace {

// Titles "A|B": A over the neighbours that share it, B below.
class TwoLevelHeader : public QHeaderView {
public:
    explicit TwoLevelHeader(QWidget* parent)
        : QHeaderView(Qt::Horizontal, parent)
    {
        setDefaultAlignment(Qt::AlignCenter);
    }

    QSize sizeHint() const override
    {
        QSize size = QHeaderView::sizeHint();
        // Two text lines plus 10 pixels of margin, for the upper and lower titles.
        size.setHeight(fontMetrics().height() * 2 + 10);
        return size;
    }

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logical) const override
    {
        // The title as the proxy passes it on: the set title or the field name.
        const QString title = model() ? model()->headerData(logical, Qt::Horizontal).toString() : QString();
        const int bar = title.indexOf(QLatin1Char('|'));
        // A title without a bar is one cell over the full height.
        if (bar < 0) {
            PaintCell(painter, rect, rect, title, logical);
            return;
        }
        const QString top = title.left(bar);
        // The run of visible neighbours with the same upper title.
        int first = visualIndex(logical), last = first;
        while (first > 0 && TopOf(logicalIndex(first - 1)) == top)
            --first;
        while (last + 1 < count() && TopOf(logicalIndex(last + 1)) == top)
            ++last;
        const int left = sectionViewportPosition(logicalIndex(first));
        // Left edge of the first and right edge of the last section of the run, in viewport
        // coordinates: sections at 100 and 180, the last 60 wide, span 100 to 240.
        const int right = sectionViewportPosition(logicalIndex(last)) + sectionSize(logicalIndex(last));
        const int half = rect.height() / 2;
        // The upper half spans the whole run; each section repaints it clipped to its own width,
        // so the shared title stays centred over the run.
        const QRect upper(left, rect.top(), right - left, half);
        const QRect lower(rect.left(), rect.top() + half, rect.width(), rect.height() - half);
        // -1 keeps the sort mark off the shared upper cell.
        PaintCell(painter, upper, QRect(rect.left(), rect.top(), rect.width(), half), top, -1);
        PaintCell(painter, lower, lower, title.mid(bar + 1), logical);
    }

private:
    QString TopOf(int logical) const
    {
        // An empty text for a hidden section or one without a bar.
        if (logical < 0 || isSectionHidden(logical))
            return {};
        const QString title = model()->headerData(logical, Qt::Horizontal).toString();
        const int bar = title.indexOf(QLatin1Char('|'));
        return bar < 0 ? QString() : title.left(bar);
    }

    // Draws a header cell of `whole` size, showing only its part inside `clip`;
    // the sort mark on the cell of its own column.
    void PaintCell(QPainter* painter, const QRect& whole, const QRect& clip, const QString& text, int logical) const
    {
        // Saved and restored so the clip does not carry over to the next section's painting.
        painter->save();
        painter->setClipRect(clip);
        QStyleOptionHeader option;
        initStyleOption(&option);
        option.rect = whole;
        option.text = text;
        option.textAlignment = Qt::AlignCenter;
        // Only the sort column's cell gets the mark, and on a split title only its lower cell.
        if (logical >= 0 && isSortIndicatorShown() && sortIndicatorSection() == logical)
            option.sortIndicator =
                sortIndicatorOrder() == Qt::AscendingOrder ? QStyleOptionHeader::SortDown : QStyleOptionHeader::SortUp;
        style()->drawControl(QStyle::CE_Header, &option, painter, this);
        painter->restore();
    }
};

// Dates in the grid as the operators read them, amounts with the locale's
// decimal sign; numbers to the right.
// A column with fixed decimals has a delegate of its own (see Decimals).
class FieldDelegate : public QStyledItemDelegate {
public:
    // -1 means no fixed decimals.
    explicit FieldDelegate(QObject* parent, int decimals = -1)
        : QStyledItemDelegate(parent)
        , m_decimals(decimals)
    {
    }
    QString displayText(const QVariant& value, const QLocale& locale) const override
    {
        // Date-times are shown with seconds; other values go through GridText, with the fixed
        // decimals when set.
        if (value.typeId() == QMetaType::QDateTime)
            return value.toDateTime().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
        if (m_decimals >= 0)
            return GridText::FixedNumber(FieldText(value), m_decimals, locale);
        return GridText::LocaleNumber(FieldText(value), locale);
    }

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        bool number = false;
        // Any value whose text parses as a double is right-aligned; date-times are kept out by the
        // type check.
        index.data().toString().toDouble(&number);
        if (number && index.data().typeId() != QMetaType::QDateTime)
            option->displayAlignment = Qt::AlignRight | Qt::AlignVCenter;
    }

private:
    int m_decimals;
};

// The grid's delegate for columns of `decimals` digits, made once.
FieldDelegate* Decimals(QTableView* view, int decimals)
{
    // One delegate per decimals count, found again by object name among the view's direct children
    // ("decimals2" for 2); the view is its parent.
    const QString name = QStringLiteral("decimals%1").arg(decimals);
    auto* delegate = view->findChild<FieldDelegate*>(name, Qt::FindDirectChildrenOnly);
    if (!delegate) {
        delegate = new FieldDelegate(view, decimals);
        delegate->setObjectName(name);
    }
    return delegate;
}

// A footer's text as shown: the locale's decimal sign, the column's decimals.
QString FooterShown(const QString& text, int decimals, const QLocale& locale)
{
    return decimals >= 0 ? GridText::FixedNumber(text, decimals, locale) : GridText::LocaleNumber(text, locale);
}

// Numbers as numbers and dates as dates; equal values keep the result's order.
class SortedRows : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override
    {
        // Ordering is left to GridText::Less on the displayed values.
        return GridText::Less(left.data(), right.data());
    }

public:
    // Row numbers count the rows as shown.
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        // The vertical header shows 1-based positions in sorted order, not source row numbers.
        if (orientation == Qt::Vertical && role == Qt::DisplayRole)
            return section + 1;
        return QSortFilterProxyModel::headerData(section, orientation, role);
    }
};

// The footer row, drawn under the grid's own sections: it follows scrolling,
// resizing and moving of the columns because it has no geometry of its own.
class FooterRow : public QWidget {
public:
    // The lists are read by pointer, so each paint shows their current contents.
    FooterRow(QTableView* view, const QStringList* texts, const QList<int>* decimals, QWidget* parent)
        : QWidget(parent)
        , m_view(view)
        , m_texts(texts)
        , m_decimals(decimals)
    {
        setObjectName(QStringLiteral("footer"));
        QFont bold = font();
        bold.setBold(true);
        setFont(bold);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }

    // Width 0 leaves the width to the layout; height is one line plus 8 pixels.
    QSize sizeHint() const override { return {0, fontMetrics().height() + 8}; }

    // The viewport's left edge in this widget.
    int Origin() const { return m_view->viewport()->mapTo(parentWidget(), QPoint()).x() - x(); }

    QRect Cell(int logical) const
    {
        const QHeaderView* header = m_view->horizontalHeader();
        // An empty rectangle for an out-of-range or hidden column, which callers take as no cell.
        if (logical < 0 || logical >= header->count() || header->isSectionHidden(logical))
            return {};
        // Section viewport positions already include horizontal scrolling, so the cell moves with
        // the grid.
        return {Origin() + header->sectionViewportPosition(logical), 0, header->sectionSize(logical), height()};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const int origin = Origin();
        QStyleOptionHeader blank;
        blank.initFrom(this);
        // The part left of the viewport, under the vertical header, is drawn as a blank header
        // section.
        blank.rect = QRect(0, 0, origin, height());
        style()->drawControl(QStyle::CE_HeaderSection, &blank, &painter, this);
        // Clipped to the viewport's width, so cells scrolled partly out are cut at its edges.
        painter.setClipRect(origin, 0, m_view->viewport()->width(), height());
        const QHeaderView* header = m_view->horizontalHeader();
        // Visual order, so a moved column's footer paints under its new place.
        for (int visual = 0; visual < header->count(); ++visual) {
            const int logical = header->logicalIndex(visual);
            const QRect cell = Cell(logical);
            if (cell.isEmpty() || cell.right() < origin || cell.left() > origin + m_view->viewport()->width())
                continue;
            QStyleOptionHeader option;
            option.initFrom(this);
            option.rect = cell;
            style()->drawControl(QStyle::CE_HeaderSection, &option, &painter, this);
            // The texts may be shorter than the header, as after Clear.
            if (logical < m_texts->size())
                painter.drawText(cell.adjusted(4, 0, -5, 0), Qt::AlignRight | Qt::AlignVCenter,
                                 FooterShown(m_texts->at(logical), m_decimals->value(logical, -1), m_view->locale()));
        }
    }

private:
    QTableView* m_view;
    const QStringList* m_texts;
    const QList<int>* m_decimals;
};

} // namespace

CFooterGrid::CFooterGrid(QWidget* parent)
    : QWidget(parent)
    , m_model(new RowsModel(this))
    , m_sorted(new SortedRows(this))
    , m_view(new QTableView(this))
{
    m_view->setObjectName(QStringLiteral("grid"));
    m_view->setHorizontalHeader(new TwoLevelHeader(m_view));
    // The view sees only the proxy, so its row indexes must be mapped to the source, as
    // SelectedRows does.
    m_sorted->setSourceModel(m_model);
    m_view->setModel(m_sorted);
    m_view->setItemDelegate(new FieldDelegate(m_view));
    // Read-only grid; rows are selected whole, several at once with Ctrl or Shift.
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Scrolled by pixels, so a partly shown column stays under its footer.
    m_view->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Created before FitRows, which updates the footer's geometry.
    m_footer = new FooterRow(m_view, &m_footerTexts, &m_footerDecimals, this);
    FitRows();
    // No band of empty titles over a grid that has no columns yet.
    const auto titles = [this] { m_view->horizontalHeader()->setVisible(m_model->columnCount() > 0); };
    connect(m_model, &QAbstractItemModel::modelReset, this, titles);
    connect(m_model, &QAbstractItemModel::columnsInserted, this, titles);
    connect(m_model, &QAbstractItemModel::columnsRemoved, this, titles);
    // Run once now, for the empty model.
    titles();
    // Sort requests from GridActions go to the proxy.
    GridActions::Install(
        m_view, [this](int logical, Qt::SortOrder order) { m_sorted->sort(logical, order); }, this);

    // The footer is drawn from the grid's columns: it only has to repaint.
    QHeaderView* header = m_view->horizontalHeader();
    const auto repaint = [this] { m_footer->update(); };
    connect(header, &QHeaderView::sectionResized, m_footer, repaint);
    connect(header, &QHeaderView::sectionMoved, m_footer, repaint);
    connect(header, &QHeaderView::geometriesChanged, m_footer, repaint);
    connect(m_view->horizontalScrollBar(), &QScrollBar::valueChanged, m_footer, repaint);
    // A change in the vertical header's width moves the viewport's left edge, which is the
    // footer's origin.
    connect(m_view->verticalHeader(), &QHeaderView::geometriesChanged, m_footer, repaint);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The grid takes all extra height; the footer keeps its fixed height.
    layout->addWidget(m_view, 1);
    layout->addWidget(m_footer);

    // A plain click or arrow key marks the current row only; Ctrl or Shift
    // (or a selection of several rows) makes a selection the exports honour.
    m_view->installEventFilter(this);
    m_view->viewport()->installEventFilter(this);
    // Ctrl and Shift are read from the last press or key, which eventFilter records before the
    // view handles it; one row chosen by a plain click is not explicit.
    connect(m_view->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        const qsizetype rows = m_view->selectionModel()->selectedRows().size();
        m_explicitSelection = rows > 1 || (rows == 1 && (m_inputModifiers & (Qt::ControlModifier | Qt::ShiftModifier)));
    });
}

bool CFooterGrid::eventFilter(QObject* watched, QEvent* event)
{
    // Only modifiers are recorded; the event always goes on.
    if (event->type() == QEvent::MouseButtonPress && watched == m_view->viewport())
        m_inputModifiers = static_cast<QMouseEvent*>(event)->modifiers();
    else if (event->type() == QEvent::KeyPress && watched == m_view)
        m_inputModifiers = static_cast<QKeyEvent*>(event)->modifiers();
    return QWidget::eventFilter(watched, event);
}

CFooterGrid::~CFooterGrid() = default;

// Applied at once to the shown result; the footer is recomputed only by the next Show.
void CFooterGrid::SetColumns(const QList<CGridColumn>& columns)
{
    m_columns = columns;
    ApplyColumns();
}

void CFooterGrid::Show(QSqlQuery&& query)
{
    // Moved into a local, so the query is destroyed when this call returns, after its rows were
    // read.
    QSqlQuery open = std::move(query);
    Show(CQueryRows::Read(open));
}

void CFooterGrid::Show(CQueryRows&& rows)
{
    m_model->SetRows(std::move(rows));
    // A new result starts with no explicit selection.
    m_explicitSelection = false;
    m_hasResult = true;
    // Columns first, so the decimals delegates set there are the ones FitColumns measures with
    // when UpdateFooter calls it.
    ApplyColumns();
    UpdateFooter();
}

void CFooterGrid::Clear()
{
    // The model reset hides the header; m_columns stays for the next Show.
    m_model->SetRows({});
    m_explicitSelection = false;
    m_footerTexts.clear();
    m_footerDecimals.clear();
    m_hasResult = false;
    m_footer->update();
}

QRect CFooterGrid::FooterRect(int logical) const
{
    const QRect cell = static_cast<const FooterRow*>(m_footer)->Cell(logical);
    // In this widget's coordinates; empty for a hidden or unknown column.
    return cell.isEmpty() ? cell : cell.translated(m_footer->pos());
}

void CFooterGrid::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::FontChange)
        return;
    // A configured font size reaches the grid after it was built.
    FitRows();
    // Columns are refitted only when there is a result to measure.
    if (m_hasResult)
        FitColumns();
}

void CFooterGrid::FitRows()
{
    // Row height is one text line plus 6 pixels.
    m_view->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    // The footer's size hint depends on its font metrics, so its geometry is recomputed.
    m_footer->updateGeometry();
}

int CFooterGrid::DesignWidth(int width) const
{
    // Zero and negative widths mean no designed width and pass through unscaled.
    return width > 0 ? FontScaler::Scaled(this, width) : width;
}

int CFooterGrid::RowCount() const
{
    // Zero before the first Show and after Clear.
    return m_hasResult ? m_model->rowCount() : 0;
}

QStringList CFooterGrid::FieldNames() const
{
    return m_model->Rows().fields;
}

void CFooterGrid::ApplyColumns()
{
    const QStringList fields = FieldNames();
    QHeaderView* header = m_view->horizontalHeader();
    // Delegates from a previous column list are removed first, so a column that lost its decimals
    // returns to the grid's delegate.
    for (int logical = 0; logical < fields.size(); ++logical)
        m_view->setItemDelegateForColumn(logical, nullptr);
    // Counts only columns found in the result, so configured columns the result lacks leave no
    // gap.
    int visual = 0;
    for (const CGridColumn& column : m_columns) {
        const int logical = fields.indexOf(column.field);
        if (logical < 0)
            continue;
        m_model->setHeaderData(logical, Qt::Horizontal, column.title);
        if (column.decimals >= 0)
            m_view->setItemDelegateForColumn(logical, Decimals(m_view, column.decimals));
        // Each found column goes to the next visual place, giving m_columns order: columns C, A
        // over fields A, B, C give C at 0, A at 1, B after.
        header->moveSection(header->visualIndex(logical), visual++);
        // A width the user kept wins over the designed one.
        if (const int kept = GridActions::KeptWidth(m_view, logical); kept > 0)
            m_view->setColumnWidth(logical, kept);
        else if (column.width > 0)
            m_view->setColumnWidth(logical, DesignWidth(column.width));
    }
    // Fields no column names are hidden, not removed, so their data stays in the model.
    for (int logical = 0; logical < fields.size(); ++logical) {
        const bool shown = std::any_of(m_columns.cbegin(), m_columns.cend(),
                                       [&](const CGridColumn& c) { return c.field == fields.at(logical); });
        m_view->setColumnHidden(logical, !shown);
    }
}

void CFooterGrid::UpdateFooter()
{
    const QStringList fields = FieldNames();
    // Rebuilt whole, one entry per field, -1 meaning no fixed decimals.
    m_footerTexts = QStringList(fields.size(), QString());
    m_footerDecimals = QList<int>(fields.size(), -1);
    for (const CGridColumn& column : m_columns) {
        const int logical = fields.indexOf(column.field);
        if (logical < 0)
            continue;
        // A text footer is shown as configured and keeps -1 decimals.
        if (column.footer == CGridColumn::Footer::Text) {
            m_footerTexts[logical] = column.footerText;
        } else if (column.footer == CGridColumn::Footer::Sum) {
            // Sums the source values of every row, not only the 200 measured for width, whatever
            // the sort.
            CDecimalSum sum;
            for (int row = 0; row < m_model->rowCount(); ++row)
                sum.Add(FieldText(m_model->data(m_model->index(row, logical))));
            m_footerTexts[logical] = sum.Text();
            m_footerDecimals[logical] = column.decimals;
        }
    }
    // Refitted because the footer texts now weigh on widths.
    FitColumns();
    m_footer->update();
}

int CFooterGrid::ContentWidth(int logical) const
{
    // The first rows tell enough; a large result is not measured whole.
    const auto* delegate = static_cast<const QStyledItemDelegate*>(m_view->itemDelegateForColumn(logical));
    // A column without its own delegate falls back to the grid's FieldDelegate.
    if (!delegate)
        delegate = static_cast<const QStyledItemDelegate*>(m_view->itemDelegate());
    const QFontMetrics metrics(m_view->font());
    int width = 0;
    const int rows = std::min(m_model->rowCount(), 200);
    for (int row = 0; row < rows; ++row) {
        // Measured as shown, through the same displayText the delegate paints with.
        const QString text = delegate->displayText(m_model->data(m_model->index(row, logical)), locale());
        width = std::max(width, metrics.horizontalAdvance(text));
    }
    // 12 pixels of padding.
    return width + 12;
}

void CFooterGrid::FitColumns()
{
    // The designed widths are for the old 8-point font: a column grows to
    // show its values, title and footer whole, never below its design.
    const QStringList fields = FieldNames();
    const QFontMetrics bold(m_footer->font());
    const QFontMetrics title(m_view->horizontalHeader()->font());
    for (const CGridColumn& column : m_columns) {
        const int logical = static_cast<int>(fields.indexOf(column.field));
        if (logical < 0)
            continue;
        // A two-level title needs room for its lower part; the upper spans.
        const QString lower = column.title.section(QLatin1Char('|'), -1);
        // The title has room for the sort mark beside it.
        const int mark = style()->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, m_view->horizontalHeader());
        // Content 80, design 60 scaled to 75, lower title 50 + 16 + a 10-pixel mark = 76: the
        // width is 80.
        int width =
            std::max({ContentWidth(logical), DesignWidth(column.width), title.horizontalAdvance(lower) + 16 + mark});
        // The footer's bold text, formatted as painted, plus 12 pixels, may widen it further.
        if (logical < m_footerTexts.size())
            width = std::max(width, bold.horizontalAdvance(FooterShown(m_footerTexts.at(logical),
                                                                       m_footerDecimals.value(logical, -1), locale())) +
                                        12);
        // A width the user set wins over the fitted one.
        if (const int kept = GridActions::KeptWidth(m_view, logical); kept > 0)
            width = kept;
        m_view->setColumnWidth(logical, width);
    }
}

QString CFooterGrid::Footer(const QString& field) const
{
    const int logical = static_cast<int>(FieldNames().indexOf(field));
    // The raw text without locale formatting; empty for an unknown field or before any result.
    return logical >= 0 && logical < m_footerTexts.size() ? m_footerTexts.at(logical) : QString();
}

QString CFooterGrid::ShownFooter(const QString& field) const
{
    const int logical = static_cast<int>(FieldNames().indexOf(field));
    // Formatted as the footer row paints it.
    return FooterShown(Footer(field), m_footerDecimals.value(logical, -1), m_view->locale());
}

QList<QStringList> CFooterGrid::Rows() const
{
    // Read from the source model, so in result order, not sorted order.
    return m_hasResult ? m_model->Rows().Texts() : QList<QStringList>();
}

QList<int> CFooterGrid::SelectedRows() const
{
    QList<int> rows;
    // Empty unless the selection is explicit; otherwise source row numbers in ascending order,
    // whatever the sort.
    if (!m_explicitSelection)
        return rows;
    for (const QModelIndex& index : m_view->selectionModel()->selectedRows())
        rows << m_sorted->mapToSource(index).row();
    std::sort(rows.begin(), rows.end());
    return rows;
}

void CFooterGrid::SortBy(int logical, Qt::SortOrder order)
{
    // Goes through GridActions, which also handles the header's sort requests.
    GridActions::SortBy(m_view, logical, order);
}
