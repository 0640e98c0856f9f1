/*
 * A child window that lists the tariff database's countries, synchronised with the country
 * database on construction and reloaded after each change. Adding and changing both open one
 * shared non-modal TfrmAddCountry, created on first use and connected so that its RowsChanged
 * reloads this list; the dialog writes the rows itself. Only deletion happens here, after a
 * question that shows how many indexes use the country. RefreshCountries keeps the selection on
 * the same row id across reloads.
 */
#include "reference/ui/TfrmCountry.h"

#include "reference/CCountrySync.h"
#include "shell/ui/UiMessages.h"
#include "shell/ui/CNavigator.h"
#include "shell/db/CSqlRunner.h"
#include "shell/ui/RecordGrid.h"
#include "reference/CGroupStore.h"
#include "reference/ui/TfrmAddCountry.h"
#include "shell/ui/CWindowContext.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QTableView>
#include <QVBoxLayout>

TfrmCountry* frmCountry = nullptr;

TfrmCountry::TfrmCountry(CWindowContext* context)
    : CChildForm(context, nullptr)
    , m_context(context)
{
    setObjectName(QStringLiteral("frmCountry"));
    setWindowTitle(QStringLiteral("Страны"));
    dbgCountry = RecordGrid::Make(this, "dbgCountry");
    dbgCountry->setAccessibleName(QStringLiteral("Страны"));
    qCountry = new QSqlQueryModel(this);
    qCountry->setObjectName(QStringLiteral("qCountry"));
    // The grid reads from this model, which RefreshCountries refills.
    dbgCountry->setModel(qCountry);

    auto* strip = new QWidget(this);
    strip->setObjectName(QStringLiteral("Panel1"));
    auto* dbnCountry = new CNavigator(dbgCountry, CNavigator::Kind::Browse, strip);
    dbnCountry->setObjectName(QStringLiteral("dbnCountry"));
    bAddCountry = new QPushButton(QStringLiteral("Добавить"), strip);
    bAddCountry->setObjectName(QStringLiteral("bAddCountry"));
    bAddCountry->setEnabled(false);
    bUpdateCountry = new QPushButton(QStringLiteral("Изменить"), strip);
    bUpdateCountry->setObjectName(QStringLiteral("bUpdateCountry"));
    bDelCountry = new QPushButton(QStringLiteral("Удалить"), strip);
    bDelCountry->setObjectName(QStringLiteral("bDelCountry"));
    bDelCountry->setEnabled(false);
    auto* stripLayout = new QHBoxLayout(strip);
    stripLayout->setContentsMargins(2, 2, 2, 2);
    stripLayout->addWidget(dbnCountry);
    stripLayout->addWidget(bAddCountry);
    stripLayout->addWidget(bUpdateCountry);
    stripLayout->addWidget(bDelCountry);
    stripLayout->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(dbgCountry, 1);
    layout->addWidget(strip);

    // Each button's handler is wrapped by Action together with its own failure message.
    connect(bUpdateCountry, &QPushButton::clicked, this,
            Action(UiMessages::EditCountryFailed(), [this] { bUpdateCountryClick(); }));
    connect(bAddCountry, &QPushButton::clicked, this,
            Action(UiMessages::AddCountryFailed(), [this] { bAddCountryClick(); }));
    connect(bDelCountry, &QPushButton::clicked, this,
            Action(UiMessages::DeleteCountryFailed(), [this] { bDelCountryClick(); }));

    // The tariff list follows the switch's list at every opening.
    CCountrySync(m_context->DBTariff(), m_context->DBCountry(), &m_context->Log()).Run();
    RefreshCountries();
    m_context->ApplyFontSize(this);
}

TfrmCountry::~TfrmCountry()
{
    if (frmCountry == this)
        frmCountry = nullptr;
}

void TfrmCountry::RefreshCountries()
{
    // The id and the row number are both taken before the reload, which replaces the rows they are
    // read from.
    const int keepId = SelectedId();
    // With no current row this is -1, raised to 0, so the fallback below picks the first row.
    const int keep = std::max(0, dbgCountry->currentIndex().row());
    RecordGrid::Load(qCountry, CSqlRunner(m_context->DBTariff(), &m_context->Log())
                                   .Open(QStringLiteral("select * from country order by country")));
    RecordGrid::ShowColumns(dbgCountry, qCountry, qCountry->record(),
                            {{"country", QStringLiteral("Страна"), -1},
                             {"groups", QStringLiteral("Принадлежность к группе"), 190},
                             {"name", QStringLiteral("Наименование"), 134}});
    RecordGrid::AlignValues(dbgCountry, qCountry->record(), {"name"}, Qt::AlignRight);
    // The same row again, by its id: a changed code moves it in the list.
    for (int row = 0; row < qCountry->rowCount(); ++row) {
        if (qCountry->record(row).value(QStringLiteral("id")).toInt() == keepId) {
            dbgCountry->setCurrentIndex(qCountry->index(row, 0));
            return;
        }
    }
    // When the id is gone, the old row number is clamped to the new last row: if row 5 was
    // selected and deleted, leaving 5 rows, row 4 is selected.
    if (qCountry->rowCount() > 0)
        dbgCountry->setCurrentIndex(qCountry->index(std::min(keep, qCountry->rowCount() - 1), 0));
}

int TfrmCountry::SelectedId() const
{
    const QModelIndex current = dbgCountry->currentIndex();
    // The id is read from the model's record rather than from a visible column.
    return current.isValid() ? qCountry->record(current.row()).value(QStringLiteral("id")).toInt() : -1;
}

QString TfrmCountry::Field(const char* name) const
{
    const QModelIndex current = dbgCountry->currentIndex();
    // Gives an empty string when there is no current row, and also for a field the query does not
    // return.
    return current.isValid() ? qCountry->record(current.row()).value(QLatin1String(name)).toString() : QString();
}

void TfrmCountry::OpenDialog()
{
    // Created once and reused while it exists; the connection is made only at creation, so
    // RowsChanged is never connected twice. Its parent is this window, so Qt deletes it along with
    // the window.
    if (!frmAddCountry) {
        frmAddCountry = new TfrmAddCountry(m_context, this);
        connect(frmAddCountry, &TfrmAddCountry::RowsChanged, this, &TfrmCountry::RefreshCountries);
    }
    // The window's current font is copied to the dialog at each opening.
    frmAddCountry->setFont(font());
    frmAddCountry->Open();
}

void TfrmCountry::bUpdateCountryClick()
{
    const int id = SelectedId();
    if (id < 0)
        return;
    // The dialog is opened before it is loaded, so the fields are filled in a dialog that already
    // exists and is visible.
    OpenDialog();
    frmAddCountry->Load(1, id);
    frmAddCountry->SetCaption(QStringLiteral("Изменить страну"), QStringLiteral("Изменить"));
    // The country's own group, also none (0): nothing is chosen for the operator.
    frmAddCountry->RefreshGroups(QString::number(Field("groups").toInt()));
    frmAddCountry->SetTexts(Field("country"), Field("name"));
}

void TfrmCountry::bAddCountryClick()
{
    OpenDialog();
    // Row id -1 with mode 0; texts left from the previous use are not cleared here.
    frmAddCountry->Load(0, -1);
    frmAddCountry->RefreshGroups({});
    frmAddCountry->SetCaption(QStringLiteral("Добавить страну"), QStringLiteral("Добавить"));
}

void TfrmCountry::bDelCountryClick()
{
    const int id = SelectedId();
    if (id < 0)
        return;
    CCountryStore store(m_context->DBTariff(), &m_context->Log());
    // The count is taken before the question is asked, from the selected row's country code.
    const QString question = QStringLiteral("Вы действительно хотите удалить \n страну на которую ссылается ") +
                             QString::number(store.ZoneCount(Field("country"))) + QStringLiteral(" индексов?");
    if (!m_context->Dialogs().Question(nullptr, QStringLiteral("Внимание"), question))
        return;
    // A false result means the row was already gone; the list is reloaded in either case.
    if (!store.Delete(id, Field("country"), Field("name")))
        m_context->Dialogs().Message(this, QStringLiteral("Ошибка"), QStringLiteral("Страна уже удалена."),
                                     CUserDialogs::Icon::Error);
    RefreshCountries();
}
