#include "TfrmGroups.h"

#include "CDbError.h"
#include "CGroupStore.h"
#include "CNavigator.h"
#include "RecordGrid.h"
#include "TfrmAddGroup.h"
#include "TfrmMain.h"
#include "WindowRegistry.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QSqlTableModel>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// The period rows; the impulse column takes no typing.
class PeriodModel : public QSqlTableModel {
public:
    using QSqlTableModel::QSqlTableModel;
    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        Qt::ItemFlags f = QSqlTableModel::flags(index);
        if (record().fieldName(index.column()) == QLatin1String("imp_cnt"))
            f &= ~Qt::ItemIsEditable;
        return f;
    }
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
    qGroupsData = new PeriodModel(this, m_main->DBTariff());
    qGroupsData->setTable(QStringLiteral("group_tariff_data"));
    qGroupsData->setEditStrategy(QSqlTableModel::OnManualSubmit);
    qGroupsData->setSort(0, Qt::AscendingOrder);
    DBGrid1->setModel(qGroupsData);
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

    connect(bAddGroup, &QPushButton::clicked, this, &TfrmGroups::bAddGroupClick);
    connect(bUpdateGroup, &QPushButton::clicked, this, &TfrmGroups::bUpdateGroupClick);
    connect(bDelGroup, &QPushButton::clicked, this, &TfrmGroups::bDelGroupClick);
    connect(DBNavigator1, &CNavigator::insertClicked, this, &TfrmGroups::InsertPeriod);
    connect(DBNavigator1, &CNavigator::deleteClicked, this, &TfrmGroups::DeletePeriod);
    connect(DBNavigator1, &CNavigator::editClicked, this, [this] { DBGrid1->edit(DBGrid1->currentIndex()); });
    connect(DBNavigator1, &CNavigator::postClicked, this, &TfrmGroups::PostPeriods);
    connect(DBNavigator1, &CNavigator::cancelClicked, qGroupsData, &QSqlTableModel::revertAll);
    connect(DBNavigator1, &CNavigator::refreshClicked, qGroupsData, &QSqlTableModel::select);

    connect(dsbGroups->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this] { ShowPeriodsOf(SelectedGroupId()); });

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
    const int keep = std::max(0, dsbGroups->currentIndex().row());
    QSqlQuery q(m_main->DBTariff());
    if (!q.exec(QStringLiteral("select * from group_tariff order by id")))
        throw CDbError(q.lastError().databaseText().isEmpty() ? q.lastError().text() : q.lastError().databaseText());
    qGroups->setQuery(std::move(q));
    RecordGrid::ShowColumns(dsbGroups, qGroups, qGroups->record(),
                {{"id", QStringLiteral("№"), 33}, {"tariff_gb", QStringLiteral("Г/Б"), 77}, {"tariff_xr", QStringLiteral("Х/Р"), 81},
                 {"imp_cnt", QStringLiteral("Кол-во имп."), 100}, {"name", QStringLiteral("Наименование тарифа"), 190}});
    RecordGrid::AlignValues(dsbGroups, qGroups->record(), {"id", "tariff_gb", "tariff_xr", "imp_cnt", "name"}, Qt::AlignHCenter);
    if (qGroups->rowCount() > 0)
        dsbGroups->setCurrentIndex(qGroups->index(std::min(keep, qGroups->rowCount() - 1), 0));
    ShowPeriodsOf(SelectedGroupId());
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
    return current.isValid() ? qGroups->record(current.row()).value(QLatin1String(field)).toString() : QString();
}

void TfrmGroups::ShowPeriodsOf(int groupId)
{
    if (groupId == m_periodGroup && qGroupsData->filter().size() > 0)
        return;
    // Edits typed for the group shown so far are written to that group
    // before the list moves on; edits that cannot be written are dropped.
    if (qGroupsData->isDirty() && !PostPeriods())
        qGroupsData->revertAll();
    m_periodGroup = groupId;
    qGroupsData->setFilter(QStringLiteral("id_tariff=%1").arg(groupId)); // a number read from the server
    qGroupsData->select();
    RecordGrid::ShowColumns(DBGrid1, qGroupsData, qGroupsData->record(),
                {{"tariff_gb", QStringLiteral("Г/Б"), 77}, {"tariff_xr", QStringLiteral("Х/Р"), 81},
                 {"imp_cnt", QStringLiteral("Кол-во имп."), 100}, {"period_start", QStringLiteral("C"), -1},
                 {"period_end", QStringLiteral("ПО"), -1}});
    RecordGrid::AlignValues(DBGrid1, qGroupsData->record(), {"tariff_gb", "tariff_xr", "imp_cnt"}, Qt::AlignHCenter);
}

void TfrmGroups::InsertPeriod()
{
    const int row = qGroupsData->rowCount();
    qGroupsData->insertRow(row);
    DBGrid1->setCurrentIndex(qGroupsData->index(row, qGroupsData->fieldIndex(QStringLiteral("tariff_gb"))));
}

void TfrmGroups::DeletePeriod()
{
    const QModelIndex current = DBGrid1->currentIndex();
    if (!current.isValid())
        return;
    if (!m_main->Dialogs().Question(this, QStringLiteral("Внимание"), QStringLiteral("Удалить запись?")))
        return;
    qGroupsData->removeRow(current.row());
    PostPeriods();
}

bool TfrmGroups::PostPeriods()
{
    if (!qGroupsData->isDirty())
        return true;
    if (m_periodGroup < 0) {
        m_main->Dialogs().Message(this, QStringLiteral("Ошибка"), QStringLiteral("Сначала выберите тариф."),
                                  CUserDialogs::Icon::Error);
        return false;
    }
    const int idColumn = qGroupsData->fieldIndex(QStringLiteral("id"));
    const int startColumn = qGroupsData->fieldIndex(QStringLiteral("period_start"));
    const int endColumn = qGroupsData->fieldIndex(QStringLiteral("period_end"));
    const int groupColumn = qGroupsData->fieldIndex(QStringLiteral("id_tariff"));
    const int impulseColumn = qGroupsData->fieldIndex(QStringLiteral("imp_cnt"));

    // Every period the group will have once the grid is written.
    QList<QPair<int, CPeriodRules::Period>> periods; // grid row, period
    QList<int> changed;
    for (int row = 0; row < qGroupsData->rowCount(); ++row) {
        if (qGroupsData->headerData(row, Qt::Vertical).toString() == QLatin1String("!"))
            continue; // marked for deletion
        const QSqlRecord r = qGroupsData->record(row);
        periods.append({row, {r.value(idColumn).toInt(), r.value(startColumn).toDateTime(), r.value(endColumn).toDateTime()}});
        bool dirty = false;
        for (int c = 0; c < qGroupsData->columnCount() && !dirty; ++c)
            dirty = qGroupsData->isDirty(qGroupsData->index(row, c));
        if (dirty)
            changed << row;
    }
    for (const auto& [row, period] : periods) {
        if (!changed.contains(row))
            continue;
        QList<CPeriodRules::Period> others;
        for (const auto& [otherRow, other] : periods)
            if (otherRow != row)
                others << other;
        if (const QString problem = CPeriodRules::Check(period, others); !problem.isEmpty()) {
            m_main->Dialogs().Message(this, QStringLiteral("Ошибка"), problem, CUserDialogs::Icon::Error);
            return false;
        }
        // Before the post: the period belongs to the group shown.
        qGroupsData->setData(qGroupsData->index(row, groupColumn), m_periodGroup);
        if (qGroupsData->data(qGroupsData->index(row, impulseColumn)).isNull())
            qGroupsData->setData(qGroupsData->index(row, impulseColumn), 0);
    }
    QSqlDatabase db = qGroupsData->database();
    db.transaction();
    if (!qGroupsData->submitAll()) {
        const QString error = qGroupsData->lastError().databaseText().isEmpty() ? qGroupsData->lastError().text()
                                                                                : qGroupsData->lastError().databaseText();
        db.rollback();
        m_main->Dialogs().Message(this, QStringLiteral("Ошибка"), error, CUserDialogs::Icon::Error);
        return false;
    }
    db.commit();
    return true;
}

void TfrmGroups::OpenDialog(const QString& caption, const QString& confirm)
{
    if (!frmAddGroup)
        frmAddGroup = new TfrmAddGroup(m_main, this);
    frmAddGroup->setFont(font());
    frmAddGroup->show();
    frmAddGroup->setWindowTitle(caption);
    frmAddGroup->bAddG->setText(confirm);
}

void TfrmGroups::bAddGroupClick()
{
    OpenDialog(QStringLiteral("Добавить тариф"), QStringLiteral("Добавить"));
    m_main->EditMode = 0;
}

void TfrmGroups::bUpdateGroupClick()
{
    OpenDialog(QStringLiteral("Изменить тариф"), QStringLiteral("Изменить"));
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
    if (!m_main->Dialogs().Question(nullptr, QStringLiteral("Внимание"), CGroupStore::DeleteQuestion(store.ZoneCount(id))))
        return;
    store.Delete(id, {GroupField("tariff_xr"), GroupField("tariff_gb"), GroupField("imp_cnt"), GroupField("name")});
    RefreshGroups();
}
