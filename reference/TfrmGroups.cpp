/*
 * Shows the tariff groups in a read-only grid and, below it, the price periods of the selected
 * group in an editable grid. Period edits are held in the model until PostPeriods writes them.
 * That happens when the cursor leaves an edited row, when another group is chosen, on refresh,
 * before inserting a row and after deleting one. PostPeriods first checks every pending period
 * against the group's other periods. The Busy guard sets m_busy while code moves selections or
 * resizes columns, so the signal handlers skip work they would otherwise do for the operator.
 * Groups are added and changed through the shared TfrmAddGroup dialog, and deleted through
 * CGroupStore.
 */
#include "TfrmGroups.h"

#include "CDbError.h"
#include "CGroupStore.h"
#include "CNavigator.h"
#include "CSqlRunner.h"
#include "RecordGrid.h"
#include "TfrmAddGroup.h"
#include "TfrmMain.h"
#include "WindowRegistry.h"

#include <QAbstractItemDelegate>
#include <QBrush>
#include <QCloseEvent>
#include <QColor>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QSqlTableModel>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The table behind the lower grid. Its rows are narrowed to one group by a filter on id_tariff.
const QString kPeriods = QStringLiteral("group_tariff_data");

// The period rows. The impulse column takes no typing; a row with edits not
// yet written is marked; rows are written through the statement runner.
class PeriodModel : public QSqlTableModel {
public:
    PeriodModel(QObject* parent, QSqlDatabase db, CLogFile* log)
        : QSqlTableModel(parent, db)
        , m_log(log)
    {
    }

    // Qt's isDirty for a cell is also true on rows marked for insertion or deletion. So inserted
    // and deleted rows count as pending, as well as edited ones.
    bool RowPending(int row) const
    {
        for (int c = 0; c < columnCount(); ++c)
            if (isDirty(index(row, c)))
                return true;
        return false;
    }
    // Under OnManualSubmit, QSqlTableModel's own vertical header shows "*" for an inserted row and
    // "!" for a deleted one. The base class is called directly because headerData below replaces
    // those marks.
    bool RowInserted(int row) const { return QSqlTableModel::headerData(row, Qt::Vertical).toString() == QLatin1String("*"); }
    bool RowDeleted(int row) const { return QSqlTableModel::headerData(row, Qt::Vertical).toString() == QLatin1String("!"); }
    QVariant LastInsertId() const { return m_lastInsertId; }

    // Matched by field name, so the column stays read-only wherever the server puts it in the
    // record.
    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        Qt::ItemFlags f = QSqlTableModel::flags(index);
        if (record().fieldName(index.column()) == QLatin1String("imp_cnt"))
            f &= ~Qt::ItemIsEditable;
        return f;
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        // Pending rows get a pale yellow background until they are written or reverted.
        if (role == Qt::BackgroundRole && index.isValid() && RowPending(index.row()))
            return QBrush(QColor(255, 243, 190));
        return QSqlTableModel::data(index, role);
    }
    bool setData(const QModelIndex& index, const QVariant& value, int role) override
    {
        const bool ok = QSqlTableModel::setData(index, value, role);
        // The vertical mark depends on pending state. The header is asked to repaint, and
        // UpdateNavigator listens to this signal too.
        if (ok && role == Qt::EditRole)
            emit headerDataChanged(Qt::Vertical, index.row(), index.row()); // the row's mark
        return ok;
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation == Qt::Vertical && section >= 0 && section < rowCount() && RowPending(section)) {
            if (role == Qt::DisplayRole)
                return RowDeleted(section) ? QStringLiteral("✗") : QStringLiteral("✎");
            if (role == Qt::ToolTipRole)
                return QStringLiteral("Строка не сохранена");
        }
        return QSqlTableModel::headerData(section, orientation, role);
    }

    // The statement goes through the runner first, like every other statement
    // of the window (a connection lost since the last action is dealt with
    // there, and its failure told the same way); then the model reads the few
    // rows itself, which also drops its cache of written edits.
    bool select() override
    {
        // Empty when no table is set; the model then has nothing to read.
        const QString statement = selectStatement();
        if (statement.isEmpty())
            return false;
        try {
            // The result is thrown away. A failure here stores the runner's text as the model's
            // last error, and the base select is not reached.
            CSqlRunner(database(), m_log).Open(statement);
        } catch (const CDbError& e) {
            setLastError(QSqlError(e.Text(), e.Text(), QSqlError::StatementError));
            return false;
        }
        return QSqlTableModel::select();
    }

protected:
    // Only fields set on the new row are generated. Fields never touched are left out of the
    // insert, for the server to fill.
    bool insertRowIntoTable(const QSqlRecord& values) override
    {
        QStringList names, marks;
        QVariantList bound;
        for (int i = 0; i < values.count(); ++i) {
            if (!values.isGenerated(i))
                continue;
            names << values.fieldName(i); // field names of our own table, read from the server
            marks << QStringLiteral("?");
            bound << values.value(i);
        }
        // Passing true makes Run keep this insert's id, which PostPeriods uses to put the cursor
        // on the new row.
        return Run({QStringLiteral("insert into group_tariff_data (%1) values (%2)").arg(names.join(','), marks.join(',')), bound},
                   true);
    }
    bool updateRowInTable(int row, const QSqlRecord& values) override
    {
        QStringList sets;
        QVariantList bound;
        for (int i = 0; i < values.count(); ++i) {
            if (!values.isGenerated(i))
                continue;
            sets << values.fieldName(i) + QStringLiteral("=?");
            bound << values.value(i);
        }
        // Nothing was changed in the row, so there is nothing to write and it counts as success.
        if (sets.isEmpty())
            return true;
        // The id is taken from the row as read from the server, not from the edit cache, so the
        // WHERE part always names the stored row.
        bound << StoredId(row);
        return Run({QStringLiteral("update group_tariff_data set %1 where id=?").arg(sets.join(',')), bound}, false);
    }
    bool deleteRowFromTable(int row) override
    {
        return Run({QStringLiteral("delete from group_tariff_data where id=?"), {StoredId(row)}}, false);
    }

private:
    QVariant StoredId(int row) const { return QSqlQueryModel::record(row).value(QStringLiteral("id")); }
    // Turns CDbError into the model's last error. submitAll then fails, and PostPeriods shows the
    // message. With several inserts in one submit, only the last id is kept.
    bool Run(const CStatement& statement, bool insert)
    {
        try {
            QSqlQuery q = CSqlRunner(database(), m_log).Open(statement);
            if (insert)
                m_lastInsertId = q.lastInsertId();
        } catch (const CDbError& e) {
            setLastError(QSqlError(e.Text(), e.Text(), QSqlError::StatementError));
            return false;
        }
        return true;
    }

    CLogFile* m_log;
    QVariant m_lastInsertId;
};

// The cast relies on qGroupsData always being created as a PeriodModel in the constructor.
PeriodModel* Periods(QSqlTableModel* model)
{
    return static_cast<PeriodModel*>(model);
}

// The server's own text is preferred when there is one.
QString ErrorText(const QSqlError& error)
{
    return error.databaseText().isEmpty() ? error.text() : error.databaseText();
}

// Sets the flag for its lifetime and then restores the earlier value rather than clearing it. A
// Busy nested inside another therefore leaves the flag set until the outer one ends.
struct Busy {
    bool& flag;
    bool was;
    explicit Busy(bool& f)
        : flag(f)
        , was(f)
    {
        flag = true;
    }
    ~Busy() { flag = was; }
};

} // namespace

TfrmGroups::TfrmGroups(TfrmMain* main)
    : m_main(main)
{
    setObjectName(QStringLiteral("frmGroups"));
    setWindowTitle(QStringLiteral("Группы тарифов"));

    auto* top = new QWidget(this);
    dsbGroups = RecordGrid::Make(top, "dsbGroups");
    dsbGroups->setMinimumHeight(169);
    // A plain query model: the group list takes no editing in place.
    qGroups = new QSqlQueryModel(this);
    dsbGroups->setModel(qGroups);
    auto* strip = new QWidget(top);
    strip->setObjectName(QStringLiteral("Panel1"));
    auto* dbnGroups = new CNavigator(dsbGroups, CNavigator::Kind::Browse, strip);
    dbnGroups->setObjectName(QStringLiteral("dbnGroups"));
    bAddGroup = new QPushButton(QStringLiteral("Добавить"), strip);
    bAddGroup->setObjectName(QStringLiteral("bAddGroup"));
    bUpdateGroup = new QPushButton(QStringLiteral("Изменить"), strip);
    bUpdateGroup->setObjectName(QStringLiteral("bUpdateGroup"));
    bDelGroup = new QPushButton(QStringLiteral("Удалить"), strip);
    bDelGroup->setObjectName(QStringLiteral("bDelGroup"));
    auto* stripLayout = new QHBoxLayout(strip);
    stripLayout->setContentsMargins(2, 2, 2, 2);
    stripLayout->addWidget(dbnGroups);
    stripLayout->addWidget(bAddGroup);
    stripLayout->addWidget(bUpdateGroup);
    stripLayout->addWidget(bDelGroup);
    stripLayout->addStretch(1);
    auto* topLayout = new QVBoxLayout(top);
    topLayout->setContentsMargins(0, 0, 0, 0);
    topLayout->addWidget(dsbGroups, 1);
    topLayout->addWidget(strip);

    auto* bottom = new QWidget(this);
    DBGrid1 = RecordGrid::Make(bottom, "DBGrid1", true);
    qGroupsData = new PeriodModel(this, m_main->DBTariff(), &m_main->Log());
    qGroupsData->setTable(kPeriods);
    // With OnManualSubmit, edits stay in the model's cache until submitAll, which is what lets
    // PostPeriods check them all first.
    qGroupsData->setEditStrategy(QSqlTableModel::OnManualSubmit);
    qGroupsData->setSort(0, Qt::AscendingOrder);
    DBGrid1->setModel(qGroupsData);
    // Lets eventFilter turn Insert, Delete and Esc on the grid into period commands.
    DBGrid1->installEventFilter(this);
    DBNavigator1 = new CNavigator(DBGrid1, CNavigator::Kind::Edit, bottom);
    DBNavigator1->setObjectName(QStringLiteral("DBNavigator1"));
    auto* bottomLayout = new QVBoxLayout(bottom);
    bottomLayout->setContentsMargins(0, 0, 0, 0);
    bottomLayout->addWidget(DBGrid1, 1);
    bottomLayout->addWidget(DBNavigator1);

    auto* splitter = new QSplitter(Qt::Vertical, this);
    splitter->setObjectName(QStringLiteral("Splitter1"));
    splitter->setHandleWidth(3);
    splitter->addWidget(top);
    splitter->addWidget(bottom);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(splitter);

    // Designed widths; the dates get room for the whole date and time, so an
    // empty group does not shrink them to their one-letter titles.
    const int dateWidth = DBGrid1->fontMetrics().horizontalAdvance(QStringLiteral("00.00.0000 00:00:00")) + 36;
    // Keyed by field name because the columns are laid out again after every select. The
    // operator's widths survive moving from group to group.
    m_widths = {{QStringLiteral("tariff_gb"), 77},   {QStringLiteral("tariff_xr"), 81},
                {QStringLiteral("imp_cnt"), 100},    {QStringLiteral("period_start"), dateWidth},
                {QStringLiteral("period_end"), dateWidth}};
    ApplyPeriodColumns();
    // What the operator makes of the widths holds for every group.
    connect(DBGrid1->horizontalHeader(), &QHeaderView::sectionResized, this, [this](int logical, int, int size) {
        // Resizes made while m_busy is set come from laying out the columns, not from the
        // operator. A size of 0 comes from a hidden column. Neither kind is kept.
        if (!m_busy && size > 0)
            m_widths.insert(qGroupsData->record().fieldName(logical), size);
    });

    connect(bAddGroup, &QPushButton::clicked, this, &TfrmGroups::bAddGroupClick);
    connect(bUpdateGroup, &QPushButton::clicked, this, &TfrmGroups::bUpdateGroupClick);
    connect(bDelGroup, &QPushButton::clicked, this, &TfrmGroups::bDelGroupClick);
    connect(DBNavigator1, &CNavigator::insertClicked, this, &TfrmGroups::InsertPeriod);
    connect(DBNavigator1, &CNavigator::deleteClicked, this, &TfrmGroups::DeletePeriod);
    connect(DBNavigator1, &CNavigator::editClicked, this, [this] {
        DBGrid1->setFocus();
        // Opens the cell editor on the current cell, as the grid's own edit key would.
        DBGrid1->edit(DBGrid1->currentIndex());
    });
    connect(DBNavigator1, &CNavigator::postClicked, this, &TfrmGroups::PostPeriods);
    connect(DBNavigator1, &CNavigator::cancelClicked, this, &TfrmGroups::CancelPeriods);
    connect(DBNavigator1, &CNavigator::refreshClicked, this, &TfrmGroups::RefreshPeriods);

    connect(dsbGroups->selectionModel(), &QItemSelectionModel::currentRowChanged, this, &TfrmGroups::GroupChanged);
    connect(DBGrid1->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current, const QModelIndex& previous) {
                PeriodRowChanged(current.row(), previous.row());
            });
    // Every kind of model change recomputes whether Post and Cancel are enabled.
    connect(qGroupsData, &QAbstractItemModel::dataChanged, this, &TfrmGroups::UpdateNavigator);
    connect(qGroupsData, &QAbstractItemModel::rowsInserted, this, &TfrmGroups::UpdateNavigator);
    connect(qGroupsData, &QAbstractItemModel::rowsRemoved, this, &TfrmGroups::UpdateNavigator);
    connect(qGroupsData, &QAbstractItemModel::modelReset, this, &TfrmGroups::UpdateNavigator);
    connect(qGroupsData, &QAbstractItemModel::headerDataChanged, this, &TfrmGroups::UpdateNavigator);

    // Reads the groups and, through GroupChanged, shows the first group's periods.
    RefreshGroups();
    FormCreate();
}

TfrmGroups::~TfrmGroups()
{
    if (frmGroups == this)
        frmGroups = nullptr;
}

void TfrmGroups::FormCreate()
{
    m_main->ApplyFontSize(this);
}

void TfrmGroups::RefreshGroups()
{
    // keepId is -1 with nothing selected. keepRow is the fallback position when the kept group no
    // longer exists.
    const int keepId = SelectedGroupId();
    const int keepRow = std::max(0, dsbGroups->currentIndex().row());
    {
        // setQuery moves the current row. Without the guard, GroupChanged would run in the middle
        // of the refresh; instead it runs once at the end.
        Busy busy(m_busy);
        qGroups->setQuery(CSqlRunner(m_main->DBTariff(), &m_main->Log())
                              .Open(QStringLiteral("select * from group_tariff order by id")));
        RecordGrid::ShowColumns(dsbGroups, qGroups, qGroups->record(),
                                {{"id", QStringLiteral("№"), 33},
                                 {"tariff_gb", QStringLiteral("Г/Б"), 77},
                                 {"tariff_xr", QStringLiteral("Х/Р"), 81},
                                 {"imp_cnt", QStringLiteral("Кол-во имп."), 100},
                                 {"name", QStringLiteral("Наименование тарифа"), 190}});
        RecordGrid::AlignValues(dsbGroups, qGroups->record(), {"id", "tariff_gb", "tariff_xr", "imp_cnt", "name"},
                                Qt::AlignHCenter);
        // The same group again, by its id: rows move when another is deleted.
        SelectGroup(keepId);
        // The kept id is gone, so the cursor goes to the same position, clamped to the last row.
        // For example, row 5 with 5 rows left becomes row 4.
        if (!dsbGroups->currentIndex().isValid() && qGroups->rowCount() > 0)
            dsbGroups->setCurrentIndex(qGroups->index(std::min(keepRow, qGroups->rowCount() - 1), 0));
    }
    GroupChanged();
}

void TfrmGroups::SelectGroup(int id)
{
    for (int row = 0; row < qGroups->rowCount(); ++row) {
        if (qGroups->record(row).value(QStringLiteral("id")).toInt() == id) {
            // Keeps the column the cursor was in, or column 0 when there was none.
            dsbGroups->setCurrentIndex(qGroups->index(row, std::max(0, dsbGroups->currentIndex().column())));
            return;
        }
    }
}

int TfrmGroups::SelectedGroupId() const
{
    const QModelIndex current = dsbGroups->currentIndex();
    if (!current.isValid())
        return -1;
    return qGroups->record(current.row()).value(QStringLiteral("id")).toInt();
}

QString TfrmGroups::GroupField(const char* field) const
{
    const QModelIndex current = dsbGroups->currentIndex();
    // Returns an empty string when no group is selected.
    return current.isValid() ? qGroups->record(current.row()).value(QLatin1String(field)).toString() : QString();
}

void TfrmGroups::GroupChanged()
{
    if (m_busy)
        return;
    const int id = SelectedGroupId();
    // An empty filter means no periods have been loaded yet, so the very first call still loads
    // them even for the same id.
    if (id == m_periodGroup && !qGroupsData->filter().isEmpty())
        return;
    // Edits typed for the group shown so far go to that group before the
    // list moves on; if they cannot, the selection stays with them.
    if (!PostPeriods()) {
        // Puts the selection back on the group whose periods are still shown. Running it once more
        // after the event loop also undoes a move made by the click that is still being processed.
        auto back = [this] {
            Busy busy(m_busy);
            SelectGroup(m_periodGroup);
        };
        back();
        QTimer::singleShot(0, this, back); // after the click that moved the selection
        return;
    }
    ShowPeriodsOf(id);
}

void TfrmGroups::ShowPeriodsOf(int groupId)
{
    // The previous group and filter are kept so that a failed read can restore them.
    const int before = m_periodGroup;
    const QString beforeFilter = qGroupsData->filter();
    m_periodGroup = groupId;
    // The id comes from the server as an integer, so it is placed into the filter text directly.
    qGroupsData->setFilter(QStringLiteral("id_tariff=%1").arg(groupId)); // a number read from the server
    try {
        SelectPeriods();
    } catch (const CDbError&) {
        // The grid still shows the periods of the group before: keep them
        // bound to it, so no edit lands in the group that could not be read.
        m_periodGroup = before;
        qGroupsData->setFilter(beforeFilter);
        Busy busy(m_busy);
        SelectGroup(before);
        throw;
    }
}

void TfrmGroups::SelectPeriods()
{
    {
        // Column titles and widths are applied again after every select, whether or not it worked,
        // before any failure is reported.
        Busy busy(m_busy);
        const bool ok = qGroupsData->select();
        ApplyPeriodColumns();
        if (!ok)
            throw CDbError(QStringLiteral("Периоды тарифа не прочитаны: ") + ErrorText(qGroupsData->lastError()));
    }
    UpdateNavigator();
}

void TfrmGroups::ApplyPeriodColumns()
{
    Busy busy(m_busy);
    const QSqlRecord record = qGroupsData->record();
    RecordGrid::ShowColumns(DBGrid1, qGroupsData, record,
                            {{"tariff_gb", QStringLiteral("Г/Б"), m_widths.value(QStringLiteral("tariff_gb"))},
                             {"tariff_xr", QStringLiteral("Х/Р"), m_widths.value(QStringLiteral("tariff_xr"))},
                             {"imp_cnt", QStringLiteral("Кол-во имп."), m_widths.value(QStringLiteral("imp_cnt"))},
                             {"period_start", QStringLiteral("C"), m_widths.value(QStringLiteral("period_start"))},
                             {"period_end", QStringLiteral("ПО"), m_widths.value(QStringLiteral("period_end"))}});
    RecordGrid::AlignValues(DBGrid1, record, {"tariff_gb", "tariff_xr", "imp_cnt"}, Qt::AlignHCenter);
}

void TfrmGroups::CommitEditor()
{
    // Text still in an open cell editor belongs to the row too.
    const QModelIndex current = DBGrid1->currentIndex();
    // Writes text still in an open editor into the model, so isDirty and the checks see it.
    if (QWidget* editor = current.isValid() ? DBGrid1->indexWidget(current) : nullptr)
        DBGrid1->itemDelegate()->setModelData(editor, qGroupsData, current);
}

void TfrmGroups::DropEditor()
{
    const QModelIndex current = DBGrid1->currentIndex();
    // Closes the editor without writing its text: what was typed in that cell is discarded.
    if (QWidget* editor = current.isValid() ? DBGrid1->indexWidget(current) : nullptr)
        emit DBGrid1->itemDelegate()->closeEditor(editor, QAbstractItemDelegate::NoHint);
}

bool TfrmGroups::RowPending(int row) const
{
    return Periods(qGroupsData)->RowPending(row);
}

bool TfrmGroups::HasPendingPeriods()
{
    CommitEditor();
    // The editor is committed first, so text typed but not yet confirmed counts as unsaved.
    return qGroupsData->isDirty();
}

void TfrmGroups::SelectPeriod(int id, int fallbackRow)
{
    // Under the guard, moving the cursor does not trigger PeriodRowChanged and post again.
    Busy busy(m_busy);
    // The cursor lands at least on the tariff_gb column, even when no cell was current.
    const int column = std::max(qGroupsData->fieldIndex(QStringLiteral("tariff_gb")), DBGrid1->currentIndex().column());
    const int idColumn = qGroupsData->fieldIndex(QStringLiteral("id"));
    for (int row = 0; row < qGroupsData->rowCount(); ++row) {
        // Only positive ids are searched: a new row's 0 and the -1 of "no id" never match, and the
        // fallback row is used instead.
        if (id > 0 && qGroupsData->data(qGroupsData->index(row, idColumn)).toInt() == id) {
            DBGrid1->setCurrentIndex(qGroupsData->index(row, column));
            return;
        }
    }
    if (fallbackRow >= 0 && qGroupsData->rowCount() > 0)
        DBGrid1->setCurrentIndex(qGroupsData->index(std::min(fallbackRow, qGroupsData->rowCount() - 1), column));
}

void TfrmGroups::PeriodRowChanged(int current, int previous)
{
    // Skipped for moves made by code, when there was no previous row, when the row did not change,
    // or when the previous row is gone after a revert or delete.
    if (m_busy || previous < 0 || current == previous || previous >= qGroupsData->rowCount())
        return;
    // Leaving an edited row writes it, as a data grid posts on a row change.
    if (RowPending(previous))
        PostPeriods();
}

bool TfrmGroups::PostPeriods()
{
    CommitEditor();
    // With nothing pending, the call succeeds without touching the server.
    if (!qGroupsData->isDirty())
        return true;
    // Returns false so PostPeriods can return its result directly.
    auto refuse = [this](int row, const QString& text) {
        m_main->Dialogs().Message(this, QStringLiteral("Ошибка"), text, CUserDialogs::Icon::Error);
        // The refused row stays as typed and under the cursor, to be corrected;
        // again once a mouse click that moved away has been handled.
        if (row >= 0) {
            SelectPeriod(-1, row);
            QTimer::singleShot(0, this, [this, row] {
                if (row < qGroupsData->rowCount() && RowPending(row))
                    SelectPeriod(-1, row);
            });
        }
        DBGrid1->setFocus();
        return false;
    };
    // No group is shown, so the rows would have no group to belong to.
    if (m_periodGroup < 0)
        return refuse(-1, QStringLiteral("Сначала выберите тариф."));
    const int idColumn = qGroupsData->fieldIndex(QStringLiteral("id"));
    const int startColumn = qGroupsData->fieldIndex(QStringLiteral("period_start"));
    const int endColumn = qGroupsData->fieldIndex(QStringLiteral("period_end"));
    const int xrColumn = qGroupsData->fieldIndex(QStringLiteral("tariff_xr"));
    const int gbColumn = qGroupsData->fieldIndex(QStringLiteral("tariff_gb"));
    const int groupColumn = qGroupsData->fieldIndex(QStringLiteral("id_tariff"));
    const int impulseColumn = qGroupsData->fieldIndex(QStringLiteral("imp_cnt"));
    auto* periods = Periods(qGroupsData);

    // Every period the group will have once the grid is written.
    QList<QPair<int, CPeriodRules::Period>> all; // grid row, period
    // Rows marked for deletion are left out, since they will not exist after the write. Unchanged
    // rows are kept, so each edit is checked against every period that remains.
    for (int row = 0; row < qGroupsData->rowCount(); ++row) {
        if (periods->RowDeleted(row))
            continue;
        const QSqlRecord r = qGroupsData->record(row);
        all.append({row,
                    {r.value(idColumn).toInt(), r.value(startColumn).toDateTime(), r.value(endColumn).toDateTime(),
                     r.value(xrColumn).toLongLong(), r.value(gbColumn).toLongLong()}});
    }
    int postedRow = -1;
    // Only pending rows are checked, each against all the others. The first problem stops the
    // whole post, so nothing at all is written.
    for (const auto& [row, period] : all) {
        if (!RowPending(row))
            continue;
        QList<CPeriodRules::Period> others;
        for (const auto& [otherRow, other] : all)
            if (otherRow != row)
                others << other;
        if (const QString problem = CPeriodRules::Check(period, others); !problem.isEmpty())
            return refuse(row, problem);
        // Before the post: the period belongs to the group shown.
        qGroupsData->setData(qGroupsData->index(row, groupColumn), m_periodGroup);
        // The impulse column takes no typing, so a new row would otherwise keep NULL there; it
        // gets 0 instead.
        if (qGroupsData->data(qGroupsData->index(row, impulseColumn)).isNull())
            qGroupsData->setData(qGroupsData->index(row, impulseColumn), 0);
        // The last pending row checked. After a failed submit, the cursor goes here.
        postedRow = row;
    }
    // Where the cursor goes after the list is read again: the row it is on,
    // or the row just written when that was a new one.
    const QModelIndex current = DBGrid1->currentIndex();
    // A new row has no id yet, so it reads as 0 here; the inserted id replaces it after the
    // submit.
    int keepId = current.isValid() ? qGroupsData->data(qGroupsData->index(current.row(), idColumn)).toInt() : -1;
    const bool currentIsNew = current.isValid() && periods->RowInserted(current.row());
    bool ok = false;
    {
        Busy busy(m_busy);
        // submitAll reads the rows again and moves the current index. The guard keeps that from
        // posting again through PeriodRowChanged.
        ok = qGroupsData->submitAll();
    }
    if (!ok) {
        // submitAll leaves what it could not write in the grid; nothing is dropped.
        int row = postedRow;
        // When only deletions were pending, postedRow is still -1. The first pending row found, a
        // deleted one, takes the cursor.
        for (int r = 0; r < qGroupsData->rowCount() && row < 0; ++r)
            if (RowPending(r))
                row = r;
        return refuse(row, QStringLiteral("Период не записан.\nОтвет сервера: ")
                               + ErrorText(qGroupsData->lastError()));
    }
    if (currentIsNew)
        keepId = periods->LastInsertId().toInt();
    ApplyPeriodColumns();
    SelectPeriod(keepId, current.row());
    UpdateNavigator();
    return true;
}

void TfrmGroups::InsertPeriod()
{
    if (!PostPeriods())
        return;
    if (m_periodGroup < 0) {
        m_main->Dialogs().Message(this, QStringLiteral("Ошибка"), QStringLiteral("Сначала выберите тариф."),
                                  CUserDialogs::Icon::Error);
        return;
    }
    // The new period starts where the group's last one ends, to the end of that year.
    const int endColumn = qGroupsData->fieldIndex(QStringLiteral("period_end"));
    // Takes the latest end among all rows of the grid, unsaved ones included.
    QDateTime last;
    for (int row = 0; row < qGroupsData->rowCount(); ++row) {
        const QDateTime end = qGroupsData->data(qGroupsData->index(row, endColumn)).toDateTime();
        if (end.isValid() && (!last.isValid() || end > last))
            last = end;
    }
    const QDate today = QDate::currentDate();
    // With a last end at 23:59:59 on some day, the new period starts at midnight of the next day.
    // With no periods, it starts at midnight on the first day of the current month.
    const QDateTime start = last.isValid() ? last.addSecs(1) : QDateTime(QDate(today.year(), today.month(), 1), QTime(0, 0));
    // The end is always 23:59:59 on 31 December of the start's year.
    const QDateTime end(QDate(start.date().year(), 12, 31), QTime(23, 59, 59));
    const int row = qGroupsData->rowCount();
    {
        Busy busy(m_busy);
        // The new row is only in the model's cache, marked "*", until the next post writes it.
        qGroupsData->insertRow(row);
        qGroupsData->setData(qGroupsData->index(row, qGroupsData->fieldIndex(QStringLiteral("period_start"))), start);
        qGroupsData->setData(qGroupsData->index(row, endColumn), end);
        const QModelIndex first = qGroupsData->index(row, qGroupsData->fieldIndex(QStringLiteral("tariff_gb")));
        DBGrid1->setCurrentIndex(first);
        DBGrid1->scrollTo(first);
    }
    DBGrid1->setFocus();
    DBGrid1->edit(DBGrid1->currentIndex());
    UpdateNavigator();
}

void TfrmGroups::DeletePeriod()
{
    const QModelIndex current = DBGrid1->currentIndex();
    if (!current.isValid())
        return;
    auto* periods = Periods(qGroupsData);
    // A row never written needs no question and no server statement.
    if (periods->RowInserted(current.row())) {
        // A row never written is simply dropped, as a data grid cancels an insert.
        DropEditor();
        Busy busy(m_busy);
        qGroupsData->revertRow(current.row());
        SelectPeriod(-1, current.row());
        UpdateNavigator();
        return;
    }
    // Only a row already stored asks before going.
    if (!m_main->Dialogs().Question(this, QStringLiteral("Внимание"), QStringLiteral("Удалить запись?")))
        return;
    DropEditor();
    const int row = current.row();
    {
        Busy busy(m_busy);
        qGroupsData->revertRow(row); // its unsaved edits go with it
        // Under OnManualSubmit, the row is only marked "!" here. The PostPeriods call below writes
        // the deletion, along with any other pending rows.
        qGroupsData->removeRow(row);
    }
    if (!PostPeriods()) {
        Busy busy(m_busy);
        // revertRow clears the deletion mark, so the row shows again as stored.
        qGroupsData->revertRow(row); // the row stays as it is stored
    }
    UpdateNavigator();
}

void TfrmGroups::CancelPeriods()
{
    DropEditor();
    const int row = DBGrid1->currentIndex().row();
    {
        Busy busy(m_busy);
        // Every pending insert, edit and deletion of the grid is dropped.
        qGroupsData->revertAll();
    }
    // The cursor returns to the same position, clamped if inserted rows have gone.
    SelectPeriod(-1, row);
    UpdateNavigator();
}

void TfrmGroups::RefreshPeriods()
{
    // Pending edits are written first, never thrown away by a refresh.
    if (!PostPeriods())
        return;
    const QModelIndex current = DBGrid1->currentIndex();
    // The id of the current period, so the cursor can come back to it after the lists are read
    // again.
    const int id = current.isValid()
        ? qGroupsData->data(qGroupsData->index(current.row(), qGroupsData->fieldIndex(QStringLiteral("id")))).toInt()
        : -1;
    RefreshGroups();
    // With the same group still selected, GroupChanged returned early inside RefreshGroups, so the
    // periods are read here. When the group changed, they were already read for the new one.
    if (m_periodGroup == SelectedGroupId())
        SelectPeriods();
    SelectPeriod(id, current.row());
}

void TfrmGroups::UpdateNavigator()
{
    const bool pending = qGroupsData->isDirty();
    // Post and Cancel are enabled only while something is waiting to be written.
    DBNavigator1->Button("post")->setEnabled(pending);
    DBNavigator1->Button("cancel")->setEnabled(pending);
}

void TfrmGroups::closeEvent(QCloseEvent* event)
{
    // The pending check commits an open editor first, so text being typed also triggers the
    // question.
    if (HasPendingPeriods()
        && !m_main->Dialogs().Question(this, QStringLiteral("Внимание"),
                                       QStringLiteral("Изменения периодов тарифа не сохранены.\nЗакрыть окно без "
                                                      "сохранения?"))) {
        // Ignoring the event keeps the window open with its edits.
        event->ignore();
        return;
    }
    CChildForm::closeEvent(event);
}

bool TfrmGroups::eventFilter(QObject* watched, QEvent* event)
{
    // The usual grid keys: Insert adds a row, Delete (also Ctrl+Delete)
    // deletes one, Esc cancels the edits of the row.
    if (watched == DBGrid1 && event->type() == QEvent::KeyPress
        && !(DBGrid1->currentIndex().isValid() && DBGrid1->indexWidget(DBGrid1->currentIndex()))) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // The keypad flag is dropped so the keypad's Ins and Del keys work like the main ones.
        const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
        if (key->key() == Qt::Key_Insert && mods == Qt::NoModifier) {
            InsertPeriod();
            return true;
        }
        if (key->key() == Qt::Key_Delete && (mods == Qt::NoModifier || mods == Qt::ControlModifier)) {
            DeletePeriod();
            return true;
        }
        // Esc is taken only when there is something to cancel; otherwise it goes on to the window.
        if (key->key() == Qt::Key_Escape && mods == Qt::NoModifier && qGroupsData->isDirty()) {
            CancelPeriods();
            return true;
        }
    }
    return CChildForm::eventFilter(watched, event);
}

void TfrmGroups::OpenDialog(const QString& caption, const QString& confirm)
{
    // The dialog is created once and reused. Its pointer is shared and cleared by the dialog's
    // destructor.
    if (!frmAddGroup)
        frmAddGroup = new TfrmAddGroup(m_main, this);
    frmAddGroup->setFont(font());
    frmAddGroup->show();
    frmAddGroup->setWindowTitle(caption);
    // Caption and button text are set on every opening, since the same dialog serves both add and
    // change.
    frmAddGroup->bAddG->setText(confirm);
}

void TfrmGroups::bAddGroupClick()
{
    OpenDialog(QStringLiteral("Добавить тариф"), QStringLiteral("Добавить"));
    frmAddGroup->Load(0, -1);
    // The dialog's own mode comes from Load. The main window's EditMode is set as well.
    m_main->EditMode = 0;
}

void TfrmGroups::bUpdateGroupClick()
{
    const int id = SelectedGroupId();
    if (id < 0) {
        m_main->Dialogs().Message(this, QStringLiteral("Ошибка"), QStringLiteral("Выберите тариф в списке."),
                                  CUserDialogs::Icon::Error);
        return;
    }
    // The dialog keeps the group it was loaded from: a change goes there even
    // if the selection moves while the dialog is open.
    OpenDialog(QStringLiteral("Изменить тариф № %1").arg(id), QStringLiteral("Изменить"));
    // Load fixes the group id. The texts below come from the group row selected now.
    frmAddGroup->Load(1, id);
    frmAddGroup->Edit1->setText(GroupField("tariff_xr"));
    frmAddGroup->Edit2->setText(GroupField("tariff_gb"));
    frmAddGroup->eImpulse->setText(GroupField("imp_cnt"));
    frmAddGroup->Edit3->setText(GroupField("name"));
    m_main->EditMode = 1;
}

void TfrmGroups::bDelGroupClick()
{
    const int id = SelectedGroupId();
    if (id < 0)
        return;
    CGroupStore store(m_main->DBTariff(), &m_main->Log());
    // The question is built from the number of zones that CGroupStore counts for this group.
    if (!m_main->Dialogs().Question(nullptr, QStringLiteral("Внимание"), CGroupStore::DeleteQuestion(store.ZoneCount(id))))
        return;
    // The group's values as shown are passed along. A false result is reported as the group
    // already having been deleted.
    if (!store.Delete(id, {GroupField("tariff_xr"), GroupField("tariff_gb"), GroupField("imp_cnt"), GroupField("name")}))
        m_main->Dialogs().Message(this, QStringLiteral("Ошибка"),
                                  QStringLiteral("Тариф № %1 уже удален (возможно, другим оператором).").arg(id),
                                  CUserDialogs::Icon::Error);
    // The list is read again in either case, so a group deleted elsewhere disappears too.
    RefreshGroups();
}
