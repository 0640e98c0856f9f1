/*
 * Lists the bindings of country, zone code and index to a tariff group from the tariff database,
 * and adds, changes or deletes them. Each button's handler runs through Action with its own
 * failure message. Add and change hand a TfrmAddZone dialog two callbacks. Confirm builds the
 * statement and asks about the closed months it would change. Write stores the binding through
 * CZoneStore. Delete runs the same two steps without a dialog. After an accepted dialog or a
 * delete the list is reloaded, keeping the cursor row where it can, while qTariff is loaded once
 * and handed to the dialog.
 */
#include "reference/ui/TfrmZones.h"

#include "shell/db/CSqlRunner.h"
#include "billing/CClosedMonthImpact.h"
#include "billing/CMonthClose.h"
#include "reference/ui/ClosedMonthQuestion.h"
#include "shell/db/CDbError.h"
#include "reference/CZoneStore.h"
#include "shell/ui/UiMessages.h"
#include "shell/ui/RecordGrid.h"
#include "reference/ui/TfrmAddZone.h"
#include "shell/ui/CWindowContext.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QScopeGuard>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QTableView>
#include <QVBoxLayout>

#include <memory>

TfrmZones* frmZones = nullptr;

namespace {

// Shown when the stored row no longer matches the one the grid showed, so the store changed or
// deleted nothing.
const QString kZoneGone =
    QStringLiteral("Этой зоны уже нет: ее изменил или удалил другой оператор. Ничего не записано.");

// A fresh CSqlRunner over the given connection opens the statement, and RecordGrid::Load fills the
// model with its result.
void Reopen(QSqlQueryModel* model, QSqlDatabase db, CLogFile* log, const QString& statement)
{
    RecordGrid::Load(model, CSqlRunner(std::move(db), log).Open(statement));
}

} // namespace

TfrmZones::TfrmZones(CWindowContext* context)
    : CChildForm(context, nullptr)
    , ExecDialog([](TfrmAddZone* d) { return d->exec(); })
    , m_context(context)
{
    setObjectName(QStringLiteral("frmZones"));
    setWindowTitle(QStringLiteral("Зоны"));
    dbgZone = RecordGrid::Make(this, "dbgZone");
    dbgZone->setAccessibleName(QStringLiteral("Зоны"));
    qZone = new QSqlQueryModel(this);
    qZone->setObjectName(QStringLiteral("qZone"));
    qTariff = new QSqlQueryModel(this);
    qTariff->setObjectName(QStringLiteral("qTariff"));
    dbgZone->setModel(qZone);

    auto* strip = new QWidget(this);
    strip->setObjectName(QStringLiteral("Panel1"));
    bAddZone = new QPushButton(QStringLiteral("Добавить зону"), strip);
    bAddZone->setObjectName(QStringLiteral("bAddZone"));
    bDelZone = new QPushButton(QStringLiteral("Удалить зону"), strip);
    bDelZone->setObjectName(QStringLiteral("bDelZone"));
    bUpdateZone = new QPushButton(QStringLiteral("Изменить"), strip);
    bUpdateZone->setObjectName(QStringLiteral("bUpdateZone"));
    auto* stripLayout = new QHBoxLayout(strip);
    stripLayout->addWidget(bAddZone);
    stripLayout->addWidget(bDelZone);
    stripLayout->addWidget(bUpdateZone);
    stripLayout->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(dbgZone, 1);
    layout->addWidget(strip);
    resize(451, 524);

    // Each handler is wrapped by Action together with the message for its own failure.
    connect(bAddZone, &QPushButton::clicked, this, Action(UiMessages::AddZoneFailed(), [this] { bAddZoneClick(); }));
    connect(bUpdateZone, &QPushButton::clicked, this,
            Action(UiMessages::EditZoneFailed(), [this] { bUpdateZoneClick(); }));
    connect(bDelZone, &QPushButton::clicked, this, Action(UiMessages::DeleteZoneFailed(), [this] { bDelZoneClick(); }));
    m_context->ApplyFontSize(this);
    // Both models are loaded here, so the grid is filled before the window is first shown.
    FormShow();
}

TfrmZones::~TfrmZones()
{
    if (frmZones == this)
        frmZones = nullptr;
}

void TfrmZones::FormShow()
{
    RefreshZones();
    Reopen(
        qTariff, m_context->DBTariff(), &m_context->Log(),
        QStringLiteral("select\n  id,\n  date,\n  tariff_xr,\n  tariff_gb,\n  name\nfrom group_tariff\norder by id"));
}

void TfrmZones::RefreshZones()
{
    // row() is -1 with no current index, so keep becomes 0; with the cursor on row 5 and only 5
    // rows left after a reload, min(5, 4) selects row 4.
    const int keep = std::max(0, dbgZone->currentIndex().row());
    Reopen(qZone, m_context->DBTariff(), &m_context->Log(), QLatin1String(CZoneStore::kListStatement));
    RecordGrid::ShowColumns(dbgZone, qZone, qZone->record(),
                            {{"country", QStringLiteral("Страна"), 66},
                             {"zone", QStringLiteral("МИ"), 108},
                             {"ind", QStringLiteral("НИ"), 97},
                             {"name", QStringLiteral("Тариф"), 129}});
    // An empty list leaves no current row to set.
    if (qZone->rowCount() > 0)
        dbgZone->setCurrentIndex(qZone->index(std::min(keep, qZone->rowCount() - 1), 0));
}

TfrmAddZone* TfrmZones::PrepareDialog(int addMode)
{
    // An existing frmAddZone is reused; otherwise a new one gets qTariff and this window's font.
    if (!frmAddZone) {
        frmAddZone = new TfrmAddZone(m_context, qTariff, this);
        frmAddZone->setFont(font());
    }
    // AddMode is 1 for adding and 0 for changing, as the callers pass it.
    frmAddZone->AddMode = addMode;
    return frmAddZone;
}

bool TfrmZones::ConfirmClosedMonths(const QString& what, const QList<QPair<QVariant, QString>>& destinations,
                                    const std::function<void(QSqlDatabase)>& edit)
{
    const QString dir = m_context->Settings().closedMonths;
    // With no closedMonths folder there is nothing to ask about, so the edit is written.
    if (dir.isEmpty())
        return true;
    // A binding has no dates: any closed month that called its destination.
    QList<QDate> months = CClosedMonthImpact::ClosedMonths(dir, QDate(CMonthClose::kFirstYear, 1, 1),
                                                           QDate(9999, 12, 31));
    // No closed month in the folder means no sums can change.
    if (months.isEmpty())
        return true;
    QList<CClosedMonthImpact::Destination> calls;
    for (const auto& [country, zone] : destinations)
        calls.append({country, zone});
    try {
        // The wait cursor covers the check against the call records, and the scope guard restores
        // it even when MonthsCalling throws.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        const auto restore = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
        // The list is narrowed to the months that hold calls to the given destinations, found
        // through the call-record database name.
        months = CClosedMonthImpact::MonthsCalling(m_context->DBTariff(), m_context->Db().CountryDatabaseName(),
                                                   &m_context->Log(), months, calls);
    } catch (const CDbError& e) {
        // When the check itself fails, the user decides whether to write anyway, and that answer
        // is returned.
        return m_context->Dialogs().Question(this, QStringLiteral("Внимание"), ClosedMonthQuestion::CheckFailed(e.Text()));
    }
    // The narrowed months and the edit to try go to the question, whose answer decides the write.
    return ClosedMonthQuestion::Ask(m_context, this, what, months, edit);
}

namespace {

QString ZoneText(const QVariant& country, const QVariant& zone, const QVariant& ind)
{
    // An empty index means the whole zone, so for instance country 1, zone 2 and no index read
    // "страна 1, МИ 2, НИ пусто (вся зона)".
    const QString index = ind.toString();
    return QStringLiteral("страна %1, МИ %2, НИ %3")
        .arg(country.toString(), zone.toString(), index.isEmpty() ? QStringLiteral("пусто (вся зона)") : index);
}

} // namespace

void TfrmZones::bAddZoneClick()
{
    // The dialog lives for this command only, also when a statement fails.
    std::unique_ptr<TfrmAddZone> dialog(PrepareDialog(1));
    // The insert is built from the dialog's current fields, and only the new destination can gain
    // calls.
    dialog->Confirm = [this](TfrmAddZone* d) {
        const CStatement insert = CZoneStore::InsertStatement(d->Country(), d->Zone(), d->Ind(), d->TariffId());
        return ConfirmClosedMonths(
            QStringLiteral("Добавление зоны (%1)").arg(ZoneText(d->Country(), d->Zone(), d->Ind())),
            {{d->Country(), d->Zone()}},
            [this, insert](QSqlDatabase db) { CSqlRunner(db, &m_context->Log()).Execute(insert); });
    };
    // The dialog receives CZoneStore::Add's result as it is.
    dialog->Write = [this](TfrmAddZone* d) {
        return CZoneStore(m_context->DBTariff()).Add(d->Country(), d->Zone(), d->Ind(), d->TariffId());
    };
    // A rejected dialog leaves the list as it was.
    if (ExecDialog(dialog.get()) != QDialog::Accepted)
        return;
    RefreshZones();
}

void TfrmZones::bUpdateZoneClick()
{
    const QModelIndex current = dbgZone->currentIndex();
    if (!current.isValid())
        return;
    const QSqlRecord r = qZone->record(current.row());
    // The first four columns of the current record give country, zone, index and tariff id, the
    // row the update and Change compare against.
    const CZoneStore::Row old{r.value(0), r.value(1), r.value(2), r.value(3)};
    std::unique_ptr<TfrmAddZone> dialog(PrepareDialog(0));
    dialog->SetTexts(old.country.toString(), old.zone.toString(), old.ind.toString());
    dialog->SetTariffId(old.idTariff);
    dialog->Confirm = [this, old](TfrmAddZone* d) {
        const CStatement update = CZoneStore::UpdateStatement(old, d->Country(), d->Zone(), d->Ind(), d->TariffId());
        // Both the old and the new destination are checked, since months calling either one can
        // change.
        return ConfirmClosedMonths(
            QStringLiteral("Изменение зоны (%1)").arg(ZoneText(old.country, old.zone, old.ind)),
            {{old.country, old.zone.toString()}, {d->Country(), d->Zone()}},
            [this, update](QSqlDatabase db) { CSqlRunner(db, &m_context->Log()).Execute(update); });
    };
    // An empty string means written; otherwise the store's refusal text, or kZoneGone when Change
    // refuses without giving one.
    dialog->Write = [this, old](TfrmAddZone* d) {
        QString refused;
        if (CZoneStore(m_context->DBTariff()).Change(old, d->Country(), d->Zone(), d->Ind(), d->TariffId(), &refused))
            return QString();
        return refused.isEmpty() ? kZoneGone : refused;
    };
    if (ExecDialog(dialog.get()) != QDialog::Accepted)
        return;
    RefreshZones();
}

void TfrmZones::bDelZoneClick()
{
    const QModelIndex current = dbgZone->currentIndex();
    if (!current.isValid())
        return;
    const QSqlRecord r = qZone->record(current.row());
    const CZoneStore::Row row{r.value(0), r.value(1), r.value(2), r.value(3)};
    const CStatement remove = CZoneStore::DeleteStatement(row);
    // Declining the question leaves the binding untouched.
    if (!ConfirmClosedMonths(QStringLiteral("Удаление зоны (%1)").arg(ZoneText(row.country, row.zone, row.ind)),
                             {{row.country, row.zone.toString()}},
                             [this, remove](QSqlDatabase db) { CSqlRunner(db, &m_context->Log()).Execute(remove); }))
        return;
    // A false result means the row was already changed or gone; the reload below runs either way,
    // so the grid shows what is stored now.
    if (!CZoneStore(m_context->DBTariff()).Delete(row))
        m_context->Dialogs().Message(this, QStringLiteral("Ошибка"), kZoneGone, CUserDialogs::Icon::Error);
    RefreshZones();
}
