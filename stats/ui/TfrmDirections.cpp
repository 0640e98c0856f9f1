/*
 * A child window that runs a directions report for a chosen period. A background job fills rows
 * and extended figures, which go to a grid model and, in the grid's visual (sorted) order, to a
 * CDirectionChart below it. Sorting and scrolling the grid update the chart through a deferred
 * UpdateChart and ShowFrom. The buttons export the rows to a spreadsheet template or save the
 * chart as PNG, and both stay disabled until a run has finished. Two subclasses pick the station
 * or the down kind of report.
 */
#include "stats/ui/TfrmDirections.h"

#include "shell/AppFiles.h"
#include "export/C2Excel.h"
#include "shell/ui/UiMessages.h"
#include "export/CWorkbookSave.h"
#include "shell/ui/CDateEdit.h"
#include "shell/db/CDbError.h"
#include "stats/ui/CDirectionChart.h"
#include "shell/jobs/CJobContext.h"
#include "shell/ui/CJobProgress.h"
#include "shell/jobs/CJobRunner.h"
#include "shell/db/CRowReader.h"
#include "export/CSpreadsheetOpener.h"
#include "shell/ui/CUserPrefs.h"
#include "shell/ui/EnterPresses.h"
#include "shell/ui/FormWidgets.h"
#include "shell/ui/GridActions.h"
#include "shell/ui/RecordGrid.h"
#include "shell/ResultNames.h"
#include "shell/ui/ScrollStrip.h"
#include "shell/ui/CWindowContext.h"

#include <QDir>
#include <QApplication>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTimer>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

TfrmViaStation* frmViaStation = nullptr;
TfrmViaDown* frmViaDown = nullptr;

// The first of the previous month through the day before the first of this month. addMonths rolls
// the year back for January.
std::pair<QDate, QDate> PreviousMonth(const QDate& today)
{
    const QDate first(today.year(), today.month(), 1);
    return {first.addMonths(-1), first.addDays(-1)};
}

// All widgets are built here, and the default period is the whole previous month.
TfrmDirections::TfrmDirections(CWindowContext* context, const CDirectionKind& kind)
    : CChildForm(context, nullptr)
    , m_context(context)
    , m_kind(kind)
{
    setObjectName(QLatin1String(kind.objectName));
    setWindowTitle(kind.caption);

    auto* bar = new QWidget(this);
    Label1 = new QLabel(kind.periodLabel, bar);
    Label1->setObjectName(QStringLiteral("Label1"));
    dtpBegin = MakeDatePicker(bar, "dtpBegin");
    dtpEnd = MakeDatePicker(bar, "dtpEnd");
    // Named for screen readers and the date messages ("Период с", "по").
    Label1->setBuddy(dtpBegin);
    dtpBegin->setAccessibleName(QStringLiteral("Начало периода"));
    dtpEnd->setAccessibleName(QStringLiteral("Конец периода"));
    btnExec = new QPushButton(QStringLiteral("Получить"), bar);
    btnExec->setObjectName(QStringLiteral("btnExec"));
    btnExcel = new QPushButton(QStringLiteral("MS Excel"), bar);
    btnExcel->setObjectName(QStringLiteral("btnExcel"));
    btnChart = new QPushButton(QStringLiteral("Сохранить диаграмму…"), bar);
    btnChart->setObjectName(QStringLiteral("btnChart"));
    btnChart->setEnabled(false);
    // A workbook only of a result: before the first run there is none.
    btnExcel->setEnabled(false);
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->addWidget(Label1);
    barLayout->addWidget(dtpBegin);
    barLayout->addWidget(new QLabel(QStringLiteral("по"), bar));
    barLayout->addWidget(dtpEnd);
    barLayout->addSpacing(16);
    barLayout->addWidget(btnExec);
    barLayout->addWidget(btnExcel);
    barLayout->addWidget(btnChart);
    barLayout->addStretch(1);

    // The chart below the grid, so the grid has the window's width for its
    // columns; either pane may be dragged away.
    auto* split = new QSplitter(Qt::Vertical, this);
    split->setChildrenCollapsible(true);
    split->setObjectName(QStringLiteral("GridAndChart"));
    DBGrid1 = RecordGrid::Make(split, "DBGrid1");
    DBGrid1->setAccessibleName(QStringLiteral("Направления"));
    DBGrid1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_model = new QStandardItemModel(0, CDirectionStatistics::kColumns, this);
    m_model->setHorizontalHeaderLabels(CDirectionStatistics::Titles(kind));
    DBGrid1->setModel(m_model);
    // The percent columns are found by field name in kFields, and the grid shows them with the
    // statistics' percent decimals.
    for (const char* percent : {"in_percent", "out_percent"})
        RecordGrid::SetDecimals(DBGrid1, int(CDirectionStatistics::kFields.indexOf(QLatin1String(percent))),
                                CDirectionStatistics::kPercentDecimals);
    DBGrid1->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    DBGrid1->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    Chart = new CDirectionChart(split);
    split->addWidget(DBGrid1);
    split->addWidget(Chart);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 1);
    // A sort moves the grid's row sections: the chart follows once it is done.
    connect(DBGrid1->verticalHeader(), &QHeaderView::sectionMoved, this, &TfrmDirections::ChartLater);
    connect(Chart, &CDirectionChart::SaveRequested, this,
            Action(UiMessages::SaveChartFailed(), [this] { btnChartClick(); }));
    // The figures of the grid's current direction stand under the chart.
    connect(DBGrid1->selectionModel(), &QItemSelectionModel::currentRowChanged, this, &TfrmDirections::ShowFigures);
    // Scrolling the grid brings its top rows into the chart.
    connect(DBGrid1->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { Chart->ShowFrom(TopRow()); });

    m_jobs = new CJobRunner(m_context->DBTariff(), &m_context->Log(), this);
    Progress = new CJobProgress(m_jobs, this);
    Progress->setObjectName(QStringLiteral("JobProgress"));
    // Exec, Excel and Chart are all disabled while a job runs, so no second run or export can
    // start over a running one.
    Progress->DisableWhileBusy({btnExec, btnExcel, btnChart});
    connect(m_jobs, &CJobRunner::Failed, this, &TfrmDirections::ShowError);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new CScrollStrip(bar, this));
    layout->addWidget(split, 1);
    layout->addWidget(Progress);

    const auto [from, to] = PreviousMonth(QDate::currentDate());
    dtpBegin->setDate(from);
    dtpEnd->setDate(to);

    connect(btnExec, &QPushButton::clicked, this, Action(UiMessages::StatisticsFailed(), [this] { btnExecClick(); }));
    connect(btnExcel, &QPushButton::clicked, this,
            Action(UiMessages::StatisticsWorkbookFailed(), [this] { btnExcelClick(); }));
    connect(btnChart, &QPushButton::clicked, this, Action(UiMessages::SaveChartFailed(), [this] { btnChartClick(); }));
    PressOnEnter(this, btnExec);
    GridActions::SetFileName(
        DBGrid1, [this] { return m_hasRun ? ResultNames::Titled(m_kind.caption, m_from, m_to) : QString(); });
    FormCreate();
}

void TfrmDirections::FormCreate()
{
    m_context->ApplyFontSize(this);
}

void TfrmDirections::ShowError(const QString& text)
{
    m_context->Dialogs().Message(this, QStringLiteral("Ошибка"), text, CUserDialogs::Icon::Error);
}

TfrmDirections::~TfrmDirections()
{
    // The job must not outlive the window whose rows it fills.
    m_jobs->CancelAndWait();
}

void TfrmDirections::btnExecClick()
{
    const QDate from = dtpBegin->date();
    const QDate to = dtpEnd->date();
    // An invalid period stops here, before any job starts.
    if (RefusePeriod(this, from, to))
        return;
    const QString callRecords = m_context->Db().CountryDatabaseName();
    CLogFile* log = &m_context->Log();
    // The worker holds a pointer to m_kind, which stays valid because the destructor and FormClose
    // wait for the job.
    const CDirectionKind* kind = &m_kind;
    const QString periodText = CDirectionStatistics::PeriodText(from, to);
    m_jobs->Start(
        m_kind.caption,
        [kind, callRecords, log, from, to](CJobContext& job) {
            CDirectionStatistics statistics(job.Database(), callRecords, log);
            static const QStringList stages{QStringLiteral("Направления"), QStringLiteral("Входящие вызовы"),
                                            QStringLiteral("Исходящие вызовы"), QStringLiteral("Результат")};
            CRowReader reader(job.Database(), log);
            statistics.Run(reader, *kind, from, to, [&job](int step, int steps) {
                // Three drops, then the three work tables and the result.
                job.SetStage(stages.value(std::max(0, step - (steps - 4))));
                // Returning false when cancelled tells Run to stop.
                return !job.IsCancelled();
            });
            std::pair<QList<QStringList>, QList<QStringList>> result;
            result.first = CDirectionStatistics::ReadRows(reader);
            job.SetStage(QStringLiteral("ASR и длительность"));
            if (job.IsCancelled())
                throw CDbError(CDirectionStatistics::kStopped);
            result.second = statistics.Extended(result.first, from, to);
            return result;
        },
        [this, periodText, from, to](std::pair<QList<QStringList>, QList<QStringList>>&& result) {
            m_periodText = periodText;
            m_from = from;
            m_to = to;
            // The period as the date fields show it (the workbook keeps the original's form).
            Chart->SetTitle(QStringLiteral("%1 за период с %2 по %3")
                                .arg(m_kind.caption, from.toString(QStringLiteral("dd.MM.yyyy")),
                                     to.toString(QStringLiteral("dd.MM.yyyy"))));
            ShowRows(result.first, result.second);
        });
}

// Replaces the model's rows with the new result; the direction column keeps its default alignment
// and every other column is right-aligned.
void TfrmDirections::ShowRows(const QList<QStringList>& rows, const QList<QStringList>& extended)
{
    m_rows = rows;
    m_extended = extended;
    m_hasRun = true;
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
    btnChart->setEnabled(true);
    btnExcel->setEnabled(true);
    // The chart is built at once and again after the event loop, when any sort kept on the grid
    // has reordered the new rows.
    UpdateChart();
    ChartLater(); // again once a kept sort has ordered the new rows
}

// m_chartPending merges many requests into one queued UpdateChart.
void TfrmDirections::ChartLater()
{
    if (m_chartPending)
        return;
    m_chartPending = true;
    QTimer::singleShot(0, this, &TfrmDirections::UpdateChart);
}

void TfrmDirections::UpdateChart()
{
    m_chartPending = false;
    const QHeaderView* header = DBGrid1->verticalHeader();
    QList<QStringList> rows;
    QList<QStringList> extended;
    // Visual positions are mapped to model rows, so the chart's categories follow the grid's
    // sorted order.
    for (int visual = 0; visual < m_model->rowCount(); ++visual) {
        const int row = header->logicalIndex(visual);
        if (row < 0 || row >= m_rows.size())
            continue;
        rows << m_rows.at(row);
        // A row without extended figures gets an empty list, which the chart shows as dashes.
        extended << m_extended.value(row);
    }
    Chart->SetRows(rows, extended);
    Chart->ShowFrom(TopRow());
    ShowFigures();
}

void TfrmDirections::ShowFigures()
{
    // The current row, or the first shown while there is none.
    const QModelIndex current = DBGrid1->currentIndex();
    // The chart's rows are in visual order, so the current model row is converted to its visual
    // index.
    Chart->ShowFigures(current.isValid()  ? DBGrid1->verticalHeader()->visualIndex(current.row())
                       : Chart->IsEmpty() ? -1
                                          : 0);
}

int TfrmDirections::TopRow() const
{
    const int row = DBGrid1->rowAt(0);
    // rowAt(0) is -1 when no row is at the top of the viewport, for example in an empty grid; the
    // chart then starts at 0.
    return row < 0 ? 0 : DBGrid1->verticalHeader()->visualIndex(row);
}

void TfrmDirections::btnChartClick()
{
    if (!m_hasRun)
        return;
    // Named after the window and the period, in the folder the last one went to.
    const QString proposed = CUserPrefs::ProposedPath(
        QStringLiteral("png"), ResultNames::Titled(m_kind.caption, m_from, m_to) + QStringLiteral(".png"));
    const QString path = m_context->Dialogs().SaveFileNameAt(this, QStringLiteral("Изображения PNG (*.png)"),
                                                             QStringLiteral("png"), proposed);
    if (path.isEmpty())
        return;
    if (m_chartPending)
        UpdateChart();
    QString error;
    if (!Chart->SavePng(path, &error)) {
        ShowError(error);
        return;
    }
    // The folder is remembered only after a successful save.
    CUserPrefs::SetLastFolder(QStringLiteral("png"), path);
    m_context->SetStatusText(QStringLiteral("Рисунок сохранён: %1").arg(QDir::toNativeSeparators(path)));
}

void TfrmDirections::btnExcelClick()
{
    if (!m_hasRun)
        return;
    CSpreadsheetOpener opener(m_context->Settings().spreadsheet, m_context->Settings().exportDir);
    CWindowContext* context = m_context;
    opener.SetReport(context->Frame(), [context](const QString& text) {
        context->Dialogs().Message(context->Frame(), QStringLiteral("Ошибка"), text, CUserDialogs::Icon::Error);
    });
    C2Excel excel(&opener);
    excel.SetLog(&m_context->Log());
    if (!excel.Connect()) {
        ShowError(C2Excel::kNoSpreadsheet);
        return;
    }
    if (!excel.OpenTemplate(AppFiles::TemplatePath(m_kind.templateFile))) {
        ShowError(C2Excel::kNoTemplate);
        return;
    }
    // The workbook gets m_rows in the order the job returned them, not the grid's sorted order.
    CDirectionExport::Fill(excel, std::make_shared<CListRowSource>(m_rows), int(m_rows.size()), m_periodText);
    excel.SetFileName(GridActions::FileName(DBGrid1));
    try {
        // The rows are at hand and few (one per direction): saved here, the
        // way every workbook is, then shown.
        const QString saved = CWorkbookSave::Fresh(excel, nullptr);
        excel.Show(saved);
        m_context->SetStatusText(UiMessages::WorkbookSaved(saved));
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
    // A run's work tables are temporary tables of its job's connection and
    // go with it: the window's own connection has none to drop.
    m_jobs->CancelAndWait();
}

// The station kind of the report; all the behaviour comes from TfrmDirections.
TfrmViaStation::TfrmViaStation(CWindowContext* context)
    : TfrmDirections(context, CDirectionKind::Get(CDirectionKind::Station))
{
}

// The down kind of the report; all the behaviour comes from TfrmDirections.
TfrmViaDown::TfrmViaDown(CWindowContext* context)
    : TfrmDirections(context, CDirectionKind::Get(CDirectionKind::Down))
{
}
