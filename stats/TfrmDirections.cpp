/*
 * Window for one kind of direction statistics: two date pickers, a run button, an export button
 * and a grid. btnExecClick runs CDirectionStatistics on the main window's tariff connection and
 * copies its rows into m_rows and the grid model, while m_periodText keeps the period of that run.
 * btnExcelClick writes exactly those stored rows and that period into the kind's workbook
 * template, so a change of dates without a new run does not reach the export. FormClose drops the
 * work tables. TfrmViaStation and TfrmViaDown differ only in the kind passed.
 */
#include "TfrmDirections.h"

#include "C2Excel.h"
#include "CSpreadsheetOpener.h"
#include "RecordGrid.h"
#include "TfrmMain.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDateEdit>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// A popup calendar shown as day, month, year; the object name is set for lookup by name.
QDateEdit* MakeDatePicker(QWidget* parent, const char* name)
{
    auto* picker = new QDateEdit(parent);
    picker->setObjectName(QLatin1String(name));
    picker->setCalendarPopup(true);
    picker->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    return picker;
}

// The wait cursor for the length of a statement run on this thread.
struct BusyCursor {
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
};

} // namespace

// From the first of the previous month to the day before the current month's first; addMonths
// crosses the year boundary in January.
std::pair<QDate, QDate> PreviousMonth(const QDate& today)
{
    const QDate first(today.year(), today.month(), 1);
    return {first.addMonths(-1), first.addDays(-1)};
}

// Every title and label comes from the kind, so both subclasses share this layout.
TfrmDirections::TfrmDirections(TfrmMain* main, const CDirectionKind& kind)
    : m_main(main)
    , m_kind(kind)
{
    setObjectName(QLatin1String(kind.objectName));
    setWindowTitle(kind.caption);

    auto* bar = new QWidget(this);
    Label1 = new QLabel(kind.periodLabel, bar);
    Label1->setObjectName(QStringLiteral("Label1"));
    dtpBegin = MakeDatePicker(bar, "dtpBegin");
    dtpEnd = MakeDatePicker(bar, "dtpEnd");
    btnExec = new QPushButton(QStringLiteral("Получить"), bar);
    btnExec->setObjectName(QStringLiteral("btnExec"));
    btnExcel = new QPushButton(QStringLiteral("MS Excel"), bar);
    btnExcel->setObjectName(QStringLiteral("btnExcel"));
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->addWidget(Label1);
    barLayout->addWidget(dtpBegin);
    barLayout->addWidget(new QLabel(QStringLiteral("по"), bar));
    barLayout->addWidget(dtpEnd);
    barLayout->addSpacing(16);
    barLayout->addWidget(btnExec);
    barLayout->addWidget(btnExcel);
    barLayout->addStretch(1);

    // The grid shows a plain item model that is filled from text rows, not a live query.
    DBGrid1 = RecordGrid::Make(this, "DBGrid1");
    DBGrid1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Column count and titles both come from CDirectionStatistics, keeping the grid aligned with
    // kFields.
    m_model = new QStandardItemModel(0, CDirectionStatistics::kColumns, this);
    m_model->setHorizontalHeaderLabels(CDirectionStatistics::Titles(kind));
    DBGrid1->setModel(m_model);
    DBGrid1->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    DBGrid1->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(bar);
    layout->addWidget(DBGrid1, 1);

    // Opens on the whole previous month.
    const auto [from, to] = PreviousMonth(QDate::currentDate());
    dtpBegin->setDate(from);
    dtpEnd->setDate(to);

    connect(btnExec, &QPushButton::clicked, this, &TfrmDirections::btnExecClick);
    connect(btnExcel, &QPushButton::clicked, this, &TfrmDirections::btnExcelClick);
    FormCreate();
}

void TfrmDirections::FormCreate()
{
    m_main->ApplyFontSize(this);
}

void TfrmDirections::ShowError(const QString& text)
{
    m_main->Dialogs().Message(this, QStringLiteral("Ошибка"), text, CUserDialogs::Icon::Error);
}

// If Run throws, m_rows, m_hasRun and the grid keep the previous run, because they change only
// after the query was read.
void TfrmDirections::btnExecClick()
{
    const QDate from = dtpBegin->date();
    const QDate to = dtpEnd->date();
    m_periodText = CDirectionStatistics::PeriodText(from, to);
    QList<QStringList> rows;
    {
        // The cursor is restored when the block ends, before the grid is filled.
        const BusyCursor busy;
        // A new statistics object per click, on the current country database name.
        CDirectionStatistics statistics(m_main->DBTariff(), m_main->Db().CountryDatabaseName(), &m_main->Log());
        QSqlQuery query = statistics.Run(m_kind, from, to);
        rows = CDirectionStatistics::ReadRows(query);
    }
    m_rows = rows;
    m_hasRun = true;
    // The model is cleared before new rows are appended; the first column stays left aligned, the
    // figures are right aligned.
    m_model->removeRows(0, m_model->rowCount());
    for (const QStringList& row : m_rows) {
        QList<QStandardItem*> items;
        for (int i = 0; i < row.size(); ++i) {
            auto* item = new QStandardItem(row.at(i));
            if (i > 0)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            items << item;
        }
        m_model->appendRow(items);
    }
}

// Exports the last run's rows; before any run m_rows is empty and Fill gets a row count of 0.
void TfrmDirections::btnExcelClick()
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
    // The template is looked up next to the executable by the kind's file name.
    if (!excel.OpenTemplate(QDir(QCoreApplication::applicationDirPath()).filePath(m_kind.templateFile))) {
        ShowError(C2Excel::kNoTemplate);
        return;
    }
    CDirectionExport::Fill(excel, std::make_shared<CListRowSource>(m_rows), int(m_rows.size()), m_periodText);
    try {
        // Errors of the spreadsheet surface only on release and are reported, not rethrown.
        excel.Release();
    } catch (const CExportError& e) {
        ShowError(QString::fromUtf8(e.what()));
        return;
    }
    // As after the export of the original, the current row is the last one.
    if (m_model->rowCount() > 0)
        DBGrid1->setCurrentIndex(m_model->index(m_model->rowCount() - 1, 0));
}

void TfrmDirections::FormClose()
{
    // Temporary tables of the connection: a failing drop (the server gone)
    // leaves nothing behind and never keeps the window open.
    CDirectionStatistics(m_main->DBTariff(), m_main->Db().CountryDatabaseName(), &m_main->Log()).DropWorkTables();
}

TfrmViaStation::TfrmViaStation(TfrmMain* main)
    : TfrmDirections(main, CDirectionKind::Get(CDirectionKind::Station))
{
}

TfrmViaDown::TfrmViaDown(TfrmMain* main)
    : TfrmDirections(main, CDirectionKind::Get(CDirectionKind::Down))
{
}
