/*
 * Edits tariff groups in an upper read-only grid and the price periods of the selected group in a
 * lower editable grid. Groups are reloaded by RefreshGroups, and the add, change and delete
 * actions go through the TfrmAddGroup dialog or CGroupStore. Periods live in a PeriodGridModel
 * that buffers edits until PostPeriods writes them. Posting happens when the cursor leaves an
 * edited row, before switching group, inserting or refreshing, after a delete, and on the Post
 * button. When a closed-months directory is set, ConfirmClosedMonths checks the change first. The
 * Busy guard over m_busy makes the selection and resize handlers ignore changes the form makes
 * itself.
 */
#include "reference/ui/TfrmGroups.h"

#include "shell/db/CDbError.h"
#include "reference/CGroupStore.h"
#include "shell/ui/UiMessages.h"
#include "shell/ui/CNavigator.h"
#include "reference/CPeriodModel.h"
#include "billing/CClosedMonthImpact.h"
#include "reference/ui/ClosedMonthQuestion.h"
#include "shell/db/CSqlRunner.h"
#include "shell/ui/RecordGrid.h"
#include "reference/ui/TfrmAddGroup.h"
#include "shell/ui/CWindowContext.h"

#include <QAbstractItemDelegate>
#include <QApplication>
#include <QScopeGuard>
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

// The destructor clears this pointer only when it still points at the form being destroyed.
TfrmGroups* frmGroups = nullptr;

namespace {

// The periods as the grid shows them: a row not yet written stands out.
class PeriodGridModel : public CPeriodModel {
public:
    using CPeriodModel::CPeriodModel;
    // Rows with unwritten edits get a light yellow background; every other role and row is
    // answered by CPeriodModel.
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role == Qt::BackgroundRole && index.isValid() && RowPending(index.row()))
            return QBrush(QColor(255, 243, 190));
        return CPeriodModel::data(index, role);
    }
};

// Sets the flag for its own scope and restores the previous value, not false, so an inner guard
// leaves an outer one's busy state in place.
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

TfrmGroups::TfrmGroups(CWindowContext* context)
    : CChildForm(context, nullptr)
    , m_context(context)
{
    setObjectName(QStringLiteral("frmGroups"));
    setWindowTitle(QStringLiteral("Группы тарифов"));

    auto* top = new QWidget(this);
    dsbGroups = RecordGrid::Make(top, "dsbGroups");
    dsbGroups->setAccessibleName(QStringLiteral("Группы тарифов"));
    dsbGroups->setMinimumHeight(169);
    qGroups = new QSqlQueryModel(this);
    qGroups->setObjectName(QStringLiteral("qGroups"));
    dsbGroups->setModel(qGroups);
    auto* strip = new QWidget(top);
    strip->setObjectName(QStringLiteral("Panel1"));
    // The group grid gets a browse-only navigator, while the period grid below gets an editing
    // one.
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
    DBGrid1->setAccessibleName(QStringLiteral("Периоды тарифа"));
    qGroupsData = new PeriodGridModel(this, m_context->DBTariff(), &m_context->Log());
    qGroupsData->setObjectName(QStringLiteral("qGroupsData"));
    DBGrid1->setModel(qGroupsData);
    // Key presses on the period grid pass through eventFilter for the Insert, Delete and Esc
    // shortcuts.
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
    // Widths are kept by field name and shared by every group, so they survive each reload of the
    // period columns.
    m_widths = {{QStringLiteral("tariff_gb"), 77},
                {QStringLiteral("tariff_xr"), 81},
                {QStringLiteral("imp_cnt"), 100},
                {QStringLiteral("period_start"), dateWidth},
                {QStringLiteral("period_end"), dateWidth}};
    ApplyPeriodColumns();
    // What the operator makes of the widths holds for every group.
    connect(DBGrid1->horizontalHeader(), &QHeaderView::sectionResized, this, [this](int logical, int, int size) {
        // Resizes made during m_busy come from the form's own ShowColumns and are ignored; size 0
        // comes from hiding a section and is not stored.
        if (!m_busy && size > 0)
            m_widths.insert(qGroupsData->record().fieldName(logical), size);
    });

    // Each handler that can fail runs through Action, together with the message shown when it
    // fails.
    connect(bAddGroup, &QPushButton::clicked, this, Action(UiMessages::AddGroupFailed(), [this] { bAddGroupClick(); }));
    connect(bUpdateGroup, &QPushButton::clicked, this,
            Action(UiMessages::EditGroupFailed(), [this] { bUpdateGroupClick(); }));
    connect(bDelGroup, &QPushButton::clicked, this,
            Action(UiMessages::DeleteGroupFailed(), [this] { bDelGroupClick(); }));
    connect(DBNavigator1, &CNavigator::InsertClicked, this,
            Action(UiMessages::AddPeriodFailed(), [this] { InsertPeriod(); }));
    connect(DBNavigator1, &CNavigator::DeleteClicked, this,
            Action(UiMessages::DeletePeriodFailed(), [this] { DeletePeriod(); }));
    // Edit only opens the cell editor on the current cell, so it needs no failure message.
    connect(DBNavigator1, &CNavigator::EditClicked, this, [this] {
        DBGrid1->setFocus();
        DBGrid1->edit(DBGrid1->currentIndex());
    });
    connect(DBNavigator1, &CNavigator::PostClicked, this,
            Action(UiMessages::SavePeriodsFailed(), [this] { PostPeriods(); }));
    connect(DBNavigator1, &CNavigator::cancelClicked, this,
            Action(UiMessages::CancelPeriodsFailed(), [this] { CancelPeriods(); }));
    connect(DBNavigator1, &CNavigator::refreshClicked, this,
            Action(UiMessages::RefreshPeriodsFailed(), [this] { RefreshPeriods(); }));

    connect(dsbGroups->selectionModel(), &QItemSelectionModel::currentRowChanged, this, &TfrmGroups::GroupChanged);
    connect(DBGrid1->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current, const QModelIndex& previous) {
                PeriodRowChanged(current.row(), previous.row());
            });
    // Every kind of model change re-evaluates Post and Cancel, including the headerDataChanged
    // that CancelPeriods emits itself.
    connect(qGroupsData, &QAbstractItemModel::dataChanged, this, &TfrmGroups::UpdateNavigator);
    connect(qGroupsData, &QAbstractItemModel::rowsInserted, this, &TfrmGroups::UpdateNavigator);
    connect(qGroupsData, &QAbstractItemModel::rowsRemoved, this, &TfrmGroups::UpdateNavigator);
    connect(qGroupsData, &QAbstractItemModel::modelReset, this, &TfrmGroups::UpdateNavigator);
    connect(qGroupsData, &QAbstractItemModel::headerDataChanged, this, &TfrmGroups::UpdateNavigator);

    RefreshGroups();
    // The font is applied after the first load has built the grids.
    FormCreate();
}

TfrmGroups::~TfrmGroups()
{
    if (frmGroups == this)
        frmGroups = nullptr;
}

void TfrmGroups::FormCreate()
{
    m_context->ApplyFontSize(this);
}

void TfrmGroups::RefreshGroups()
{
    // The id and row are read before the reload; a missing row, -1, is clamped to 0.
    const int keepId = SelectedGroupId();
    const int keepRow = std::max(0, dsbGroups->currentIndex().row());
    {
        // Selection changes during the reload are ignored, and GroupChanged runs once after the
        // guard ends.
        Busy busy(m_busy);
        RecordGrid::Load(qGroups, CSqlRunner(m_context->DBTariff(), &m_context->Log())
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
        // If the kept id is gone, the same row number is used, clamped to the last row. For
        // example, row 5 of a list that now has 4 rows becomes row 3.
        if (!dsbGroups->currentIndex().isValid() && qGroups->rowCount() > 0)
            dsbGroups->setCurrentIndex(qGroups->index(std::min(keepRow, qGroups->rowCount() - 1), 0));
    }
    GroupChanged();
}

// Keeps the current column. If no row has the id, the selection is left as it is.
void TfrmGroups::SelectGroup(int id)
{
    for (int row = 0; row < qGroups->rowCount(); ++row) {
        if (qGroups->record(row).value(QStringLiteral("id")).toInt() == id) {
            dsbGroups->setCurrentIndex(qGroups->index(row, std::max(0, dsbGroups->currentIndex().column())));
            return;
        }
    }
}

int TfrmGroups::PeriodGroupId() const
{
    return qGroupsData->GroupId();
}

// Returns -1 when no group row is current.
int TfrmGroups::SelectedGroupId() const
{
    const QModelIndex current = dsbGroups->currentIndex();
    if (!current.isValid())
        return -1;
    return qGroups->record(current.row()).value(QStringLiteral("id")).toInt();
}

// Returns an empty string when no group row is current.
QString TfrmGroups::GroupField(const char* field) const
{
    const QModelIndex current = dsbGroups->currentIndex();
    return current.isValid() ? qGroups->record(current.row()).value(QLatin1String(field)).toString() : QString();
}

void TfrmGroups::GroupChanged()
{
    if (m_busy)
        return;
    const int id = SelectedGroupId();
    // Returns early when the selected id is the one the period model already holds and its filter
    // is set, so reselecting the shown group does not reload it.
    if (id == qGroupsData->GroupId() && !qGroupsData->filter().isEmpty())
        return;
    // Edits typed for the group shown so far go to that group before the
    // list moves on; if they cannot, the selection stays with them.
    if (!PostPeriods()) {
        // Puts the cursor back now, and again on the next event-loop turn, so that a mouse click
        // still being handled does not move it away again.
        auto back = [this] {
            Busy busy(m_busy);
            SelectGroup(qGroupsData->GroupId());
        };
        back();
        QTimer::singleShot(0, this, back); // after the click that moved the selection
        return;
    }
    ShowPeriodsOf(id);
}

void TfrmGroups::ShowPeriodsOf(int groupId)
{
    // If the load throws CDbError, the columns are reapplied, the group list goes back to the
    // group still shown, and the error is rethrown to the caller's failure handler.
    try {
        Busy busy(m_busy);
        qGroupsData->ShowGroup(groupId);
        ApplyPeriodColumns();
    } catch (const CDbError&) {
        // The grid still shows the periods of the group before, and stays with it.
        Busy busy(m_busy);
        ApplyPeriodColumns();
        SelectGroup(qGroupsData->GroupId());
        throw;
    }
    // Reached only after a successful load.
    UpdateNavigator();
}

void TfrmGroups::ApplyPeriodColumns()
{
    // Under Busy, so the resizes that ShowColumns makes do not overwrite the operator's widths in
    // m_widths.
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
    QWidget* editor = current.isValid() ? DBGrid1->indexWidget(current) : nullptr;
    if (!editor)
        return;
    // The pending state and value are taken before the write, to tell a real edit from an editor
    // that was only opened.
    const bool wasPending = qGroupsData->RowPending(current.row());
    const QVariant before = qGroupsData->data(current, Qt::EditRole);
    // Copies the editor's text into the model without closing the editor.
    DBGrid1->itemDelegate()->setModelData(editor, qGroupsData, current);
    // An editor merely opened leaves the row as it was.
    if (!wasPending && qGroupsData->data(current, Qt::EditRole) == before)
        qGroupsData->revertRow(current.row());
}

// Closes an open cell editor without writing its text, so the text is discarded.
void TfrmGroups::DropEditor()
{
    const QModelIndex current = DBGrid1->currentIndex();
    if (QWidget* editor = current.isValid() ? DBGrid1->indexWidget(current) : nullptr)
        emit DBGrid1->itemDelegate()->closeEditor(editor, QAbstractItemDelegate::NoHint);
}

bool TfrmGroups::HasPendingPeriods()
{
    // The editor's text counts as an edit, so it is committed before isDirty is asked.
    CommitEditor();
    return qGroupsData->isDirty();
}

void TfrmGroups::SelectPeriod(int id, int fallbackRow)
{
    // Under Busy, so moving the cursor does not trigger a post from PeriodRowChanged.
    Busy busy(m_busy);
    // The column the cursor is in, or the first one shown.
    const int column = DBGrid1->currentIndex().isValid() ? DBGrid1->currentIndex().column()
                                                         : qGroupsData->fieldIndex(QStringLiteral("tariff_gb"));
    const int idColumn = qGroupsData->fieldIndex(QStringLiteral("id"));
    for (int row = 0; row < qGroupsData->rowCount(); ++row) {
        // The id is looked up only when it is positive; 0 or -1 goes straight to fallbackRow,
        // which is clamped to the last row, and a fallbackRow of -1 leaves the cursor alone.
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
    // Ignores self-made moves, the first selection (previous -1), moves within the same row, and a
    // previous row that no longer exists after rows were removed.
    if (m_busy || previous < 0 || current == previous || previous >= qGroupsData->rowCount())
        return;
    // Leaving an edited row writes it, as a data grid posts on a row change.
    if (qGroupsData->RowPending(previous))
        PostPeriods();
}

bool TfrmGroups::PostPeriods()
{
    CommitEditor();
    if (!qGroupsData->isDirty())
        return true;
    // Where the cursor goes after the list is read again: the row it is on.
    const QModelIndex current = DBGrid1->currentIndex();
    // 0 when no row is current; SelectPeriod then falls back to the row number.
    const int currentId = current.isValid() ? qGroupsData->RowId(current.row()) : 0;
    const bool currentIsNew = current.isValid() && qGroupsData->RowInserted(current.row());
    // If the operator declines the closed-month question, the edits stay pending and nothing is
    // written.
    if (!ConfirmClosedMonths()) {
        DBGrid1->setFocus();
        UpdateNavigator();
        return false;
    }
    int refused = -1;
    int inserted = 0;
    QString problem;
    {
        Busy busy(m_busy);
        // Post fills in the index of a refused row and the id given to an inserted row, and
        // returns problem text, which is empty on success.
        problem = qGroupsData->Post(&refused, &inserted);
    }
    if (!problem.isEmpty()) {
        m_context->Dialogs().Message(this, QStringLiteral("Ошибка"), problem, CUserDialogs::Icon::Error);
        // The refused row stays as typed and under the cursor, to be corrected;
        // again once a mouse click that moved away has been handled.
        if (refused >= 0) {
            SelectPeriod(0, refused);
            // The pending check skips the repeat when the row has since been reverted or removed.
            QTimer::singleShot(0, this, [this, refused] {
                if (refused < qGroupsData->rowCount() && qGroupsData->RowPending(refused))
                    SelectPeriod(0, refused);
            });
        }
        DBGrid1->setFocus();
        UpdateNavigator();
        return false;
    }
    ApplyPeriodColumns();
    // A newly inserted row is found by the id it was just given, and an existing row by its own
    // id; if neither is found, the old row number is used.
    SelectPeriod(currentIsNew ? inserted : currentId, current.row());
    UpdateNavigator();
    return true;
}

bool TfrmGroups::ConfirmClosedMonths()
{
    const QString dir = m_context->Settings().closedMonths;
    const int group = qGroupsData->GroupId();
    // Nothing is asked when no closed-months directory is configured or no group is loaded.
    if (dir.isEmpty() || group < 0)
        return true;
    struct Period {
        QVariant id, xr, gb, imp;
        QDateTime start, end;
        // Numbers are compared as 64-bit integers, so values of different variant types but equal
        // worth count as unchanged.
        bool operator==(const Period& o) const
        {
            return id == o.id && xr.toLongLong() == o.xr.toLongLong() && gb.toLongLong() == o.gb.toLongLong() &&
                   imp.toLongLong() == o.imp.toLongLong() && start == o.start && end == o.end;
        }
    };
    QList<Period> stored, after;
    try {
        CSqlRunner runner(m_context->DBTariff(), &m_context->Log());
        QSqlQuery q = runner.Open(CStatement(QStringLiteral("select id, tariff_xr, tariff_gb, imp_cnt, period_start, "
                                                            "period_end from group_tariff_data where id_tariff = ?"),
                                             {group}));
        while (q.next())
            stored.append({q.value(0), q.value(1), q.value(2), q.value(3), q.value(4).toDateTime(),
                           q.value(5).toDateTime()});
    } catch (const CDbError& e) {
        // If the stored periods cannot be read, the operator decides, shown the error text,
        // whether to write anyway.
        return m_context->Dialogs().Question(this, QStringLiteral("Внимание"), ClosedMonthQuestion::CheckFailed(e.Text()));
    }
    for (int row = 0; row < qGroupsData->rowCount(); ++row) {
        if (qGroupsData->RowDeleted(row))
            continue;
        const QSqlRecord r = qGroupsData->record(row);
        // Inserted rows get a null id, so they never equal a stored period.
        const int id = qGroupsData->RowInserted(row) ? 0 : qGroupsData->RowId(row);
        after.append({id > 0 ? QVariant(id) : QVariant(), r.value(QStringLiteral("tariff_xr")),
                      r.value(QStringLiteral("tariff_gb")), r.value(QStringLiteral("imp_cnt")),
                      r.value(QStringLiteral("period_start")).toDateTime(),
                      r.value(QStringLiteral("period_end")).toDateTime()});
    }
    // The days whose prices the edit changes: those of every period that
    // goes, comes or changes.
    QDate from, to;
    // Widens the range from the earliest start to the latest end it is given; a period missing
    // either date does not count.
    auto touch = [&from, &to](const Period& p) {
        if (!p.start.isValid() || !p.end.isValid())
            return;
        if (!from.isValid() || p.start.date() < from)
            from = p.start.date();
        if (!to.isValid() || p.end.date() > to)
            to = p.end.date();
    };
    // Only periods present on one side and not the other, or changed between the two, widen the
    // range.
    for (const Period& p : stored)
        if (!after.contains(p))
            touch(p);
    for (const Period& p : after)
        if (!stored.contains(p))
            touch(p);
    // If no period changed, there is nothing to check.
    if (!from.isValid())
        return true;
    const QList<QDate> months = CClosedMonthImpact::ClosedMonths(dir, from, to);
    Busy busy(m_busy);
    // The group's periods as they will be, only inside the trial's transaction.
    return ClosedMonthQuestion::Ask(
        m_context, this, QStringLiteral("Изменение периодов цен тарифа «%1»").arg(GroupField("name")), months,
        [this, group, &after](QSqlDatabase db) {
            CSqlRunner runner(db, &m_context->Log());
            runner.Execute(CStatement(QStringLiteral("delete from group_tariff_data where id_tariff = ?"), {group}));
            // Null numbers are written as 0 in the trial.
            const auto number = [](const QVariant& v) { return v.isNull() ? QVariant(0) : v; };
            for (const Period& p : after)
                runner.Execute(
                    CStatement(QStringLiteral("insert into group_tariff_data (id, id_tariff, tariff_xr, tariff_gb, "
                                              "imp_cnt, period_start, period_end) values (?, ?, ?, ?, ?, ?, ?)"),
                               {p.id, group, number(p.xr), number(p.gb), number(p.imp), p.start, p.end}));
        });
}

void TfrmGroups::InsertPeriod()
{
    // Pending edits are written first; if that fails, no row is added.
    if (!PostPeriods())
        return;
    // A negative GroupId means no group's periods are loaded.
    if (qGroupsData->GroupId() < 0) {
        m_context->Dialogs().Message(this, QStringLiteral("Ошибка"), QStringLiteral("Сначала выберите тариф."),
                                     CUserDialogs::Icon::Error);
        return;
    }
    {
        Busy busy(m_busy);
        // The new row is started from today's date, and the cursor goes to its tariff_gb cell.
        const int row = qGroupsData->AppendPeriod(QDate::currentDate());
        const QModelIndex first = qGroupsData->index(row, qGroupsData->fieldIndex(QStringLiteral("tariff_gb")));
        DBGrid1->setCurrentIndex(first);
        DBGrid1->scrollTo(first);
    }
    DBGrid1->setFocus();
    // The editor is opened after the guard ends, on the cell just made current.
    DBGrid1->edit(DBGrid1->currentIndex());
    UpdateNavigator();
}

void TfrmGroups::DeletePeriod()
{
    const QModelIndex current = DBGrid1->currentIndex();
    if (!current.isValid())
        return;
    // Reverting an inserted row removes it, and the cursor goes to the same row number, clamped.
    if (qGroupsData->RowInserted(current.row())) {
        // A row never written is simply dropped, as a data grid cancels an insert.
        DropEditor();
        Busy busy(m_busy);
        qGroupsData->revertRow(current.row());
        SelectPeriod(-1, current.row());
        UpdateNavigator();
        return;
    }
    if (!m_context->Dialogs().Question(this, QStringLiteral("Внимание"), QStringLiteral("Удалить запись?")))
        return;
    DropEditor();
    const int row = current.row();
    {
        Busy busy(m_busy);
        // Dropping the row's edits before removing it means only the delete is posted, and it is
        // posted at once.
        qGroupsData->revertRow(row); // its unsaved edits go with it
        qGroupsData->removeRow(row);
    }
    if (!PostPeriods()) {
        Busy busy(m_busy);
        // If the post fails, the deletion is undone and the stored row comes back.
        qGroupsData->revertRow(row); // the row stays as it is stored
    }
    UpdateNavigator();
}

void TfrmGroups::CancelPeriods()
{
    DropEditor();
    // The row is read before revertAll, which can remove inserted rows.
    const int row = DBGrid1->currentIndex().row();
    {
        Busy busy(m_busy);
        qGroupsData->revertAll();
    }
    // The rows' ✎ marks go with the edits (the model tells only of their values).
    if (qGroupsData->rowCount() > 0)
        emit qGroupsData->headerDataChanged(Qt::Vertical, 0, qGroupsData->rowCount() - 1);
    // The cursor goes back to the same row number, clamped to the rows left.
    SelectPeriod(-1, row);
    UpdateNavigator();
}

void TfrmGroups::RefreshPeriods()
{
    // Pending edits are written first, never thrown away by a refresh.
    if (!PostPeriods())
        return;
    const QModelIndex current = DBGrid1->currentIndex();
    // The current period id is read before the reload so the cursor can return to it.
    const int id = current.isValid() ? qGroupsData->RowId(current.row()) : 0;
    RefreshGroups();
    // RefreshGroups leaves the periods alone when the selected group is the one already shown, so
    // this reloads them here.
    if (qGroupsData->GroupId() == SelectedGroupId())
        ShowPeriodsOf(qGroupsData->GroupId());
    SelectPeriod(id, current.row());
}

void TfrmGroups::UpdateNavigator()
{
    const bool pending = qGroupsData->isDirty();
    DBNavigator1->Button("post")->setEnabled(pending);
    DBNavigator1->Button("cancel")->setEnabled(pending);
}

// Commits any open editor and then asks for confirmation only when edits remain unwritten.
bool TfrmGroups::CanClose()
{
    return !HasPendingPeriods() ||
           m_context->Dialogs().Question(this, QStringLiteral("Внимание"),
                                         QStringLiteral("Изменения периодов тарифа не сохранены.\nЗакрыть окно без "
                                                        "сохранения?"));
}

bool TfrmGroups::eventFilter(QObject* watched, QEvent* event)
{
    // The usual grid keys: Insert adds a row, Delete (also Ctrl+Delete)
    // deletes one, Esc cancels the edits of the row.
    if (watched == DBGrid1 && event->type() == QEvent::KeyPress &&
        !(DBGrid1->currentIndex().isValid() && DBGrid1->indexWidget(DBGrid1->currentIndex()))) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // The keypad flag is removed so that keypad Insert and Delete count the same as the main
        // keys.
        const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
        if (key->key() == Qt::Key_Insert && mods == Qt::NoModifier) {
            InsertPeriod();
            return true;
        }
        if (key->key() == Qt::Key_Delete && (mods == Qt::NoModifier || mods == Qt::ControlModifier)) {
            DeletePeriod();
            return true;
        }
        // Esc with nothing pending passes on to the base filter.
        if (key->key() == Qt::Key_Escape && mods == Qt::NoModifier && qGroupsData->isDirty()) {
            CancelPeriods();
            return true;
        }
    }
    return CChildForm::eventFilter(watched, event);
}

void TfrmGroups::OpenDialog(const QString& caption, const QString& confirm)
{
    // The dialog is created once and reused, so its two connections are made only once.
    if (!frmAddGroup) {
        frmAddGroup = new TfrmAddGroup(m_context, this);
        connect(frmAddGroup, &TfrmAddGroup::RowsChanged, this, &TfrmGroups::RefreshGroups);
        // The new group is the current row: the one of that name with the highest number.
        connect(frmAddGroup, &TfrmAddGroup::GroupAdded, this, [this](const QString& name) {
            // Picks the highest id among groups with that name. If none is found, the selection is
            // left alone.
            int added = -1;
            for (int row = 0; row < qGroups->rowCount(); ++row) {
                const QSqlRecord r = qGroups->record(row);
                if (r.value(QStringLiteral("name")).toString() == name)
                    added = std::max(added, r.value(QStringLiteral("id")).toInt());
            }
            if (added >= 0) {
                SelectGroup(added);
                // Called directly so the periods follow the new group; if the selection signal
                // already showed that group, this call returns early.
                GroupChanged();
            }
        });
    }
    frmAddGroup->setFont(font());
    frmAddGroup->Open(caption, confirm);
}

void TfrmGroups::bAddGroupClick()
{
    OpenDialog(QStringLiteral("Добавить тариф"), QStringLiteral("Добавить"));
    // Loaded with no group id, -1.
    frmAddGroup->Load(0, -1);
}

void TfrmGroups::bUpdateGroupClick()
{
    const int id = SelectedGroupId();
    if (id < 0) {
        m_context->Dialogs().Message(this, QStringLiteral("Ошибка"), QStringLiteral("Выберите тариф в списке."),
                                     CUserDialogs::Icon::Error);
        return;
    }
    // The dialog keeps the group it was loaded from: a change goes there even
    // if the selection moves while the dialog is open.
    OpenDialog(QStringLiteral("Изменить тариф № %1").arg(id), QStringLiteral("Изменить"));
    frmAddGroup->Load(1, id);
    // The form's fields are filled with the current group's values.
    frmAddGroup->SetTexts(GroupField("tariff_xr"), GroupField("tariff_gb"), GroupField("imp_cnt"), GroupField("name"));
}

void TfrmGroups::bDelGroupClick()
{
    const int id = SelectedGroupId();
    if (id < 0)
        return;
    CGroupStore store(m_context->DBTariff(), &m_context->Log());
    // The question shows how many zones the store counts for the group.
    if (!m_context->Dialogs().Question(nullptr, QStringLiteral("Внимание"),
                                       CGroupStore::DeleteQuestion(store.ZoneCount(id))))
        return;
    // The trial deletes the group inside ClosedMonthQuestion; a false result stops before anything
    // is written.
    if (!ClosedMonthQuestion::AskLetters(m_context, this,
                                         QStringLiteral("Удаление тарифа «%1»").arg(GroupField("name")),
                                         [this, id](QSqlDatabase db) {
                                             CSqlRunner(db, &m_context->Log())
                                                 .Execute({QStringLiteral("delete from group_tariff where id=?"), {id}});
                                         }))
        return;
    // A false result is taken to mean the row was already gone, which is reported to the operator;
    // the list is reloaded in either case.
    if (!store.Delete(id,
                      {GroupField("tariff_xr"), GroupField("tariff_gb"), GroupField("imp_cnt"), GroupField("name")}))
        m_context->Dialogs().Message(this, QStringLiteral("Ошибка"),
                                     QStringLiteral("Тариф № %1 уже удален (возможно, другим оператором).").arg(id),
                                     CUserDialogs::Icon::Error);
    RefreshGroups();
}
