#include "stats/ui/TfrmStat.h"

#include "shell/AppFiles.h"
#include "export/C2Excel.h"
#include "shell/Messages.h"
#include "shell/ui/UiMessages.h"
#include "export/CWorkbookSave.h"
#include "shell/ui/CDateEdit.h"
#include "stats/CCallPager.h"
#include "stats/CCallRecordModel.h"
#include "shell/jobs/CJobContext.h"
#include "shell/ui/CJobProgress.h"
#include "shell/jobs/CJobRunner.h"
#include "stats/ui/CLookupBox.h"
#include "shell/CReplacingFile.h"
#include "export/CSpreadsheetOpener.h"
#include "shell/db/CSqlRunner.h"
#include "stats/CCallStatements.h"
#include "shell/ui/CUserPrefs.h"
#include "shell/ui/EnterPresses.h"
#include "shell/ui/FormWidgets.h"
#include "shell/ui/GridActions.h"
#include "shell/GridText.h"
#include "shell/ui/ScrollStrip.h"
#include "stats/ui/TfrmDirections.h"
#include "shell/ui/CWindowContext.h"
#include "export/ui/WindowOpener.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSqlQuery>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

TfrmStat* frmStat = nullptr;

namespace {

// The records as the other windows show theirs: dates "dd.MM.yyyy hh:mm:ss",
// amounts with the locale's decimal sign (files keep the machine form).
class RecordDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QString displayText(const QVariant& value, const QLocale& locale) const override
    {
        return GridText::LocaleField(value.toString(), locale);
    }
};

// Reads one page after `after`, up to the run's last record, on the job's connection.
TfrmStat::Page ReadPage(CJobContext& job, const QString& callRecords, const CCallFilter& filter, CLogFile* log,
                        const CCallStatements::PagePosition& after, qint64 lastId, int size, qint64 skip = 0)
{
    CCallPager pager(job.Database(), callRecords, filter, log);
    pager.SetAfter(after);
    pager.SetSkip(skip);
    pager.SetLastId(lastId);
    TfrmStat::Page page;
    page.lastId = lastId;
    page.rows.reserve(size);
    pager.ReadPage(size, [&page](const QVariantList& values) { page.rows << values; });
    page.after = pager.After();
    page.atEnd = pager.AtEnd();
    return page;
}

// Tells the progress line how far the export is, and stops it when cancelled.
class CountedRows : public CRowSource {
public:
    CountedRows(std::shared_ptr<CRowSource> rows, CJobContext* job)
        : m_rows(std::move(rows))
        , m_job(job)
    {
    }
    bool Next(QStringList& row) override
    {
        if (!m_rows->Next(row))
            return false;
        m_job->SetRows(++m_count);
        return true;
    }

private:
    std::shared_ptr<CRowSource> m_rows;
    CJobContext* m_job;
    qint64 m_count = 0;
};

} // namespace

TfrmStat::TfrmStat(CWindowContext* context)
    : CChildForm(context, nullptr)
    , m_context(context)
{
    setObjectName(QStringLiteral("frmStat"));
    setWindowTitle(QStringLiteral("Статистика подключений ТИВАР"));

    // Not a sorted record grid: sorting would order only the pages read so
    // far, and the pages follow the time of the call (the order the keyset
    // paging reads in), so a click on a title does nothing; its tooltip
    // says why.
    dbgStat = new QTableView(this);
    dbgStat->setObjectName(QStringLiteral("dbgStat"));
    dbgStat->setAccessibleName(QStringLiteral("Записи соединений"));
    dbgStat->setItemDelegate(new RecordDelegate(dbgStat));
    dbgStat->setSelectionBehavior(QAbstractItemView::SelectRows);
    dbgStat->setSelectionMode(QAbstractItemView::ExtendedSelection);
    dbgStat->setEditTriggers(QAbstractItemView::NoEditTriggers);
    dbgStat->verticalHeader()->setDefaultSectionSize(dbgStat->fontMetrics().height() + 6);
    GridActions::Install(dbgStat, {});
    dbgStat->horizontalHeader()->setSectionsClickable(false);
    // A CSV of records of a period is proposed under that period.
    GridActions::SetFileName(dbgStat, [this] { return CCallStatements::FileName(m_lastFilter); });
    // Millions of rows: every row the same height, no measuring.
    dbgStat->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    dbgStat->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    m_model = new CCallRecordModel(this);
    connect(m_model, &CCallRecordModel::TotalChanged, this, &CChildForm::CountChanged);
    connect(m_model, &CCallRecordModel::RowsWanted, this, &TfrmStat::LoadWanted);
    GridActions::SetCsvSaver(dbgStat, [this] { return SaveCsv(); });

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
    cbIncomingCallTime =
        MakeCheckBox(QStringLiteral("Учитывать время исходящего вызова"), "cbIncomingCallTime", GroupBox3);
    dtpBegin = MakeDatePicker(GroupBox3, "dtpBegin");
    dtpEnd = MakeDatePicker(GroupBox3, "dtpEnd");
    // Names a screen reader and the date messages use: the two sides have
    // boxes of the same text, told apart by their side.
    const QString in = QStringLiteral(" исходящего вызова"), out = QStringLiteral(" вызываемой стороны");
    for (const auto& [widget, name] : std::initializer_list<std::pair<QWidget*, QString>>{
             {cbInCountry, QStringLiteral("Учитывать страну") + in},
             {cbInZone, QStringLiteral("Учитывать зону") + in},
             {cbInIndex, QStringLiteral("Учитывать индекс") + in},
             {dblcbInCountry, QStringLiteral("Страна") + in},
             {dblcbInZone, QStringLiteral("Зона") + in},
             {dblcbInIndex, QStringLiteral("Индекс") + in},
             {cbOutCountry, QStringLiteral("Учитывать страну") + out},
             {cbOutZone, QStringLiteral("Учитывать зону") + out},
             {cbOutIndex, QStringLiteral("Учитывать индекс") + out},
             {dblcbOutCountry, QStringLiteral("Страна") + out},
             {dblcbOutZone, QStringLiteral("Зона") + out},
             {dblcbOutIndex, QStringLiteral("Индекс") + out},
             {dblcbCloseReason, QStringLiteral("Причина разъединения")},
             {dtpBegin, QStringLiteral("Время исходящего вызова с")},
             {dtpEnd, QStringLiteral("Время исходящего вызова по")},
         })
        widget->setAccessibleName(name);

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
    // The longest caption may take two lines rather than widen the panel.
    cbIncomingCallTime->setMinimumWidth(0);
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
    // The buttons under the third group: the panel fits the frame's design width.
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(bOk);
    buttons->addWidget(bExcel);
    auto* right = new QVBoxLayout;
    right->addWidget(GroupBox3);
    right->addLayout(buttons);

    auto* panelLayout = new QHBoxLayout(panel);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->setSpacing(4);
    panelLayout->addWidget(GroupBox1, 1);
    panelLayout->addWidget(GroupBox2, 1);
    panelLayout->addLayout(right);

    m_jobs = new CJobRunner(m_context->DBTariff(), &m_context->Log(), this);
    m_pages = new CJobRunner(m_context->DBTariff(), &m_context->Log(), this);
    Progress = new CJobProgress(m_jobs, this);
    Progress->setObjectName(QStringLiteral("JobProgress"));
    Progress->DisableWhileBusy({bOk, bExcel});
    connect(m_jobs, &CJobRunner::Failed, this, &TfrmStat::ShowError);
    // A page that failed or was dropped may be asked for again by scrolling.
    connect(m_pages, &CJobRunner::Failed, this, [this](const QString& message) {
        m_model->Unrequest(m_loadingBlock);
        ShowError(message);
    });
    connect(m_pages, &CJobRunner::Cancelled, this, [this] { m_model->Unrequest(m_loadingBlock); });
    // Then the next block the grid shows, if any.
    connect(m_pages, &CJobRunner::Finished, this, &TfrmStat::LoadWanted, Qt::QueuedConnection);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(dbgStat, 1);
    layout->addWidget(Progress);
    // The three groups side by side scroll sideways rather than keep the
    // window from shrinking.
    layout->addWidget(new CScrollStrip(panel, this));

    const auto [from, to] = PreviousMonth(QDate::currentDate());
    dtpBegin->setDate(from);
    dtpEnd->setDate(to);

    for (QCheckBox* box : {cbInCountry, cbInZone, cbOutCountry, cbOutZone, cbIncomingCallTime})
        connect(box, &QCheckBox::toggled, this, &TfrmStat::EnableNested);
    EnableNested();

    connect(cbInCountry, &QCheckBox::clicked, this,
            Action(UiMessages::ListsFailed(), [this] { cbInCountryMouseUp(); }));
    connect(cbOutCountry, &QCheckBox::clicked, this,
            Action(UiMessages::ListsFailed(), [this] { cbOutCountryMouseUp(); }));
    connect(dblcbInCountry, &CLookupBox::CloseUp, this,
            Action(UiMessages::ListsFailed(), [this] { dblcbInCountryCloseUp(); }));
    connect(dblcbOutCountry, &CLookupBox::CloseUp, this,
            Action(UiMessages::ListsFailed(), [this] { dblcbOutCountryCloseUp(); }));
    connect(dblcbInZone, &CLookupBox::CloseUp, this,
            Action(UiMessages::ListsFailed(), [this] { dblcbInZoneCloseUp(); }));
    connect(dblcbOutZone, &CLookupBox::CloseUp, this,
            Action(UiMessages::ListsFailed(), [this] { dblcbOutZoneCloseUp(); }));
    connect(bOk, &QPushButton::clicked, this, Action(UiMessages::CallsFailed(), [this] { bOkClick(); }));
    PressOnEnter(this, bOk);
    connect(bExcel, &QPushButton::clicked, this, Action(UiMessages::CallsWorkbookFailed(), [this] { bExcelClick(); }));

    FormCreate();
    // The close reasons are listed from the start.
    dblcbCloseReason->SetList(Lookup(CCallStatements::CloseReasons()));
    // Opens on "Получить", where Enter runs, not in the empty grid.
    bOk->setFocus(Qt::OtherFocusReason);
}

TfrmStat::~TfrmStat()
{
    // No job may deliver to a window that is going.
    m_pages->CancelAndWait();
    m_jobs->CancelAndWait();
}

void TfrmStat::FormCreate()
{
    m_context->ApplyFontSize(this);
}

void TfrmStat::ShowError(const QString& text)
{
    m_context->Dialogs().Message(this, QStringLiteral("Ошибка"), text, CUserDialogs::Icon::Error);
}

QList<QPair<QVariant, QString>> TfrmStat::Lookup(const CStatement& statement) const
{
    // Traced when debugging, as every statement of the window.
    QSqlQuery query = CSqlRunner(m_context->DBTariff(), &m_context->Log(), true).Open(statement);
    QList<QPair<QVariant, QString>> entries;
    while (query.next())
        entries.append({query.value(0), query.value(1).toString()});
    return entries;
}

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

void TfrmStat::CountryCloseUp(CLookupBox* country, CLookupBox* zone)
{
    if (!country->ShowsText())
        return;
    const CCallStatements statements(m_context->Db().CountryDatabaseName());
    zone->SetList(Lookup(statements.Zones(country->KeyValue())));
    // The exchange's own zone is proposed while no zone was chosen.
    if (zone->KeyValue().isNull())
        zone->SetKeyValue(m_context->Settings().zone);
    // A zone shown (proposed or chosen before) lists its indexes at once.
    if (zone->ShowsText())
        zone == dblcbInZone ? dblcbInZoneCloseUp() : dblcbOutZoneCloseUp();
}

void TfrmStat::EnableNested()
{
    // A zone counts only with its country, an index only with its zone: the
    // controls that would count for nothing are disabled, their choices kept.
    const auto side = [](QCheckBox* country, QCheckBox* zone, CLookupBox* zoneBox, QCheckBox* index,
                         CLookupBox* indexBox) {
        const bool zoneOn = country->isChecked();
        zone->setEnabled(zoneOn);
        zoneBox->setEnabled(zoneOn);
        index->setEnabled(zoneOn && zone->isChecked());
        indexBox->setEnabled(zoneOn && zone->isChecked());
    };
    side(cbInCountry, cbInZone, dblcbInZone, cbInIndex, dblcbInIndex);
    side(cbOutCountry, cbOutZone, dblcbOutZone, cbOutIndex, dblcbOutIndex);
    // The dates count only with their box: without it every record is listed,
    // and dates that look chosen would say otherwise.
    dtpBegin->setEnabled(cbIncomingCallTime->isChecked());
    dtpEnd->setEnabled(cbIncomingCallTime->isChecked());
}

void TfrmStat::dblcbInCountryCloseUp()
{
    CountryCloseUp(dblcbInCountry, dblcbInZone);
}

void TfrmStat::dblcbOutCountryCloseUp()
{
    CountryCloseUp(dblcbOutCountry, dblcbOutZone);
}

void TfrmStat::dblcbInZoneCloseUp()
{
    if (!dblcbInZone->ShowsText())
        return;
    dblcbInIndex->SetList(Lookup(CCallStatements::CallingIndexes(dblcbInCountry->KeyValue(), dblcbInZone->KeyValue())));
}

void TfrmStat::dblcbOutZoneCloseUp()
{
    if (!dblcbOutZone->ShowsText())
        return;
    const CCallStatements statements(m_context->Db().CountryDatabaseName());
    dblcbOutIndex->SetList(Lookup(statements.CalledIndexes(dblcbOutCountry->KeyValue(), dblcbOutZone->KeyValue())));
}

CCallFilter TfrmStat::Filter() const
{
    CCallFilter f;
    f.in = {cbInCountry->isChecked(), dblcbInCountry->ShownKey(), cbInZone->isChecked(),
            dblcbInZone->ShownKey(),  cbInIndex->isChecked(),     dblcbInIndex->ShownKey()};
    f.out = {cbOutCountry->isChecked(), dblcbOutCountry->ShownKey(), cbOutZone->isChecked(),
             dblcbOutZone->ShownKey(),  cbOutIndex->isChecked(),     dblcbOutIndex->ShownKey()};
    f.useReason = cbCloseReason->isChecked();
    f.reason = dblcbCloseReason->ShownKey();
    f.usePeriod = cbIncomingCallTime->isChecked();
    f.from = dtpBegin->date();
    f.to = dtpEnd->date();
    return f;
}

void TfrmStat::bOkClick()
{
    if (m_jobs->IsBusy())
        return;
    const CCallFilter filter = Filter();
    if (filter.usePeriod && RefusePeriod(this, filter.from, filter.to))
        return;
    const QString callRecords = m_context->Db().CountryDatabaseName();
    CLogFile* log = &m_context->Log();
    // The result shown and its count stay until the new one is ready: a
    // cancelled or failed run leaves them as they were.
    m_jobs->Start(
        QStringLiteral("Выборка соединений"),
        [callRecords, filter, log](CJobContext& job) {
            // The first page, the count, the further pages and the exports
            // all end at the newest record of now, so they hold the same
            // records while the switch writes.
            job.SetStage(QStringLiteral("Первые строки"));
            const qint64 newest = CCallPager(job.Database(), callRecords, filter, log).Newest();
            RunResult result;
            result.first = ReadPage(job, callRecords, filter, log, {}, newest, kPageSize);
            job.SetRows(result.first.rows.size());
            job.SetStage(QStringLiteral("Подсчёт записей"));
            CCallPager counter(job.Database(), callRecords, filter, log);
            counter.SetLastId(newest);
            result.count = counter.Count().count;
            return result;
        },
        [this, filter](RunResult&& result) {
            // Pages of the result shown before are not wanted any more.
            m_pages->Cancel();
            ++m_run;
            m_lastFilter = filter;
            m_hasRun = true;
            m_blockEnds.clear();
            m_lastId = result.first.lastId;
            m_model->Reset(CCallStatements::kTitles, kPageSize);
            if (dbgStat->model() != m_model) {
                dbgStat->setModel(m_model);
                // As wide as the title, and a date-time fits whole.
                const QFontMetrics metrics = dbgStat->fontMetrics();
                const int dateTime = metrics.horizontalAdvance(QStringLiteral("2026-11-30 23:59:59")) + 16;
                // The close reason as wide as the longest one listed ("Нормальное разъединение").
                int reason = 60;
                for (int i = 0; i < dblcbCloseReason->count(); ++i)
                    reason = std::max(reason, metrics.horizontalAdvance(dblcbCloseReason->itemText(i)) + 16);
                for (int i = 0; i < CCallStatements::kColumns; ++i) {
                    const int title = metrics.horizontalAdvance(CCallStatements::kTitles.at(i)) + 16;
                    const int least = i == 4 || i == 10 || i == 11        ? dateTime
                                      : i == CCallStatements::kColumns - 1 ? reason
                                                                           : 60;
                    dbgStat->setColumnWidth(i, std::max(least, title));
                }
            }
            ShowBlock(0, result.first);
            // Every matching record has its row, read or not: the scroll bar
            // and Ctrl+End reach the last one.
            m_model->SetTotal(result.count);
        });
}

void TfrmStat::ShowBlock(int block, const Page& page)
{
    const qint64 first = qint64(block) * kPageSize;
    m_model->SetRows(first, page.rows);
    if (!page.rows.isEmpty())
        m_blockEnds.insert(block, page.after);
    // Records gone since the count leave their rows empty rather than asked for again and again.
    const qint64 expected = std::min<qint64>(kPageSize, std::max<qint64>(m_model->Total(), 0) - first);
    if (page.rows.size() < expected && m_model->Total() >= 0)
        m_model->SetRows(first + page.rows.size(), QList<QVariantList>(expected - page.rows.size()));
}

void TfrmStat::LoadWanted()
{
    if (m_pages->IsBusy() || !m_hasRun)
        return;
    const int block = m_model->NextWanted();
    if (block < 0)
        return;
    const CCallFilter filter = m_lastFilter;
    const QString callRecords = m_context->Db().CountryDatabaseName();
    CLogFile* log = &m_context->Log();
    const quint64 run = m_run;
    // After the block before, when it was read; else passing over the records before it.
    const auto before = m_blockEnds.constFind(block - 1);
    const CCallStatements::PagePosition after =
        before != m_blockEnds.constEnd() ? *before : CCallStatements::PagePosition{};
    const qint64 skip = before != m_blockEnds.constEnd() ? 0 : qint64(block) * kPageSize;
    const qint64 lastId = m_lastId;
    m_loadingBlock = block;
    const bool started = m_pages->Start(
        QStringLiteral("Следующие строки"),
        [callRecords, filter, log, after, lastId, skip](CJobContext& job) {
            return ReadPage(job, callRecords, filter, log, after, lastId, kPageSize, skip);
        },
        [this, run, block](Page&& page) {
            if (run == m_run)
                ShowBlock(block, page);
        });
    if (!started)
        m_model->Unrequest(block); // the view asks again as it scrolls
}

QString TfrmStat::CountText() const
{
    if (!m_hasRun || m_model->Total() < 0)
        return {};
    return QStringLiteral("Кол-во: ") + QString::number(m_model->Total());
}

void TfrmStat::bExcelClick()
{
    if (m_jobs->IsBusy())
        return;
    auto opener = WindowOpener(m_context);
    const QString templatePath = AppFiles::TemplatePath(QLatin1String(kTemplate));
    {
        C2Excel probe(opener.get());
        if (!probe.Connect()) {
            ShowError(C2Excel::kNoSpreadsheet);
            return;
        }
        if (!probe.OpenTemplate(templatePath)) {
            ShowError(C2Excel::kNoTemplate);
            return;
        }
    }
    const bool hasRun = m_hasRun;
    const qint64 lastId = m_lastId; // the grid's records, not those written since
    const CCallFilter filter = m_lastFilter;
    const QString callRecords = m_context->Db().CountryDatabaseName();
    CLogFile* log = &m_context->Log();
    // Every matching record, read again page by page while the sheet is
    // written on the worker; the spreadsheet program is started here.
    m_jobs->Start(
        QStringLiteral("Выгрузка в книгу"),
        [hasRun, lastId, filter, callRecords, log, templatePath, opener](CJobContext& job) {
            C2Excel excel(opener.get());
            excel.SetLog(log);
            if (!excel.OpenTemplate(templatePath))
                throw CExportError(C2Excel::kNoTemplate);
            qint64 n = 0;
            std::shared_ptr<CCallPager> pager;
            if (hasRun) {
                job.SetStage(QStringLiteral("Подсчёт записей"));
                pager = std::make_shared<CCallPager>(job.Database(), callRecords, filter, log);
                pager->SetLastId(lastId);
                n = pager->Count().count;
            }
            job.SetStage(QStringLiteral("Запись книги"));
            CCallExport::Build(excel, pager, n, kExportPageSize, [&job](std::shared_ptr<CRowSource> rows) {
                return std::make_shared<CountedRows>(std::move(rows), &job);
            });
            // Named for the records it holds, beside any older one (_2, _3...):
            // never over a file, and put in place only in the job's commit.
            excel.SetFileName(CCallStatements::FileName(filter));
            return CWorkbookSave::Named(excel, opener->ExportDir(), &job);
        },
        [this, opener](QString&& path) {
            m_context->SetStatusText(UiMessages::WorkbookSaved(path));
            if (!opener->Open(path))
                ShowError(Messages::WorkbookNotShown(path));
            if (m_model->rowCount() > 0)
                dbgStat->setCurrentIndex(m_model->index(m_model->rowCount() - 1, 0));
        });
}

bool TfrmStat::SaveCsv()
{
    if (!m_hasRun || m_jobs->IsBusy())
        return false;
    CUserDialogs& dialogs = m_context->Dialogs();
    const QString proposed =
        CUserPrefs::ProposedPath(QStringLiteral("csv"), GridActions::FileName(dbgStat) + QStringLiteral(".csv"));
    const QString path =
        dialogs.SaveFileNameAt(this, QStringLiteral("Файлы CSV (*.csv)"), QStringLiteral("csv"), proposed);
    if (path.isEmpty())
        return false;
    const qint64 lastId = m_lastId; // the grid's records, not those written since
    const CCallFilter filter = m_lastFilter;
    const QString callRecords = m_context->Db().CountryDatabaseName();
    CLogFile* log = &m_context->Log();
    CWindowContext* context = m_context;
    return m_jobs->Start(
        QStringLiteral("Файл CSV ") + QFileInfo(path).fileName(),
        [lastId, filter, callRecords, log, path](CJobContext& job) {
            CCallPager pager(job.Database(), callRecords, filter, log);
            pager.SetLastId(lastId);
            job.SetStage(QStringLiteral("Запись файла"));
            // Written beside the file, every write checked, synced and renamed
            // into place only when whole; a cancel leaves the older file.
            CReplacingFile file(path);
            file.SetLog(log);
            if (!file.Open())
                throw CExportError(file.Error());
            CReplacingDevice device(file);
            qint64 written = 0;
            const bool ok = CCallCsv::Write(pager, device, kExportPageSize, [&](qint64 n) {
                written = n;
                job.SetRows(n);
            });
            bool committed = false;
            if (ok && device.Finish())
                job.Commit([&] { committed = file.Commit(); });
            if (!committed)
                throw CExportError(file.Error().isEmpty() ? QStringLiteral("Не удалось записать файл «%1»").arg(path)
                                                          : file.Error());
            return written;
        },
        [context, path](qint64 written) {
            CUserPrefs::SetLastFolder(QStringLiteral("csv"), path);
            context->SetStatusText(
                QStringLiteral("Файл CSV записан: %1 (записей: %2)").arg(QDir::toNativeSeparators(path)).arg(written));
        });
}
