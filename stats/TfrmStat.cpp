/*
 * Browses connection records under a filter made from the check boxes, cascading lookup boxes and
 * a period, then exports them. Country, zone and index lookups fill each other on close-up: a
 * chosen country lists its zones, and a chosen zone lists its indexes. bOkClick counts the matches
 * with a CCallPager, keeps the pager and filter, and lets CCallRecordModel call LoadPage for each
 * further page while scrolling. bExcelClick reads every record of the last filter again through a
 * new pager and writes them into the template; a row count over the sheet limit stops before
 * writing.
 */
#include "TfrmStat.h"

#include "C2Excel.h"
#include "CCallPager.h"
#include "CCallRecordModel.h"
#include "CLookupBox.h"
#include "CSpreadsheetOpener.h"
#include "CSqlRunner.h"
#include "RecordGrid.h"
#include "TfrmDirections.h"
#include "TfrmMain.h"

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSqlQuery>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// Object names let the widgets be found by name as on the other windows.
QCheckBox* MakeCheckBox(const QString& text, const char* name, QWidget* parent)
{
    auto* box = new QCheckBox(text, parent);
    box->setObjectName(QLatin1String(name));
    return box;
}

QDateEdit* MakeDatePicker(QWidget* parent, const char* name)
{
    auto* picker = new QDateEdit(parent);
    picker->setObjectName(QLatin1String(name));
    picker->setCalendarPopup(true);
    picker->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    return picker;
}

// Override cursor for the length of its scope; restored even when a statement throws.
struct BusyCursor {
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
};

} // namespace

// The grid gets the model only on the first successful run, so before that it shows nothing.
TfrmStat::TfrmStat(TfrmMain* main)
    : m_main(main)
{
    setObjectName(QStringLiteral("frmStat"));
    setWindowTitle(QStringLiteral("Статистика подключений ТИВАР"));

    dbgStat = RecordGrid::Make(this, "dbgStat");
    dbgStat->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Millions of rows: every row the same height, no measuring.
    dbgStat->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    dbgStat->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    m_model = new CCallRecordModel(this);
    // Passes the model's total on as the window's count change.
    connect(m_model, &CCallRecordModel::TotalChanged, this, &CChildForm::CountChanged);

    auto* panel = new QWidget(this);
    GroupBox1 = new QGroupBox(QStringLiteral("Параметры исходящего вызова"), panel);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox2 = new QGroupBox(QStringLiteral("Параметры вызываемой стороны"), panel);
    GroupBox2->setObjectName(QStringLiteral("GroupBox2"));
    GroupBox3 = new QGroupBox(QStringLiteral("Параметры соединения"), panel);
    GroupBox3->setObjectName(QStringLiteral("GroupBox3"));

    cbInCountry = MakeCheckBox(QStringLiteral("Учитывать страну"), "cbInCountry", GroupBox1);
    cbInZone = MakeCheckBox(QStringLiteral("Учитывать зоны"), "cbInZone", GroupBox1);
    cbInIndex = MakeCheckBox(QStringLiteral("Учитывать индекс"), "cbInIndex", GroupBox1);
    dblcbInCountry = new CLookupBox(GroupBox1, "dblcbInCountry");
    dblcbInZone = new CLookupBox(GroupBox1, "dblcbInZone");
    dblcbInIndex = new CLookupBox(GroupBox1, "dblcbInIndex");
    cbOutCountry = MakeCheckBox(QStringLiteral("Учитывать страну"), "cbOutCountry", GroupBox2);
    cbOutZone = MakeCheckBox(QStringLiteral("Учитывать зону"), "cbOutZone", GroupBox2);
    cbOutIndex = MakeCheckBox(QStringLiteral("Учитывать индекс"), "cbOutIndex", GroupBox2);
    dblcbOutCountry = new CLookupBox(GroupBox2, "dblcbOutCountry");
    dblcbOutZone = new CLookupBox(GroupBox2, "dblcbOutZone");
    dblcbOutIndex = new CLookupBox(GroupBox2, "dblcbOutIndex");
    cbCloseReason = MakeCheckBox(QStringLiteral("Учитывать причину разъединения"), "cbCloseReason", GroupBox3);
    dblcbCloseReason = new CLookupBox(GroupBox3, "dblcbCloseReason");
    cbIncomingCallTime = MakeCheckBox(QStringLiteral("Учитывать время исходящего вызова"), "cbIncomingCallTime", GroupBox3);
    dtpBegin = MakeDatePicker(GroupBox3, "dtpBegin");
    dtpEnd = MakeDatePicker(GroupBox3, "dtpEnd");

    // One row per field: check box left, lookup right, with the lookup column stretched.
    auto side = [](QGroupBox* box, const QList<QPair<QCheckBox*, CLookupBox*>>& rows) {
        auto* grid = new QGridLayout(box);
        int r = 0;
        for (const auto& [check, lookup] : rows) {
            grid->addWidget(check, r, 0);
            grid->addWidget(lookup, r, 1);
            ++r;
        }
        grid->setColumnStretch(1, 1);
    };
    side(GroupBox1, {{cbInCountry, dblcbInCountry}, {cbInZone, dblcbInZone}, {cbInIndex, dblcbInIndex}});
    side(GroupBox2, {{cbOutCountry, dblcbOutCountry}, {cbOutZone, dblcbOutZone}, {cbOutIndex, dblcbOutIndex}});
    auto* third = new QVBoxLayout(GroupBox3);
    third->addWidget(cbCloseReason);
    third->addWidget(dblcbCloseReason);
    third->addWidget(cbIncomingCallTime);
    auto* dates = new QHBoxLayout;
    dates->addWidget(dtpBegin);
    dates->addWidget(new QLabel(QStringLiteral("---"), GroupBox3));
    dates->addWidget(dtpEnd);
    dates->addStretch(1);
    third->addLayout(dates);

    bOk = new QPushButton(QStringLiteral("Получить"), panel);
    bOk->setObjectName(QStringLiteral("bOk"));
    bExcel = new QPushButton(QStringLiteral("MS Excel"), panel);
    bExcel->setObjectName(QStringLiteral("bExcel"));
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(bOk);
    buttons->addWidget(bExcel);
    buttons->addStretch(1);

    auto* panelLayout = new QHBoxLayout(panel);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->addWidget(GroupBox1, 1);
    panelLayout->addWidget(GroupBox2, 1);
    panelLayout->addWidget(GroupBox3, 1);
    panelLayout->addLayout(buttons);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(dbgStat, 1);
    layout->addWidget(panel);

    // Defaults the period to the previous whole month; it takes effect only if cbIncomingCallTime
    // is checked.
    const auto [from, to] = PreviousMonth(QDate::currentDate());
    dtpBegin->setDate(from);
    dtpEnd->setDate(to);

    connect(cbInCountry, &QCheckBox::clicked, this, &TfrmStat::cbInCountryMouseUp);
    connect(cbOutCountry, &QCheckBox::clicked, this, &TfrmStat::cbOutCountryMouseUp);
    connect(dblcbInCountry, &CLookupBox::CloseUp, this, &TfrmStat::dblcbInCountryCloseUp);
    connect(dblcbOutCountry, &CLookupBox::CloseUp, this, &TfrmStat::dblcbOutCountryCloseUp);
    connect(dblcbInZone, &CLookupBox::CloseUp, this, &TfrmStat::dblcbInZoneCloseUp);
    connect(dblcbOutZone, &CLookupBox::CloseUp, this, &TfrmStat::dblcbOutZoneCloseUp);
    connect(bOk, &QPushButton::clicked, this, &TfrmStat::bOkClick);
    connect(bExcel, &QPushButton::clicked, this, &TfrmStat::bExcelClick);

    FormCreate();
    // The close reasons are listed from the start.
    dblcbCloseReason->SetList(Lookup(CCallStatements::CloseReasons()));
}

TfrmStat::~TfrmStat() = default;

void TfrmStat::FormCreate()
{
    m_main->ApplyFontSize(this);
}

void TfrmStat::ShowError(const QString& text)
{
    m_main->Dialogs().Message(this, QStringLiteral("Ошибка"), text, CUserDialogs::Icon::Error);
}

// Expects the key in column 0 and the shown text in column 1; returns an empty list when the query
// has no rows.
QList<QPair<QVariant, QString>> TfrmStat::Lookup(const CStatement& statement) const
{
    // Traced when debugging, as every statement of the window.
    QSqlQuery query = CSqlRunner(m_main->DBTariff(), &m_main->Log(), true).Open(statement);
    QList<QPair<QVariant, QString>> entries;
    while (query.next())
        entries.append({query.value(0), query.value(1).toString()});
    return entries;
}

// Checking loads the countries anew each time; unchecking only closes the list.
void TfrmStat::cbInCountryMouseUp()
{
    if (cbInCountry->isChecked())
        dblcbInCountry->SetList(Lookup(CCallStatements::Countries()));
    else
        dblcbInCountry->CloseList();
}

void TfrmStat::cbOutCountryMouseUp()
{
    if (cbOutCountry->isChecked())
        dblcbOutCountry->SetList(Lookup(CCallStatements::Countries()));
    else
        dblcbOutCountry->CloseList();
}

// Only acts when the country box shows a choice. The zones are reloaded for that country, and the
// settings' zone is preselected only if the zone box holds no key.
void TfrmStat::CountryCloseUp(CLookupBox* country, CLookupBox* zone)
{
    if (!country->ShowsText())
        return;
    const CCallStatements statements(m_main->Db().CountryDatabaseName());
    zone->SetList(Lookup(statements.Zones(country->KeyValue())));
    // The exchange's own zone is proposed while no zone was chosen.
    if (zone->KeyValue().isNull())
        zone->SetKeyValue(m_main->Settings().zone);
}

void TfrmStat::dblcbInCountryCloseUp()
{
    CountryCloseUp(dblcbInCountry, dblcbInZone);
}

void TfrmStat::dblcbOutCountryCloseUp()
{
    CountryCloseUp(dblcbOutCountry, dblcbOutZone);
}

// Zone and country keys must already be chosen; an empty zone box leaves the index list unchanged.
void TfrmStat::dblcbInZoneCloseUp()
{
    if (!dblcbInZone->ShowsText())
        return;
    dblcbInIndex->SetList(Lookup(CCallStatements::CallingIndexes(dblcbInCountry->KeyValue(), dblcbInZone->KeyValue())));
}

// Called indexes depend on the country database name, so CCallStatements is built here, unlike for
// the calling indexes.
void TfrmStat::dblcbOutZoneCloseUp()
{
    if (!dblcbOutZone->ShowsText())
        return;
    const CCallStatements statements(m_main->Db().CountryDatabaseName());
    dblcbOutIndex->SetList(Lookup(statements.CalledIndexes(dblcbOutCountry->KeyValue(), dblcbOutZone->KeyValue())));
}

// Takes what each box shows together with its flag; the query decides what an unchecked side
// means.
CCallFilter TfrmStat::Filter() const
{
    CCallFilter f;
    f.in = {cbInCountry->isChecked(), dblcbInCountry->ShownKey(), cbInZone->isChecked(), dblcbInZone->ShownKey(),
            cbInIndex->isChecked(), dblcbInIndex->ShownKey()};
    f.out = {cbOutCountry->isChecked(), dblcbOutCountry->ShownKey(), cbOutZone->isChecked(), dblcbOutZone->ShownKey(),
             cbOutIndex->isChecked(), dblcbOutIndex->ShownKey()};
    f.useReason = cbCloseReason->isChecked();
    f.reason = dblcbCloseReason->ShownKey();
    f.usePeriod = cbIncomingCallTime->isChecked();
    f.from = dtpBegin->date();
    f.to = dtpEnd->date();
    return f;
}

// Count() runs before any member changes, so a failing count leaves the previous pager, filter and
// grid untouched.
void TfrmStat::bOkClick()
{
    const CCallFilter filter = Filter();
    auto pager = std::make_shared<CCallPager>(m_main->DBTariff(), m_main->Db().CountryDatabaseName(), filter,
                                              &m_main->Log());
    const BusyCursor busy;
    const CCallPager::Extent extent = pager->Count();
    m_pager = pager;
    m_lastFilter = filter;
    m_hasRun = true;
    m_model->Reset(CCallStatements::kTitles);
    // The model asks for further pages through this loader while scrolling.
    m_model->SetLoader([this] { LoadPage(); });
    if (dbgStat->model() != m_model) {
        dbgStat->setModel(m_model);
        // Width is the title's width plus 16 pixels, at least 70: a 90-pixel title gets 106.
        for (int i = 0; i < CCallStatements::kColumns; ++i)
            dbgStat->setColumnWidth(i, std::max(70, dbgStat->fontMetrics().horizontalAdvance(CCallStatements::kTitles.at(i)) + 16));
    }
    m_model->SetTotal(extent.count);
    LoadPage();
}

// Does nothing before the first run. Each call asks the same pager for the next kPageSize rows.
void TfrmStat::LoadPage()
{
    if (!m_pager)
        return;
    QList<QVariantList> rows;
    rows.reserve(kPageSize);
    try {
        m_pager->ReadPage(kPageSize, [&rows](const QVariantList& values) { rows << values; });
    } catch (...) {
        // The grid keeps what it has; the next scroll tries again.
        m_model->SetLoading(false);
        throw;
    }
    // The flag tells the model whether more pages remain.
    m_model->Append(rows, !m_pager->AtEnd());
}

// Empty until a run and while the total is unknown (negative).
QString TfrmStat::CountText() const
{
    if (!m_hasRun || m_model->Total() < 0)
        return {};
    return QStringLiteral("Кол-во: ") + QString::number(m_model->Total());
}

// Export always reruns the last filter, not the rows already loaded into the grid.
void TfrmStat::bExcelClick()
{
    CSpreadsheetOpener opener(m_main->Settings().spreadsheet, m_main->Settings().exportDir);
    TfrmMain* main = m_main;
    opener.SetReport(main, [main](const QString& text) {
        main->Dialogs().Message(main, QStringLiteral("Ошибка"), text, CUserDialogs::Icon::Error);
    });
    C2Excel excel(&opener);
    excel.SetLog(&m_main->Log());
    if (!excel.Connect()) {
        ShowError(C2Excel::kNoSpreadsheet);
        return;
    }
    if (!excel.OpenTemplate(QDir(QCoreApplication::applicationDirPath()).filePath(QLatin1String(kTemplate)))) {
        ShowError(C2Excel::kNoTemplate);
        return;
    }
    const BusyCursor busy;
    // Every matching record, read again page by page while the sheet is written.
    qint64 n = 0;
    std::shared_ptr<CCallPager> pager;
    // Without any run, n stays 0 and no pager is made, so Fill gets no source.
    if (m_hasRun) {
        pager = std::make_shared<CCallPager>(m_main->DBTariff(), m_main->Db().CountryDatabaseName(), m_lastFilter,
                                             &m_main->Log());
        n = pager->Count().count;
    }
    // The count plus 3 must fit in 1048576: n = 1048574 gives 1048577 and is refused before
    // anything is written.
    if (n + 3 > 1048576) {
        ShowError(C2Excel::TooManyRowsMessage(n + 3));
        return;
    }
    // Rows are fetched kExportPageSize at a time while the sheet is written.
    CCallExport::Fill(excel, pager ? std::make_shared<CCallRowSource>(pager, kExportPageSize) : nullptr, int(n));
    try {
        excel.Release();
    } catch (const CExportError& e) {
        ShowError(QString::fromUtf8(e.what()));
        return;
    }
    if (m_model->rowCount() > 0)
        dbgStat->setCurrentIndex(m_model->index(m_model->rowCount() - 1, 0));
}
