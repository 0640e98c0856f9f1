/*
 * Runs the subscriber statement, the summary for all subscribers and two further reports for a
 * period chosen in a shared bar, and exports their rows. Each "Получить" reads the choices on the
 * window's thread and starts the work on a single CJobRunner, whose finish callback shows the rows
 * and enables that page's exports. Changing a date empties every page. Workbook and DBF exports
 * are saved by jobs too, and m_fileJob, set before every start, decides where a failure is
 * reported. The chosen subscriber and page are kept in CUserPrefs on close and restored when the
 * window is built.
 */
#include "billing/ui/TfrmTariffs.h"

#include "shell/AppFiles.h"
#include "export/C2Excel.h"
#include "shell/ui/UiMessages.h"
#include "export/CWorkbookSave.h"
#include "shell/ui/CDateEdit.h"
#include "shell/ui/CApplication.h"
#include "billing/CArchiveYears.h"
#include "shell/EscapedText.h"
#include "shell/ui/CFooterGrid.h"
#include "shell/ui/CJobProgress.h"
#include "shell/jobs/CJobRunner.h"
#include "shell/CLogFile.h"
#include "shell/db/CQueryRows.h"
#include "shell/db/CRowReader.h"
#include "export/CSpreadsheetOpener.h"
#include "billing/CSubscriberStatement.h"
#include "billing/CSummaryStatement.h"
#include "billing/CUnpricedCalls.h"
#include "shell/ResultNames.h"
#include "billing/CBillComparison.h"
#include "billing/ui/CResultPage.h"
#include "shell/ui/CUserPrefs.h"
#include "shell/ui/EnterPresses.h"
#include "shell/ui/FormWidgets.h"
#include "shell/ui/GridActions.h"
#include "shell/ui/PageKeys.h"
#include "shell/ui/ScrollStrip.h"
#include "shell/ui/CWindowContext.h"
#include "export/ui/WindowOpener.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSqlQuery>
#include <QStringListModel>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

#include <memory>
#include <tuple>

TfrmTariffs* frmTariffs = nullptr;

namespace {
// The prices are kept in hundredths: the amounts have two decimals, exactly.
constexpr int kAmountDecimals = 2;
} // namespace

// Tooltip text that ShowArchiveYears puts on the hidden archive box when the server lists no
// years; the next constant is used when reading the list throws.
const QString TfrmTariffs::kNoArchive = QStringLiteral("На сервере нет архивных таблиц");
const QString TfrmTariffs::kArchiveUnreadable =
    QStringLiteral("Список архивных таблиц не удалось прочитать с сервера (подробности в журнале)");

// The order of the steps below matters: the summary page is built before the busy list names its
// widgets, the runner exists before the report pages get it, and the choices are restored only
// after all four tabs exist.
TfrmTariffs::TfrmTariffs(CWindowContext* context)
    : CChildForm(context, nullptr)
    , m_context(context)
{
    setObjectName(QStringLiteral("frmTariffs"));
    setWindowTitle(QStringLiteral("Выписка абоненту"));

    // Period bar, shared by both pages.
    auto* periodBar = new QWidget(this);
    dtpBegin = MakeDatePicker(periodBar, "dtpBegin");
    dtpEnd = MakeDatePicker(periodBar, "dtpEnd");
    // Starts unchecked, so ArchiveYear() gives 0 and the current call tables are read until the
    // box is checked.
    CheckBox_UseArchive = MakeCheckBox(QStringLiteral("Использовать архив:"), "CheckBox_UseArchive", periodBar, false);
    ComboBox_ArchiveYear = new QComboBox(periodBar);
    ComboBox_ArchiveYear->setObjectName(QStringLiteral("ComboBox_ArchiveYear"));
    auto* periodLayout = new QHBoxLayout(periodBar);
    // Labels tied to their fields name them for assistive technology.
    auto* fromLabel = new QLabel(QStringLiteral("С"), periodBar);
    fromLabel->setBuddy(dtpBegin);
    auto* toLabel = new QLabel(QStringLiteral("По"), periodBar);
    toLabel->setBuddy(dtpEnd);
    ComboBox_ArchiveYear->setAccessibleName(QStringLiteral("Год архива"));
    periodLayout->addWidget(fromLabel);
    periodLayout->addWidget(dtpBegin);
    periodLayout->addWidget(toLabel);
    periodLayout->addWidget(dtpEnd);
    periodLayout->addSpacing(16);
    periodLayout->addWidget(CheckBox_UseArchive);
    periodLayout->addWidget(ComboBox_ArchiveYear);
    periodLayout->addStretch(1);

    PC = new QTabWidget(this);
    PC->setObjectName(QStringLiteral("PC"));
    PC->setUsesScrollButtons(true); // more pages than a narrow window shows
    TabSheet_Abonent = new QWidget(PC);
    TabSheet_Abonent->setObjectName(QStringLiteral("TabSheet_Abonent"));
    TabSheet_All = new QWidget(PC);
    TabSheet_All->setObjectName(QStringLiteral("TabSheet_All"));
    PC->addTab(TabSheet_Abonent, QStringLiteral("Абонент"));
    PC->addTab(TabSheet_All, QStringLiteral("Сводная"));

    // Page "Абонент".
    dblcbAbonents = new QComboBox(TabSheet_Abonent);
    dblcbAbonents->setObjectName(QStringLiteral("dblcbAbonents"));
    dblcbAbonents->setMinimumWidth(120);
    // Sent as request.successfulOnly with each statement run.
    CheckBox1 = MakeCheckBox(QStringLiteral("Только успешные соединения"), "CheckBox1", TabSheet_Abonent, false);
    // CheckBox3 and CheckBox2 start checked and choose the statement's workbook template in
    // bExcelClick; they do not change the rows read.
    CheckBox3 = MakeCheckBox(QStringLiteral("Г/Б"), "CheckBox3", TabSheet_Abonent, true);
    CheckBox2 = MakeCheckBox(QStringLiteral("Х/Ф"), "CheckBox2", TabSheet_Abonent, true);
    auto* topBar = new QHBoxLayout;
    auto* abonentLabel = new QLabel(QStringLiteral("Абонент:"), TabSheet_Abonent);
    abonentLabel->setBuddy(dblcbAbonents);
    topBar->addWidget(abonentLabel);
    topBar->addWidget(dblcbAbonents);
    topBar->addSpacing(16);
    topBar->addWidget(CheckBox1);
    topBar->addStretch(1);
    topBar->addWidget(CheckBox3);
    topBar->addWidget(CheckBox2);

    DBGridEh_AbonStat = new CFooterGrid(TabSheet_Abonent);
    DBGridEh_AbonStat->setObjectName(QStringLiteral("DBGridEh_AbonStat"));
    DBGridEh_AbonStat->View()->setAccessibleName(QStringLiteral("Выписка абоненту"));
    using F = CGridColumn::Footer;
    // The duration, xr_price, gb_price and imp_price fields are the ones FooterTotals reads the
    // footers of, so a renamed field here needs the same name there.
    DBGridEh_AbonStat->SetColumns({
        {QStringLiteral("incomingCallTime"), QStringLiteral("Время вызова"), F::Text, QStringLiteral("Всего"), 125},
        {QStringLiteral("calledNumber"), QStringLiteral("Набранный номер"), F::Text, QString(), 109},
        {QStringLiteral("duration"), QStringLiteral("Длительность|в сек"), F::Sum, {}, 51},
        {QStringLiteral("duration_min"), QStringLiteral("Длительность|в мин"), F::Sum, {}, 55},
        {QStringLiteral("gtname"), QStringLiteral("Тариф"), F::None, {}, 83},
        // Amounts in units with their hundredths, as the prices are kept.
        {QStringLiteral("xr_price"), QStringLiteral("Стоимость|Х/Р"), F::Sum, {}, -1, kAmountDecimals},
        {QStringLiteral("gb_price"), QStringLiteral("Стоимость|Г/Б"), F::Sum, {}, 70, kAmountDecimals},
        {QStringLiteral("imp_price"), QStringLiteral("Импульсов"), F::Sum, {}, 71},
        {QStringLiteral("cname"), QStringLiteral("Страна"), F::None, {}, 67},
    });

    bStart = new QPushButton(QStringLiteral("Получить"), TabSheet_Abonent);
    bStart->setObjectName(QStringLiteral("bStart"));
    bExcel = new QPushButton(QStringLiteral("MS Excel"), TabSheet_Abonent);
    bExcel->setObjectName(QStringLiteral("bExcel"));
    // Enabled only by a finished statement run and disabled again by CloseStatement, so it exports
    // only rows that are shown.
    bExcel->setEnabled(false);
    auto* bottomBar = new QHBoxLayout;
    bottomBar->addWidget(bStart);
    bottomBar->addWidget(bExcel);
    bottomBar->addStretch(1);

    auto* page = new QVBoxLayout(TabSheet_Abonent);
    page->addLayout(topBar);
    page->addWidget(DBGridEh_AbonStat, 1);
    page->addLayout(bottomBar);

    // Must come before the busy list below, which names CheckBox_SplitByZone and the three summary
    // buttons, and before their click handlers are connected.
    BuildSummaryPage();

    // The long work runs on a connection of its own; meanwhile the inputs it
    // reads and the buttons that start more work are disabled.
    m_jobs = new CJobRunner(m_context->DBTariff(), &m_context->Log(), this);
    m_progress = new CJobProgress(m_jobs, this);
    m_progress->setObjectName(QStringLiteral("JobProgress"));
    m_progress->DisableWhileBusy({dtpBegin, dtpEnd, CheckBox_UseArchive, ComboBox_ArchiveYear, dblcbAbonents, CheckBox1,
                                  bStart, bExcel, CheckBox_SplitByZone, BitBtn_GetAll, BitBtn_GetAll_ToExcel,
                                  BitBtn_GetAll_DBF});
    // Needs m_jobs and m_progress, since the pages run on that runner and their run buttons join
    // the busy list.
    BuildReportPages();
    PageKeys::Install(PC, this);
    connect(m_jobs, &CJobRunner::Failed, this, [this](const QString& message) {
        // m_fileJob is true only for the workbook and DBF saves, whose failures open this window's
        // error dialog; a failed report run is shown through the application instead.
        if (m_fileJob)
            ShowError(message);
        else
            CApplication::ShowError(message);
    });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(periodBar);
    layout->addWidget(PC, 1);
    layout->addWidget(m_progress);

    // Default period and the subscriber list (a failure here means no window).
    const auto [from, to] = DefaultPeriod(QDate::currentDate());
    dtpBegin->setDate(from);
    dtpEnd->setDate(to);
    // Read once, on the window's thread through DBTariff, not through the job runner.
    const CSubscriberStatement statement(m_context->DBTariff(), m_context->Db().CountryDatabaseName());
    dblcbAbonents->addItems(statement.Subscribers());
    // No subscriber is chosen at first, so "Получить" warns until one is picked or RestoreChoices
    // selects the kept one.
    dblcbAbonents->setCurrentIndex(-1);

    connect(CheckBox_UseArchive, &QCheckBox::clicked, this, &TfrmTariffs::CheckBox_UseArchiveClick);
    connect(dtpBegin, &QDateEdit::dateChanged, this, &TfrmTariffs::dtpBeginChange);
    // Both pickers share the handler: any new date empties all four pages, so the rows shown
    // always belong to the dates in the pickers.
    connect(dtpEnd, &QDateEdit::dateChanged, this, &TfrmTariffs::dtpBeginChange);
    // activated comes only from the user, not from the setCurrentIndex in RestoreChoices; a new
    // subscriber closes the statement shown.
    connect(dblcbAbonents, &QComboBox::activated, this, &TfrmTariffs::dblcbAbonentsClick);
    connect(bStart, &QPushButton::clicked, this, Action(UiMessages::StatementFailed(), [this] { bStartClick(); }));
    connect(bExcel, &QPushButton::clicked, this,
            Action(UiMessages::StatementWorkbookFailed(), [this] { bExcelClick(); }));
    connect(BitBtn_GetAll, &QPushButton::clicked, this,
            Action(UiMessages::SummaryFailed(), [this] { BitBtn_GetAllClick(); }));
    connect(BitBtn_GetAll_ToExcel, &QPushButton::clicked, this,
            Action(UiMessages::SummaryWorkbookFailed(), [this] { BitBtn_GetAll_ToExcelClick(); }));
    connect(BitBtn_GetAll_DBF, &QPushButton::clicked, this,
            Action(UiMessages::DbfFailed(), [this] { BitBtn_GetAll_DBFClick(); }));
    // A tab switch refreshes the count, because CountText reports the grid of the current page.
    connect(PC, &QTabWidget::currentChanged, this, &CChildForm::CountChanged);
    // Enter runs the page shown: the other page's button is hidden then.
    PressOnEnter(this, bStart);
    PressOnEnter(this, BitBtn_GetAll);
    // A CSV of the rows is proposed under the subscriber and the period (a
    // new date closes the result, so the pickers hold its period).
    GridActions::SetFileName(DBGridEh_AbonStat->View(), [this] {
        // Uses the subscriber of the rows shown, set when they arrived, not the combo's current
        // text.
        return ResultNames::Statement(m_statementAbonent, dtpBegin->date(), dtpEnd->date());
    });
    GridActions::SetFileName(DBGridEh_AbonStat_All->View(),
                             [this] { return ResultNames::Summary(dtpBegin->date(), dtpEnd->date()); });

    // FormCreate fills the archive years before RestoreChoices picks the subscriber and the page.
    FormCreate();
    RestoreChoices();
    // Opens where the page's work starts: the subscriber list (Enter runs
    // once one is chosen) or the summary's run button.
    if (PC->currentWidget() == TabSheet_All)
        BitBtn_GetAll->setFocus(Qt::OtherFocusReason);
    else if (PC->currentWidget() == TabSheet_Abonent)
        dblcbAbonents->setFocus(Qt::OtherFocusReason);
}

void TfrmTariffs::RestoreChoices()
{
    const QString kept = CUserPrefs::LastSubscriber().toString();
    // Nothing is chosen when no name was kept or the list is empty.
    if (!kept.isEmpty() && dblcbAbonents->count() > 0) {
        const int index = dblcbAbonents->findText(kept);
        // A subscriber no longer listed gives way to the first one.
        dblcbAbonents->setCurrentIndex(index >= 0 ? index : 0);
    }
    // A kept page outside the tabs is ignored: with four tabs, 3 is restored and 5 leaves the
    // first page.
    const int page = CUserPrefs::LastPage(0);
    if (page >= 0 && page < PC->count())
        PC->setCurrentIndex(page);
}

void TfrmTariffs::KeepChoices() const
{
    // An empty choice is not written, so the last subscriber kept survives a window closed with
    // none chosen.
    if (!dblcbAbonents->currentText().isEmpty())
        CUserPrefs::SetLastSubscriber(dblcbAbonents->currentText());
    CUserPrefs::SetLastPage(PC->currentIndex());
    // Written out now, as the window is closing.
    CUserPrefs::Sync();
}

void TfrmTariffs::BuildSummaryPage()
{
    CheckBox_SplitByZone =
        MakeCheckBox(QStringLiteral("Разбить по тариф. зонам"), "CheckBox_SplitByZone", TabSheet_All, false);
    auto* topBar = new QHBoxLayout;
    topBar->addWidget(CheckBox_SplitByZone);
    topBar->addStretch(1);

    DBGridEh_AbonStat_All = new CFooterGrid(TabSheet_All);
    DBGridEh_AbonStat_All->setObjectName(QStringLiteral("DBGridEh_AbonStat_All"));
    DBGridEh_AbonStat_All->View()->setAccessibleName(QStringLiteral("Таблица сводной ведомости"));
    using F = CGridColumn::Footer;
    // duration_min is the length field FooterTotals reads for the summary workbook; the summary
    // has no duration column.
    DBGridEh_AbonStat_All->SetColumns({
        {QStringLiteral("abonent"), QStringLiteral("Абонент"), F::Text, QStringLiteral("Всего"), 71},
        {QStringLiteral("duration_min"), QStringLiteral("Тариф. мин"), F::Sum, {}, -1},
        {QStringLiteral("xr_price"), QStringLiteral("Стоимость|Х/Р"), F::Sum, {}, -1, kAmountDecimals},
        {QStringLiteral("gb_price"), QStringLiteral("Стоимость|Г/Б"), F::Sum, {}, -1, kAmountDecimals},
        {QStringLiteral("imp_price"), QStringLiteral("Импульсов"), F::Sum, {}, -1},
        {QStringLiteral("tariff_name"), QStringLiteral("Тариф"), F::None, {}, 112},
    });

    BitBtn_GetAll = new QPushButton(QStringLiteral("Получить"), TabSheet_All);
    BitBtn_GetAll->setObjectName(QStringLiteral("BitBtn_GetAll"));
    BitBtn_GetAll_ToExcel = new QPushButton(QStringLiteral("MS Excel"), TabSheet_All);
    BitBtn_GetAll_ToExcel->setObjectName(QStringLiteral("BitBtn_GetAll_ToExcel"));
    BitBtn_GetAll_DBF = new QPushButton(QStringLiteral("DBF"), TabSheet_All);
    BitBtn_GetAll_DBF->setObjectName(QStringLiteral("BitBtn_GetAll_DBF"));
    // Both exports wait for a summary run and are disabled again by CloseSummary.
    BitBtn_GetAll_ToExcel->setEnabled(false);
    BitBtn_GetAll_DBF->setEnabled(false);
    auto* bottomBar = new QHBoxLayout;
    bottomBar->addWidget(BitBtn_GetAll);
    bottomBar->addWidget(BitBtn_GetAll_ToExcel);
    bottomBar->addWidget(BitBtn_GetAll_DBF);
    // Its click is connected in BuildReportPages, once the page it opens exists.
    BitBtn_GetAll_Unpriced = new QPushButton(QStringLiteral("Без цены…"), TabSheet_All);
    BitBtn_GetAll_Unpriced->setObjectName(QStringLiteral("BitBtn_GetAll_Unpriced"));
    BitBtn_GetAll_Unpriced->setToolTip(CUnpricedCalls::kTitle + QStringLiteral(" за тот же период"));
    bottomBar->addWidget(BitBtn_GetAll_Unpriced);
    bottomBar->addStretch(1);
    // The buttons scroll sideways rather than hold the window wide.
    auto* buttons = new QWidget;
    bottomBar->setContentsMargins(0, 0, 0, 0);
    buttons->setLayout(bottomBar);

    auto* page = new QVBoxLayout(TabSheet_All);
    page->addLayout(topBar);
    page->addWidget(DBGridEh_AbonStat_All, 1);
    page->addWidget(new CScrollStrip(buttons, TabSheet_All));
}

void TfrmTariffs::BuildReportPages()
{
    using F = CGridColumn::Footer;
    // Asked at each run, not once here, so a run always uses the current country database name.
    const auto callRecords = [this] { return m_context->Db().CountryDatabaseName(); };
    CLogFile* log = &m_context->Log();
    // The period the unpriced rows shown were read for (their workbook's title).
    const auto unpricedPeriod = std::make_shared<std::pair<QDate, QDate>>();
    TabSheet_Unpriced = new CResultPage(
        CUnpricedCalls::kTitle, m_jobs,
        {
            {QStringLiteral("country"), QStringLiteral("Направление|Страна"), F::Text, QStringLiteral("Всего"), 60},
            {QStringLiteral("zone"), QStringLiteral("Направление|Зона"), F::None, {}, 50},
            {QStringLiteral("ind"), QStringLiteral("Направление|Индекс"), F::None, {}, 50},
            {QStringLiteral("country_name"), QStringLiteral("Направление|Название"), F::None, {}, 110},
            {QStringLiteral("cause"), QStringLiteral("Причина"), F::None, {}, 150},
            {QStringLiteral("tariff_name"), QStringLiteral("Тариф"), F::None, {}, 90},
            {QStringLiteral("calls"), QStringLiteral("Вызовов"), F::Sum, {}, -1},
            {QStringLiteral("minutes"), QStringLiteral("Тариф. мин"), F::Sum, {}, -1},
            {QStringLiteral("subscribers"), QStringLiteral("Абонентов"), F::None, {}, -1},
            {QStringLiteral("first_call"), QStringLiteral("Вызовы|первый"), F::None, {}, 125},
            {QStringLiteral("last_call"), QStringLiteral("Вызовы|последний"), F::None, {}, 125},
        },
        QStringLiteral("Вызовы длиннее 5 с, чьи минуты входят в сводную без цены"),
        [this, callRecords, log, unpricedPeriod]() -> CResultPage::Job {
            // A report run is not a file job, so its failure goes to the application's error
            // display.
            m_fileJob = false;
            const QString records = callRecords();
            const QDate from = dtpBegin->date(), to = dtpEnd->date();
            // Read here on the window's thread; 0 means the current tables rather than an archive
            // year.
            const int archiveYear = ArchiveYear();
            *unpricedPeriod = {from, to};
            // Only copies of the choices and the log go into the job, so it touches no widget
            // while it runs.
            return [records, log, from, to, archiveYear](CJobContext& job) {
                const CUnpricedCalls::Result r =
                    CUnpricedCalls(job.Database(), records, log).Run(from, to, archiveYear, &job);
                return CResultPage::FromTexts(CUnpricedCalls::kFields, r.rows);
            };
        },
        PC);
    TabSheet_Unpriced->setObjectName(QStringLiteral("TabSheet_Unpriced"));
    PC->addTab(TabSheet_Unpriced, CUnpricedCalls::kTitle);
    // The rows shown go to the report's workbook, for the period they were read for.
    QPushButton* unpricedExcel =
        TabSheet_Unpriced->AddButton(QStringLiteral("MS Excel"), QStringLiteral("BitBtn_Unpriced_ToExcel"));
    unpricedExcel->setEnabled(false);
    // Shown also comes from Clear, so a new date disables the export along with the rows.
    connect(TabSheet_Unpriced, &CResultPage::Shown, unpricedExcel,
            [this, unpricedExcel] { unpricedExcel->setEnabled(TabSheet_Unpriced->Grid()->HasResult()); });
    connect(unpricedExcel, &QPushButton::clicked, this,
            Action(UiMessages::UnpricedWorkbookFailed(), [this, unpricedPeriod] {
                CFooterGrid* grid = TabSheet_Unpriced->Grid();
                if (!grid->HasResult())
                    return;
                // The totals are summed again from the grid's texts; a text that is not a number
                // counts as 0, so rows with calls "3" and "4" give 7.
                CUnpricedCalls::Result result;
                result.rows = grid->Rows();
                for (const QStringList& row : result.rows) {
                    result.calls += row.value(CUnpricedCalls::Calls).toLongLong();
                    result.minutes += row.value(CUnpricedCalls::Minutes).toLongLong();
                }
                // The period the rows were read for, not the pickers', goes into the workbook
                // title.
                const auto [from, to] = *unpricedPeriod;
                ExportWorkbook(QLatin1String(CUnpricedCalls::kTemplate), GridActions::FileName(grid->View()),
                               [result, from = from, to = to](C2Excel& excel) {
                                   CUnpricedCalls::Fill(excel, result, from, to);
                               });
            }));
    // Opens the report page and runs it for the same period; Run does nothing while a job is busy.
    connect(BitBtn_GetAll_Unpriced, &QPushButton::clicked, this, [this] {
        PC->setCurrentWidget(TabSheet_Unpriced);
        TabSheet_Unpriced->Run();
    });

    // Both thresholds are read once, when the page is built; the note beside its button and every
    // run use the same values.
    const int threshold = m_context->Settings().compareThreshold;
    const int dropThreshold = m_context->Settings().compareDropThreshold;
    // Why every subscriber is "новый", or that the previous month came from the archive.
    const auto compareNote = std::make_shared<QString>();
    TabSheet_Compare = new CResultPage(
        CBillComparison::kTitle, m_jobs,
        {
            {QStringLiteral("abonent"), QStringLiteral("Абонент"), F::Text, QStringLiteral("Всего"), 71},
            {QStringLiteral("prev_minutes"), QStringLiteral("Прошлый месяц|Тариф. мин"), F::Sum, {}, -1},
            {QStringLiteral("prev_xr_price"), QStringLiteral("Прошлый месяц|Х/Р"), F::Sum, {}, -1},
            {QStringLiteral("minutes"), QStringLiteral("Этот месяц|Тариф. мин"), F::Sum, {}, -1},
            {QStringLiteral("xr_price"), QStringLiteral("Этот месяц|Х/Р"), F::Sum, {}, -1},
            {QStringLiteral("change_percent"), QStringLiteral("Изменение, %"), F::None, {}, -1},
            {QStringLiteral("mark"), QStringLiteral("Отметка"), F::None, {}, 80},
        },
        QStringLiteral("Месяц начала периода и предыдущий; отметка при росте более чем на %1 % или падении более "
                       "чем на %2 %")
            .arg(threshold)
            .arg(dropThreshold),
        [this, callRecords, log, threshold, dropThreshold, compareNote]() -> CResultPage::Job {
            m_fileJob = false;
            const QString records = callRecords();
            // Only the begin date matters: any day of March compares March with the month before
            // it, whatever the end date.
            const QDate month(dtpBegin->date().year(), dtpBegin->date().month(), 1);
            // Emptied on the window's thread before each run; the job then writes the note its run
            // produced.
            compareNote->clear();
            return [records, log, month, threshold, dropThreshold, compareNote](CJobContext& job) {
                QString note;
                QList<QStringList> rows =
                    CBillComparison::Run(job.Database(), records, log, month, threshold, &job, dropThreshold, &note);
                *compareNote = note; // read on the window's thread once the job is done
                return CResultPage::FromTexts(CBillComparison::kFields, rows);
            };
        },
        PC);
    TabSheet_Compare->SetResultNote([compareNote] { return *compareNote; });
    TabSheet_Compare->setObjectName(QStringLiteral("TabSheet_Compare"));
    PC->addTab(TabSheet_Compare, QStringLiteral("Сравнение"));

    // Both report pages refresh the count when shown, are disabled while any job runs and are run
    // by Enter.
    for (CResultPage* page : {TabSheet_Unpriced, TabSheet_Compare}) {
        connect(page, &CResultPage::Shown, this, &CChildForm::CountChanged);
        m_progress->DisableWhileBusy({page->RunButton()});
        PressOnEnter(this, page->RunButton());
    }
    // Starts a run itself, so it is disabled with the other run buttons.
    m_progress->DisableWhileBusy({BitBtn_GetAll_Unpriced});
    PageKeys::SetStart(TabSheet_Abonent, dblcbAbonents);
    PageKeys::SetStart(TabSheet_All, BitBtn_GetAll);
    PageKeys::SetStart(TabSheet_Unpriced, TabSheet_Unpriced->RunButton());
    PageKeys::SetStart(TabSheet_Compare, TabSheet_Compare->RunButton());
}

std::pair<QDate, QDate> TfrmTariffs::DefaultPeriod(const QDate& today)
{
    const QDate firstOfMonth(today.year(), today.month(), 1);
    // The day before the first of this month is the last day of the previous month, whatever its
    // length.
    return {firstOfMonth.addMonths(-1), firstOfMonth.addDays(-1)};
}

void TfrmTariffs::FormCreate()
{
    // Applied before the archive years are shown.
    m_context->ApplyFontSize(this);
    CheckBox_UseArchive->setChecked(false);
    // The years the server has; without them the window still rates the current calls.
    try {
        // On success the list decides whether the archive box appears; an empty list shows
        // kNoArchive instead.
        ShowArchiveYears(CArchiveYears::List(m_context->DBTariff(), &m_context->Log()), kNoArchive);
    } catch (const std::exception& e) {
        m_context->Log().Write(QStringLiteral("\n: Список архивных таблиц не прочитан: ") +
                               EscapedText(QString::fromUtf8(e.what())) + QStringLiteral("\n"));
        // The window stays usable without the archive: the box is hidden and the tooltips give the
        // reason.
        ShowArchiveYears({}, kArchiveUnreadable);
    }
}

void TfrmTariffs::ShowArchiveYears(const QList<int>& years, const QString& whyNone)
{
    // Unchecked and with the year list hidden, so ArchiveYear() gives 0 until the user checks the
    // box again.
    CheckBox_UseArchive->setChecked(false);
    ComboBox_ArchiveYear->hide();
    ComboBox_ArchiveYear->clear();
    for (int year : years)
        ComboBox_ArchiveYear->addItem(QString::number(year));
    // The first year listed is chosen; with no years nothing is chosen.
    ComboBox_ArchiveYear->setCurrentIndex(years.isEmpty() ? -1 : 0);
    // Hidden without years; ArchiveYear() also tests isHidden, so a hidden box never asks for a
    // year.
    CheckBox_UseArchive->setVisible(!years.isEmpty());
    CheckBox_UseArchive->setToolTip(years.isEmpty() ? whyNone : QString());
    // The period bar tells it too, where the hidden box stood.
    CheckBox_UseArchive->parentWidget()->setToolTip(years.isEmpty() ? whyNone : QString());
}

void TfrmTariffs::CheckBox_UseArchiveClick()
{
    // The year list is shown only while the archive is asked for.
    ComboBox_ArchiveYear->setVisible(CheckBox_UseArchive->isChecked());
}

void TfrmTariffs::dtpBeginChange()
{
    CloseStatement();
    CloseSummary();
    // These Clear calls emit Shown, which updates the count and disables the unpriced export.
    TabSheet_Unpriced->Clear();
    TabSheet_Compare->Clear();
}

void TfrmTariffs::CloseSummary()
{
    DBGridEh_AbonStat_All->Clear();
    // Cleared with the grid, so CountText adds no hint from an earlier summary.
    m_unpricedHint.clear();
    BitBtn_GetAll_ToExcel->setEnabled(false);
    BitBtn_GetAll_DBF->setEnabled(false);
    emit CountChanged();
}

QString TfrmTariffs::CountText() const
{
    // Every page other than the summary and the two report pages counts the statement grid.
    const CFooterGrid* grid = PC->currentWidget() == TabSheet_All        ? DBGridEh_AbonStat_All
                              : PC->currentWidget() == TabSheet_Unpriced ? TabSheet_Unpriced->Grid()
                              : PC->currentWidget() == TabSheet_Compare  ? TabSheet_Compare->Grid()
                                                                         : DBGridEh_AbonStat;
    // No result gives an empty text; otherwise "Кол-во: " and the row count, with the unpriced
    // hint after it on the summary page.
    if (!grid->HasResult())
        return {};
    QString text = QStringLiteral("Кол-во: ") + QString::number(grid->RowCount());
    if (grid == DBGridEh_AbonStat_All && !m_unpricedHint.isEmpty())
        text += QStringLiteral("   ") + m_unpricedHint;
    return text;
}

void TfrmTariffs::ShowError(const QString& text)
{
    m_context->Dialogs().Message(this, QStringLiteral("Ошибка"), text, CUserDialogs::Icon::Error);
}

void TfrmTariffs::dblcbAbonentsClick()
{
    CloseStatement();
}

void TfrmTariffs::CloseStatement()
{
    DBGridEh_AbonStat->Clear();
    bExcel->setEnabled(false);
    emit CountChanged();
}

int TfrmTariffs::ArchiveYear() const
{
    // A combo text of four digits gives that number; an empty text gives 0, because toInt fails,
    // and that reads the current tables.
    return CheckBox_UseArchive->isChecked() && !CheckBox_UseArchive->isHidden()
               ? ComboBox_ArchiveYear->currentText().toInt()
               : 0;
}

void TfrmTariffs::bStartClick()
{
    if (m_jobs->IsBusy())
        return;
    // Without a subscriber the user is warned and sent back to the list.
    if (dblcbAbonents->currentText().isEmpty()) {
        m_context->Dialogs().Message(this, QStringLiteral("Выписка"), UiMessages::NoSubscriberChosen(),
                                     CUserDialogs::Icon::Warning);
        dblcbAbonents->setFocus(Qt::OtherFocusReason);
        return;
    }
    // RefusePeriod decides whether the dates may be run; a refusal stops here.
    if (RefusePeriod(this, dtpBegin->date(), dtpEnd->date()))
        return;
    CRatingStatements::Request request;
    request.abonent = dblcbAbonents->currentText();
    request.from = dtpBegin->date();
    request.to = dtpEnd->date();
    request.archiveYear = ArchiveYear();
    request.successfulOnly = CheckBox1->isChecked();
    // Worked out now, but stored in m_title only once the rows arrive.
    const QString title = CSubscriberStatement::Title(request.abonent);
    const QString callRecords = m_context->Db().CountryDatabaseName();
    m_fileJob = false;
    // The shown result stays until the new one is complete.
    m_jobs->Start(
        QStringLiteral("Выписка абоненту ") + request.abonent,
        [request, callRecords, log = &m_context->Log()](CJobContext& job) {
            CRowReader reader(job.Database(), log);
            CSubscriberStatement(job.Database(), callRecords).Stream(reader, request);
            // Reads through the job, which the runner can cancel, and the reader is closed before
            // any further query on the same database.
            CQueryRows rows = CQueryRows::Read(reader, &job);
            reader.Close();
            // An empty statement of an archive year says when the year's table
            // has no calls of the period at all.
            const bool noArchiveCalls =
                request.archiveYear != 0 && rows.rows.isEmpty() &&
                !CArchiveYears::HasCalls(job.Database(), log, request.archiveYear, request.from, request.to);
            return std::make_pair(std::move(rows), noArchiveCalls);
        },
        [this, title, request](std::pair<CQueryRows, bool>&& result) {
            // Cleared only now, so a failed or cancelled run leaves the earlier rows in place.
            CloseStatement();
            m_title = title;
            // Both come from the request taken at the start, so the workbook title and the
            // proposed file name match the rows shown.
            m_statementAbonent = request.abonent;
            DBGridEh_AbonStat->Show(std::move(result.first));
            bExcel->setEnabled(true);
            emit CountChanged();
            if (result.second)
                m_context->Dialogs().Message(this, QStringLiteral("Архив"),
                                             CArchiveYears::NoCallsText(request.archiveYear, request.from, request.to),
                                             CUserDialogs::Icon::Information);
        });
}

void TfrmTariffs::ExportWorkbook(const QString& templateFile, const QString& fileName,
                                 const std::function<void(C2Excel&)>& fill)
{
    // A save is not started while another job runs; the click is then simply dropped.
    if (m_jobs->IsBusy())
        return;
    // opener is captured by both job lambdas together with excel, which was made on opener.get().
    auto opener = WindowOpener(m_context);
    auto excel = std::make_shared<C2Excel>(opener.get());
    excel->SetLog(&m_context->Log());
    // A failed connection or a missing template stops before fill, and no job is started.
    if (!excel->Connect()) {
        ShowError(C2Excel::kNoSpreadsheet);
        return;
    }
    if (!excel->OpenTemplate(AppFiles::TemplatePath(templateFile))) {
        ShowError(C2Excel::kNoTemplate);
        return;
    }
    // fill runs here, on the window's thread, so it may read the grids and pickers; only the
    // saving goes to the job.
    fill(*excel);
    excel->SetFileName(fileName);
    // A failed save is reported in this window's dialog, as set in the Failed handler.
    m_fileJob = true;
    // Saved by the job (no server needed: the rows are at hand), put under
    // its name only in its commit; shown from here.
    m_jobs->StartLocal(
        QStringLiteral("Книга ") + QFileInfo(templateFile).completeBaseName(),
        [excel, opener](CJobContext& job) { return CWorkbookSave::Fresh(*excel, &job); },
        [this, excel, opener](QString&& path) {
            // The file is whole and in place: said with its path, then shown.
            m_context->SetStatusText(UiMessages::WorkbookSaved(path));
            // The file is already saved when showing it fails; only that failure is reported.
            try {
                excel->Show(path);
            } catch (const CExportError& e) {
                ShowError(QString::fromUtf8(e.what()));
            }
        });
}

CBillTotals TfrmTariffs::FooterTotals(const CFooterGrid* grid, const QString& lengthField)
{
    // The order is length, then the Х/Р amount, then the Г/Б amount, then impulses, read from the
    // footer sums of the grid given.
    return {grid->Footer(lengthField), grid->Footer(QStringLiteral("xr_price")),
            grid->Footer(QStringLiteral("gb_price")), grid->Footer(QStringLiteral("imp_price"))};
}

void TfrmTariffs::bExcelClick()
{
    // Without a statement shown there is nothing to export.
    if (!DBGridEh_AbonStat->HasResult())
        return;
    // The template follows the Г/Б and Х/Ф boxes at the moment of export, not at the moment of the
    // run.
    ExportWorkbook(CStatementExport::TemplateFile(CheckBox3->isChecked(), CheckBox2->isChecked()),
                   GridActions::FileName(DBGridEh_AbonStat->View()), [this](C2Excel& excel) {
                       CStatementExport::Fill(excel, DBGridEh_AbonStat->Rows(),
                                              FooterTotals(DBGridEh_AbonStat, QStringLiteral("duration")), m_title,
                                              dtpBegin->date(), dtpEnd->date());
                   });
}

void TfrmTariffs::FormClose()
{
    // Kept before the job is cancelled, so the choices are stored even if the wait takes long.
    KeepChoices();
    // A running job is cancelled first; its work tables were temporary
    // tables of its own connection and went with it.
    m_jobs->CancelAndWait();
}

void TfrmTariffs::BitBtn_GetAllClick()
{
    // A busy runner or a refused period stops here, before any choice is read.
    if (m_jobs->IsBusy() || RefusePeriod(this, dtpBegin->date(), dtpEnd->date()))
        return;
    const QString callRecords = m_context->Db().CountryDatabaseName();
    CLogFile* log = &m_context->Log();
    const QDate from = dtpBegin->date();
    const QDate to = dtpEnd->date();
    const int archiveYear = ArchiveYear();
    // Read with the other choices now; the job gets only copies.
    const bool split = CheckBox_SplitByZone->isChecked();
    m_fileJob = false;
    m_jobs->Start(
        QStringLiteral("Сводная по всем абонентам"),
        [callRecords, log, from, to, archiveYear, split](CJobContext& job) {
            CSummaryStatement summary(job.Database(), callRecords, log);
            // Called on the job's own connection before Run builds the summary.
            summary.DropWorkTables();
            CRowReader reader(job.Database(), log);
            summary.Run(reader, from, to, archiveYear, split);
            CQueryRows rows = CQueryRows::Read(reader, &job);
            reader.Close();
            // Read after the rows, from the same CSummaryStatement that ran them.
            const CSummaryStatement::Unpriced unpriced = summary.UnpricedTotals();
            // Every subscriber has a row even without calls: the archive table is asked.
            const bool noArchiveCalls =
                archiveYear != 0 && !CArchiveYears::HasCalls(job.Database(), log, archiveYear, from, to);
            return std::make_tuple(std::move(rows), unpriced, noArchiveCalls);
        },
        [this, archiveYear, from, to](std::tuple<CQueryRows, CSummaryStatement::Unpriced, bool>&& result) {
            // Cleared only when new rows arrive, so a failed run keeps the earlier summary.
            CloseSummary();
            DBGridEh_AbonStat_All->Show(std::move(std::get<0>(result)));
            // The hint comes from the unpriced minutes and subscribers and follows the count in
            // CountText.
            m_unpricedHint = CUnpricedCalls::Hint(std::get<1>(result).minutes, std::get<1>(result).subscribers);
            BitBtn_GetAll_ToExcel->setEnabled(true);
            BitBtn_GetAll_DBF->setEnabled(true);
            emit CountChanged();
            if (std::get<2>(result))
                m_context->Dialogs().Message(this, QStringLiteral("Архив"),
                                             CArchiveYears::NoCallsText(archiveYear, from, to),
                                             CUserDialogs::Icon::Information);
        });
}

void TfrmTariffs::BitBtn_GetAll_ToExcelClick()
{
    if (!DBGridEh_AbonStat_All->HasResult())
        return;
    ExportWorkbook(QLatin1String(CSummaryExport::kTemplate), GridActions::FileName(DBGridEh_AbonStat_All->View()),
                   [this](C2Excel& excel) {
                       // The summary totals its length from duration_min, because that grid has no
                       // duration column.
                       CSummaryExport::Fill(excel, DBGridEh_AbonStat_All->Rows(),
                                            FooterTotals(DBGridEh_AbonStat_All, QStringLiteral("duration_min")),
                                            dtpBegin->date(), dtpEnd->date());
                   });
}

void TfrmTariffs::BitBtn_GetAll_DBFClick()
{
    // A save is not started without rows or while another job runs.
    if (!DBGridEh_AbonStat_All->HasResult() || m_jobs->IsBusy())
        return;
    // Only a selection made on purpose limits the file; a row clicked to look
    // at it does not. The proposed name and the status bar tell which it is.
    const QList<int> selected = DBGridEh_AbonStat_All->SelectedRows();
    const int total = DBGridEh_AbonStat_All->RowCount();
    // With 3 of 40 rows selected, part is "выбрано 3 из 40 строк" and the proposed name gets
    // "_выбрано_3_из_40" before ".dbf".
    const QString part = selected.isEmpty() ? QString() : SelectionText(selected.size(), total);
    // Named after the period, in the folder the last one went to.
    const QString proposed = CUserPrefs::ProposedPath(
        QStringLiteral("dbf"),
        ResultNames::Summary(dtpBegin->date(), dtpEnd->date()) +
            (selected.isEmpty() ? QString() : QStringLiteral("_выбрано_%1_из_%2").arg(selected.size()).arg(total)) +
            QStringLiteral(".dbf"));
    if (!part.isEmpty())
        m_context->SetStatusText(part);
    const QString path =
        m_context->Dialogs().SaveFileNameAt(this, QStringLiteral("DBF (*.dbf)"), QStringLiteral("dbf"), proposed);
    // A cancelled dialog writes nothing and leaves the folder kept as it was.
    if (path.isEmpty())
        return;
    const QList<CSummaryDbf::Entry> entries = CSummaryDbf::Entries(DBGridEh_AbonStat_All->Rows(), selected);
    // The entries are checked on the window's thread; a problem is logged and shown, and no job
    // starts.
    if (const QString problem = CSummaryDbf::CheckFits(entries); !problem.isEmpty()) {
        m_context->Log().Write(QStringLiteral("\n") + problem + QStringLiteral("\n"));
        ShowError(problem);
        return;
    }
    // A failed write is reported in this window's dialog.
    m_fileJob = true;
    const qsizetype records = entries.size();
    // The finish callback holds context, not this.
    CWindowContext* context = m_context;
    CLogFile* log = &m_context->Log();
    m_jobs->StartLocal(
        QStringLiteral("Файл DBF ") + QFileInfo(path).fileName(),
        [path, entries, log](CJobContext& job) { CSummaryDbf::Write(path, entries, &job, log); },
        [context, path, part, records] {
            // The folder is remembered only after a write that succeeded.
            CUserPrefs::SetLastFolder(QStringLiteral("dbf"), path);
            context->SetStatusText(QStringLiteral("Файл DBF записан: %1 (записей: %2%3)")
                                       .arg(QDir::toNativeSeparators(path))
                                       .arg(records)
                                       .arg(part.isEmpty() ? QString() : QStringLiteral("; ") + part));
        });
}

QString TfrmTariffs::SelectionText(qsizetype selected, qsizetype total)
{
    return QStringLiteral("выбрано %1 из %2 строк").arg(selected).arg(total);
}
