/*
 * Drives the subscriber statement window (TfrmTariffs) against a live database server and checks
 * what the operator would see: grids, footers, the status-bar count, proposed file names, written
 * DBF/CSV/XLSX files and the messages collected in m_shown. Fixture reseeds the server before each
 * window test, and the window tests open the window through the frame's "ShowAbon" command and
 * then act on its child widgets found by object name. Click pairs a button press with a wait on
 * the window's job runner, so results are in place before the next check. SlowCallRecords,
 * RunningIds and SessionAlive let the cancel tests hold a statement on the server and watch it end
 * there. StatementPeriodTest needs no server, while StatementWindowTest skips itself without one.
 */
#include "shell/db/CWorkTables.h"
#include "export/C2Excel.h"
#include "TestMain.h"
#include "shell/ui/CFooterGrid.h"
#include "shell/ui/CJobProgress.h"
#include "shell/jobs/CJobRunner.h"
#include "shell/CLogFile.h"
#include "billing/CSummaryStatement.h"
#include "DbfDump.h"
#include "shell/ui/GridActions.h"
#include "billing/ui/TfrmTariffs.h"
#include "billing/ui/CResultPage.h"
#include "reference/ui/TfrmZones.h"
#include "WindowFixture.h"
#include "XlsxDump.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QLabel>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QPushButton>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>
#include <QTabBar>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

// Empties the test database and seeds two subscribers, one group tariff valid from 2000 to 2099,
// one zone row and three calls of subscriber 141101. The calls last 61, 130 and 0 seconds, which
// is where the statement's duration total of 191 comes from; their destination country 7 and zone
// 495 are the ones the zone row lists.
void Fixture()
{
    TestDb::Clear();
    // The calls are dated inside the month DefaultPeriod picks for today, so they fall in the
    // window's default period whatever day the suite runs.
    const QDate month = TfrmTariffs::DefaultPeriod(QDate::currentDate()).first;
    // For example, a default period starting 2026-11-01 gives "2026-11-10 12:00:00" as the time of
    // all three calls.
    const QString day = month.toString(QStringLiteral("yyyy-MM-")) + QStringLiteral("10 12:00:00");
    // Subscriber 142/105 is inserted before 141/101, yet the window lists "141101" first, so the
    // combo's order does not follow insertion order.
    TestDb::ExecAll({
        "insert into tivar.ind (country, zone, ind, comment, ispipe) values (64,142,105,'b',0), (64,141,101,'a',0)",
        "insert into tivar_tarif.group_tariff (id, date, tariff_xr, tariff_gb, imp_cnt, name) values (1, now(), '1', "
        "'2', 1, 'G1')",
        "insert into tivar_tarif.group_tariff_data (id_tariff, tariff_xr, tariff_gb, imp_cnt, period_start, "
        "period_end) "
        "values (1, 150, 250, 2, '2000-01-01 00:00:00', '2099-12-31 23:59:59')",
        "insert into tivar_tarif.zone values (7, '495', NULL, 1)",
        QStringLiteral("insert into tivar.connection (in_country, in_zone, in_ind, incomingCallTime, calledNumber, "
                       "out_country, out_zone, out_ind, duration) values (64,141,101,'%1','495123',7,495,123,61), "
                       "(64,141,101,'%1','495124',7,495,124,130), (64,141,101,'%1','495125',7,495,125,0)")
            .arg(day),
    });
}

// Clicks a button of the window and waits until the job it started, if
// any, has delivered its result.
bool Click(QPushButton* button)
{
    // Finds the owning statement window by walking up the button's parents; a button outside such
    // a window makes the function return false.
    TfrmTariffs* w = nullptr;
    // The loop stops at the first TfrmTariffs ancestor or when the parent chain runs out.
    for (QObject* o = button; o && !w; o = o->parent())
        w = qobject_cast<TfrmTariffs*>(o);
    // click() is synchronous, so a press that starts no job leaves IsBusy false and the wait below
    // returns at once.
    button->click();
    // Short-circuit: without a window there is nothing to wait on. Otherwise this waits up to 60
    // seconds for the job runner to go idle and returns false if it stays busy.
    return w && QTest::qWaitFor([w] { return !w->Jobs()->IsBusy(); }, 60000);
}

// The call records as a view that sleeps on every row: a statement that
// reads them runs until it is killed. The table comes back afterwards.
class SlowCallRecords {
public:
    // Swaps the real table for a view of the same name in which every row costs ten seconds of
    // sleep(). With the fixture's three calls a full read takes about thirty seconds, long enough
    // for the tests to find the statement and cancel it. Use it as a scoped object so the
    // destructor undoes the swap.
    SlowCallRecords()
    {
        // The rename must come first, because the view takes over the table's name.
        TestDb::ExecAll({"rename table tivar.connection to tivar.connection_fast",
                         "create view tivar.connection as select * from tivar.connection_fast where sleep(10) = 0"});
    }
    // Puts the table back when the scope ends, including after a failed check.
    ~SlowCallRecords()
    {
        // The view is dropped before the rename back because both use the same name; "if exists"
        // lets the restore run even when the view was never created.
        TestDb::ExecAll(
            {"drop view if exists tivar.connection", "rename table tivar.connection_fast to tivar.connection"});
    }
};

// Server sessions of the program's user now running a statement that
// contains `marker`.
QStringList RunningIds(const QString& marker)
{
    // Matches processlist rows by user name and by the statement text containing marker, wrapped
    // in SQL LIKE wildcards. Any % or _ inside marker acts as a wildcard too. The result holds
    // session ids as text, ready for SessionAlive.
    return TestDb::Rows(
        QStringLiteral("select id from information_schema.processlist where user = '%1' and info like '%%2%'")
            .arg(TestDb::User(), marker));
}

bool SessionAlive(const QString& id)
{
    // A session id that no longer appears in processlist means the server has ended that session;
    // the id is put into the query unquoted, as a number.
    return !TestDb::Rows(QStringLiteral("select id from information_schema.processlist where id = %1").arg(id))
                .isEmpty();
}

qint64 LogSize()
{
    // The program's log in the working directory; QFileInfo reports 0 for a missing file, so a
    // position taken before the log exists reads from the start.
    return QFileInfo(QStringLiteral("Log.txt")).size();
}

// What the log got since `from`.
QByteArray LogSince(qint64 from)
{
    // Reads the whole log and drops the first `from` bytes. Taken with a LogSize value saved
    // earlier, this yields exactly what one action appended.
    return TestDb::ReadFile(QStringLiteral("Log.txt")).mid(from);
}

} // namespace

// The checks that need no server; they run also where the class below skips.
class StatementPeriodTest : public QObject {
    Q_OBJECT
private slots:
    // Each row pairs a day with the previous calendar month in full: mid-December gives November,
    // the first of January crosses back into the previous year's December, and the end of March in
    // 2024 gives a February ending on the 29th.
    void defaultPeriod_data()
    {
        QTest::addColumn<QDate>("today");
        QTest::addColumn<QDate>("from");
        QTest::addColumn<QDate>("to");
        QTest::newRow("December") << QDate(2026, 12, 12) << QDate(2026, 11, 1) << QDate(2026, 11, 30);
        QTest::newRow("first of January") << QDate(2027, 1, 1) << QDate(2026, 12, 1) << QDate(2026, 12, 31);
        QTest::newRow("leap February") << QDate(2024, 3, 31) << QDate(2024, 2, 1) << QDate(2024, 2, 29);
    }
    // Checks both ends of the pair DefaultPeriod returns for the row's day.
    void defaultPeriod()
    {
        QFETCH(QDate, today);
        QFETCH(QDate, from);
        QFETCH(QDate, to);
        const auto period = TfrmTariffs::DefaultPeriod(today);
        QCOMPARE(period.first, from);
        QCOMPARE(period.second, to);
    }
};

// Window tests that need the server; WindowFixture supplies the frame (m_main), the fake dialogs
// (m_dialogs), the export folder (m_exports), the collected messages (m_shown) and the Child
// lookup.
class StatementWindowTest : public QObject, protected WindowFixture {
    Q_OBJECT
private slots:
    // Runs once for the class: PRICEL_REQUIRE_DB skips the class when no server is available, and
    // only then are the windows started.
    void initTestCase()
    {
        PRICEL_REQUIRE_DB();
        StartWindows();
    }
    // Runs before each test, in this order: reseed the data, reset the remembered settings, then
    // open the frame. The frame's spreadsheet opener is the command "true", which exits without
    // error, and exports go to the temporary folder.
    void init()
    {
        Fixture();
        StartCase(); // what the window remembers starts empty in every test
        OpenFrame({{QStringLiteral("Application/spreadsheet"), QStringLiteral("true")},
                   {QStringLiteral("Application/exportDir"), m_exports->path()}});
        // Every test below relies on the tariff connection; a closed one fails here, before any
        // window opens.
        QVERIFY(m_main->DBTariff().isOpen());
    }
    // Runs after each test, including failed ones.
    void cleanup() { EndCase(); }

    // Checks the window's state on first open and that a second open reuses the same window.
    void opensOnceWithItsDefaults()
    {
        m_main->OpenCommand(QStringLiteral("ShowAbon"));
        // frmTariffs tracks the open statement window; it is kept here so the second open can be
        // compared with it.
        TfrmTariffs* w = frmTariffs;
        auto* subscribers = Child<QComboBox>(w, "dblcbAbonents");
        auto* useArchive = Child<QCheckBox>(w, "CheckBox_UseArchive");
        auto* archiveYear = Child<QComboBox>(w, "ComboBox_ArchiveYear");
        auto* pages = Child<QTabWidget>(w, "PC");
        QVERIFY(w);
        // A second "ShowAbon" must bring back the same window, not create another.
        m_main->OpenCommand(QStringLiteral("ShowAbon"));
        QCOMPARE(frmTariffs, w);
        QCOMPARE(w->windowTitle(), QStringLiteral("Выписка абоненту"));
        // The date fields start on the previous calendar month that DefaultPeriod returns.
        const auto [from, to] = TfrmTariffs::DefaultPeriod(QDate::currentDate());
        QCOMPARE(Child<QDateEdit>(w, "dtpBegin")->date(), from);
        QCOMPARE(Child<QDateEdit>(w, "dtpEnd")->date(), to);
        // The two fixture subscribers, sorted, with none chosen yet (index -1).
        QCOMPARE(subscribers->count(), 2);
        QCOMPARE(subscribers->itemText(0), QStringLiteral("141101"));
        QCOMPARE(subscribers->currentIndex(), -1);
        QVERIFY(!useArchive->isChecked());
        QVERIFY(archiveYear->isHidden());
        // Seven archive years from 2015 down to 2009, newest first and selected, hidden until the
        // archive box is ticked.
        QCOMPARE(archiveYear->count(), 7);
        QCOMPARE(archiveYear->itemText(0), QStringLiteral("2015"));
        QCOMPARE(archiveYear->itemText(6), QStringLiteral("2009"));
        QCOMPARE(archiveYear->currentText(), QStringLiteral("2015"));
        // CheckBox3 and CheckBox2 start ticked and CheckBox1 unticked.
        QVERIFY(Child<QCheckBox>(w, "CheckBox3")->isChecked() && Child<QCheckBox>(w, "CheckBox2")->isChecked() &&
                !Child<QCheckBox>(w, "CheckBox1")->isChecked());
        // Export stays disabled until a statement has been produced.
        QVERIFY(!Child<QPushButton>(w, "bExcel")->isEnabled());
        QCOMPARE(pages->tabText(0), QStringLiteral("Абонент"));
        QCOMPARE(pages->tabText(1), QStringLiteral("Сводная"));

        // Ticking and unticking the archive box shows and hides the year list.
        useArchive->click();
        QVERIFY(!archiveYear->isHidden());
        useArchive->click();
        QVERIFY(archiveYear->isHidden());
    }

    // Without archive tables on the server the archive choice is not offered,
    // and the box says why; the statement then reads the current calls.
    void noArchiveTablesHideTheChoice()
    {
        // Feeds the window an empty year list with the kNoArchive reason, then checks that a run
        // still reads the current calls.
        m_main->OpenCommand(QStringLiteral("ShowAbon"));
        TfrmTariffs* w = frmTariffs;
        auto* useArchive = Child<QCheckBox>(w, "CheckBox_UseArchive");
        auto* archiveYear = Child<QComboBox>(w, "ComboBox_ArchiveYear");
        QVERIFY(!useArchive->isHidden());
        QVERIFY(useArchive->toolTip().isEmpty());
        // Ticked first, so the checks below also show that hiding the box unticks it.
        useArchive->click();
        // Empty years plus a reason: the box is hidden and unticked, the year list emptied, and
        // the reason becomes the box's tooltip.
        w->ShowArchiveYears({}, TfrmTariffs::kNoArchive);
        QVERIFY(useArchive->isHidden());
        QVERIFY(!useArchive->isChecked());
        QVERIFY(archiveYear->isHidden());
        QCOMPARE(archiveYear->count(), 0);
        QCOMPARE(useArchive->toolTip(), QStringLiteral("На сервере нет архивных таблиц"));
        Child<QComboBox>(w, "dblcbAbonents")->setCurrentIndex(0);
        // The run uses the current call table: the fixture's three calls and no message.
        QVERIFY(Click(Child<QPushButton>(w, "bStart")));
        QCOMPARE(Child<CFooterGrid>(w, "DBGridEh_AbonStat")->RowCount(), 3);
        QVERIFY(m_shown.isEmpty());

        // Years again: the choice is back, newest first.
        w->ShowArchiveYears({2025, 2016});
        QVERIFY(!useArchive->isHidden());
        QVERIFY(useArchive->toolTip().isEmpty());
        QCOMPARE(archiveYear->currentText(), QStringLiteral("2025"));
    }

    // The subscriber and the page of the last time come back when the window
    // opens again; a subscriber no longer listed gives way to the first one.
    void remembersSubscriberAndPage()
    {
        // Checks that the subscriber and page chosen last are restored on the next open, with a
        // fallback when the subscriber is gone.
        m_main->OpenCommand(QStringLiteral("ShowAbon"));
        TfrmTariffs* w = frmTariffs;
        QCOMPARE(Child<QComboBox>(w, "dblcbAbonents")->currentIndex(), -1);
        QCOMPARE(Child<QTabWidget>(w, "PC")->currentWidget(), Child<QWidget>(w, "TabSheet_Abonent"));
        // Index 1 is "142105", because the list is sorted.
        Child<QComboBox>(w, "dblcbAbonents")->setCurrentIndex(1);
        Child<QTabWidget>(w, "PC")->setCurrentWidget(Child<QWidget>(w, "TabSheet_All"));
        QVERIFY(w->close());
        // The window is destroyed asynchronously after close(), so the pointer is polled until it
        // clears.
        QTRY_VERIFY(frmTariffs == nullptr);

        // Another run of the program reads the same file.
        m_main.reset();
        CUserPrefs::UseFile(PrefsFile());
        OpenFrame();
        m_main->OpenCommand(QStringLiteral("ShowAbon"));
        w = frmTariffs;
        QCOMPARE(Child<QComboBox>(w, "dblcbAbonents")->currentText(), QStringLiteral("142105"));
        QCOMPARE(Child<QTabWidget>(w, "PC")->currentWidget(), Child<QWidget>(w, "TabSheet_All"));
        // Switches back to the subscriber page before closing, so the next open shows that this
        // page, too, is remembered.
        Child<QTabWidget>(w, "PC")->setCurrentWidget(Child<QWidget>(w, "TabSheet_Abonent"));
        QVERIFY(w->close());
        QTRY_VERIFY(frmTariffs == nullptr);

        // Removes the remembered subscriber from the server. On reopening, the saved "142105" is
        // no longer listed and the first entry is chosen instead.
        TestDb::Exec("delete from tivar.ind where zone = 142 and ind = 105");
        m_main->OpenCommand(QStringLiteral("ShowAbon"));
        w = frmTariffs;
        QCOMPARE(Child<QComboBox>(w, "dblcbAbonents")->currentText(), QStringLiteral("141101"));
        QCOMPARE(Child<QTabWidget>(w, "PC")->currentWidget(), Child<QWidget>(w, "TabSheet_Abonent"));
        QVERIFY(m_shown.isEmpty());
    }

    // The window opens where the page's work starts; after a run (by click
    // or by Enter) the focus is where the operator was, not on the next
    // control ("Г/Б") or the page tab.
    void focusStaysWhereTheOperatorWas()
    {
        // Focus is only tracked in an active window, so the frame is shown and awaited first.
        m_main->show();
        QVERIFY(QTest::qWaitForWindowActive(m_main.get()));
        m_main->OpenCommand(QStringLiteral("ShowAbon"));
        TfrmTariffs* w = frmTariffs;
        // Polled, because the initial focus is set after the window opens.
        QTRY_COMPARE(QApplication::focusWidget(), Child<QComboBox>(w, "dblcbAbonents"));
        Child<QComboBox>(w, "dblcbAbonents")->setCurrentIndex(0);
        // Enter in the subscriber combo starts the statement. The wait is written out here,
        // because Click only covers button presses.
        QTest::keyClick(Child<QComboBox>(w, "dblcbAbonents"), Qt::Key_Return);
        QVERIFY(QTest::qWaitFor(
            [w] { return Child<CFooterGrid>(w, "DBGridEh_AbonStat")->HasResult() && !w->Jobs()->IsBusy(); }, 60000));
        QCOMPARE(QApplication::focusWidget(), Child<QComboBox>(w, "dblcbAbonents"));

        // Focus on the run button beforehand: after the run it must stay there rather than move to
        // the next control.
        Child<QPushButton>(w, "bStart")->setFocus();
        QVERIFY(Click(Child<QPushButton>(w, "bStart")));
        QCOMPARE(Child<CFooterGrid>(w, "DBGridEh_AbonStat")->RowCount(), 3);
        QCOMPARE(QApplication::focusWidget(), Child<QPushButton>(w, "bStart"));

        Child<QTabWidget>(w, "PC")->setCurrentWidget(Child<QWidget>(w, "TabSheet_All"));
        Child<QPushButton>(w, "BitBtn_GetAll")->setFocus();
        // The same rule holds on the summary page for its run button.
        QVERIFY(Click(Child<QPushButton>(w, "BitBtn_GetAll")));
        QVERIFY(Child<CFooterGrid>(w, "DBGridEh_AbonStat_All")->HasResult());
        QCOMPARE(QApplication::focusWidget(), Child<QPushButton>(w, "BitBtn_GetAll"));

        // One moved on during the run stays where it was put.
        {
            // The slow view holds the summary open long enough to move focus during the run.
            SlowCallRecords slow;
            Child<QPushButton>(w, "BitBtn_GetAll")->setFocus();
            Child<QPushButton>(w, "BitBtn_GetAll")->click();
            QVERIFY(w->Jobs()->IsBusy());
            // While the job runs, focus goes to the progress panel's cancel button.
            QCOMPARE(QApplication::focusWidget(), w->Progress()->CancelButton());
            // The operator moves focus to the summary grid during the run; after the cancel it has
            // to stay there rather than return to the run button.
            Child<CFooterGrid>(w, "DBGridEh_AbonStat_All")->View()->setFocus();
            w->Progress()->CancelButton()->click();
            // Cancelling only asks the job to stop, so idleness is polled.
            QTRY_VERIFY(!w->Jobs()->IsBusy());
            QCOMPARE(QApplication::focusWidget(), Child<CFooterGrid>(w, "DBGridEh_AbonStat_All")->View());
        }

        // Opened again on the summary page kept from before: on its run button.
        QVERIFY(w->close());
        QTRY_VERIFY(frmTariffs == nullptr);
        // The page kept from before is the summary, so focus lands on its run button rather than
        // the subscriber combo.
        m_main->OpenCommand(QStringLiteral("ShowAbon"));
        w = frmTariffs;
        QTRY_COMPARE(QApplication::focusWidget(), Child<QPushButton>(w, "BitBtn_GetAll"));
    }

    // Pages turn by keyboard anywhere in the window; Ctrl+Tab stays the
    // frame's and switches the child windows.
    void pagesTurnByKeyboard()
    {
        // Keyboard shortcuts need an active window, so the frame is shown and awaited.
        m_main->show();
        QVERIFY(QTest::qWaitForWindowActive(m_main.get()));
        // A zones window opened first gives Ctrl+Tab a second child window to switch to.
        m_main->OpenCommand(QStringLiteral("ShowZone"));
        m_main->OpenCommand(QStringLiteral("ShowAbon"));
        TfrmTariffs* w = frmTariffs;
        auto* subscriberPage = Child<QWidget>(w, "TabSheet_Abonent");
        auto* summaryPage = Child<QWidget>(w, "TabSheet_All");
        QCOMPARE(Child<QTabWidget>(w, "PC")->currentWidget(), subscriberPage);
        Child<QDateEdit>(w, "dtpBegin")->setFocus();
        struct Step {
            int key;
            Qt::KeyboardModifiers modifiers;
            QWidget* page;
        };
        // Each step is a key press and the page expected afterwards. Ctrl+PageDown and Ctrl+PageUp
        // step through the pages, and PageUp from the subscriber page wraps to the comparison
        // page, which is therefore last. Alt with a digit jumps to that page number, and a number
        // with no page leaves the current one.
        const QList<Step> steps{
            {Qt::Key_PageDown, Qt::ControlModifier, summaryPage},
            {Qt::Key_PageDown, Qt::ControlModifier, Child<CResultPage>(w, "TabSheet_Unpriced")},
            {Qt::Key_PageUp, Qt::ControlModifier, summaryPage},
            {Qt::Key_PageUp, Qt::ControlModifier, subscriberPage},
            {Qt::Key_PageUp, Qt::ControlModifier, Child<CResultPage>(w, "TabSheet_Compare")}, // round the end
            {Qt::Key_2, Qt::AltModifier, summaryPage},
            {Qt::Key_1, Qt::AltModifier, subscriberPage},
            {Qt::Key_9, Qt::AltModifier, subscriberPage}, // no such page
        };
        for (const Step& step : steps) {
            // The key goes to whatever widget holds focus, so the shortcuts must work from any
            // control of the window.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key(step.key), step.modifiers);
            QCOMPARE(Child<QTabWidget>(w, "PC")->currentWidget(), step.page);
        }
        // The tab's tooltip names its shortcut: the second page mentions Alt+2.
        QVERIFY(Child<QTabWidget>(w, "PC")->tabToolTip(1).contains(QStringLiteral("Alt+2")));

        // Ctrl+Tab from inside the pages: the other window, the same page.
        QCOMPARE(m_main->Mdi()->activeSubWindow()->widget(), w);
        // With the window's own tab bar focused, Ctrl+Tab still goes to the frame and activates
        // the zones window, leaving this window's page unchanged.
        Child<QTabWidget>(w, "PC")->tabBar()->setFocus();
        QTest::keyClick(Child<QTabWidget>(w, "PC")->tabBar(), Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(Child<QTabWidget>(w, "PC")->currentWidget(), subscriberPage);
        QCOMPARE(m_main->Mdi()->activeSubWindow()->widget(), frmZones);
    }

    // The DBF and CSV dialogs propose the period as the name, in the folder
    // the last file of the kind went to.
    void saveDialogsProposeThePeriod()
    {
        // Adds the channel row that gives 141101 a line in the summary to export.
        TestDb::Exec("insert into tivar.channel (country, zone, ind, ac, point) values (64,'141','101',1,1)");
        m_main->OpenCommand(QStringLiteral("ShowAbon"));
        TfrmTariffs* w = frmTariffs;
        // Checks the names and folders the save dialogs propose, per file kind.
        auto* pages = Child<QTabWidget>(w, "PC");
        auto* summaryButton = Child<QPushButton>(w, "BitBtn_GetAll");
        auto* periodStart = Child<QDateEdit>(w, "dtpBegin");
        auto* dbfButton = Child<QPushButton>(w, "BitBtn_GetAll_DBF");
        auto* periodEnd = Child<QDateEdit>(w, "dtpEnd");
        pages->setCurrentWidget(Child<QWidget>(w, "TabSheet_All"));
        QVERIFY(Click(summaryButton));
        // The month part of the expected names, such as "2026-11".
        const QString month = periodStart->date().toString(QStringLiteral("yyyy-MM"));
        // The folder for the first DBF, chosen through the fake dialog below.
        QDir(m_exports->path()).mkdir(QStringLiteral("dbf"));
        // The fake dialog answers with saveAs and records each proposed path in proposals. An
        // empty saveAs acts as a cancelled dialog.
        m_dialogs->saveAs = m_exports->filePath(QStringLiteral("dbf/chosen.dbf"));
        QVERIFY(Click(dbfButton));
        QVERIFY(QFile::exists(m_dialogs->saveAs));
        // The second save is proposed in the dbf folder the first one went to.
        QVERIFY(Click(dbfButton));
        // Part of a month: both days in the name.
        periodStart->setDate(periodStart->date().addDays(1));
        // The summary is run again, because the date change above cleared it.
        QVERIFY(Click(summaryButton));
        m_dialogs->saveAs.clear();
        // Cancelled, but the proposal is still recorded: the name now carries both days of the
        // partial period.
        QVERIFY(Click(dbfButton));
        // Three proposals in order: the home folder with the month before any DBF was saved, then
        // the dbf folder with the month, then the dbf folder with both dates.
        QCOMPARE(
            m_dialogs->proposals,
            QStringList({QDir::home().filePath(QStringLiteral("Сводная_%1.dbf").arg(month)),
                         m_exports->filePath(QStringLiteral("dbf/Сводная_%1.dbf").arg(month)),
                         m_exports->filePath(QStringLiteral("dbf/Сводная_%1_%2.dbf")
                                                 .arg(periodStart->date().toString(QStringLiteral("yyyy-MM-dd")),
                                                      periodEnd->date().toString(QStringLiteral("yyyy-MM-dd"))))}));

        // CSV of the summary and of a statement: their own folder, the period in the name.
        m_dialogs->proposals.clear();
        // CSV folders are remembered apart from DBF folders: the first CSV is proposed in the home
        // folder, with the start still one day in.
        m_dialogs->saveAs = m_exports->filePath(QStringLiteral("summary.csv"));
        QVERIFY(GridActions::SaveCsv(Child<CFooterGrid>(w, "DBGridEh_AbonStat_All")->View()));
        QVERIFY(QFile::exists(m_dialogs->saveAs));
        // The save is confirmed where the operator looks, with the path.
        QCOMPARE(m_main->StatusText(),
                 QStringLiteral("Файл CSV записан: %1").arg(QDir::toNativeSeparators(m_dialogs->saveAs)));
        pages->setCurrentWidget(Child<QWidget>(w, "TabSheet_Abonent"));
        // Moving the start back to the first of the month closes the summary and makes the
        // statement's name use the month alone.
        periodStart->setDate(periodStart->date().addDays(-1));
        Child<QComboBox>(w, "dblcbAbonents")->setCurrentIndex(0);
        QVERIFY(Click(Child<QPushButton>(w, "bStart")));
        m_dialogs->saveAs.clear();
        // The dialog is cancelled, so SaveCsv returns false; the proposal comes from the export
        // folder where the summary CSV went.
        QVERIFY(!GridActions::SaveCsv(Child<CFooterGrid>(w, "DBGridEh_AbonStat")->View()));
        QCOMPARE(m_dialogs->proposals,
                 QStringList({QDir::home().filePath(
                                  QStringLiteral("Сводная_%1_%2.csv")
                                      .arg(periodStart->date().addDays(1).toString(QStringLiteral("yyyy-MM-dd")),
                                           periodEnd->date().toString(QStringLiteral("yyyy-MM-dd")))),
                              m_exports->filePath(QStringLiteral("Выписка_141101_%1.csv").arg(month))}));
    }

    // Checks a statement run, its totals and formatting, and which changes clear the result.
    void runShowsRowsAndClosesOnChanges()
    {
        m_main->OpenCommand(QStringLiteral("ShowAbon"));
        TfrmTariffs* w = frmTariffs;
        auto* startButton = Child<QPushButton>(w, "bStart");
        auto* statement = Child<CFooterGrid>(w, "DBGridEh_AbonStat");
        auto* subscribers = Child<QComboBox>(w, "dblcbAbonents");
        auto* excelButton = Child<QPushButton>(w, "bExcel");
        auto* periodEnd = Child<QDateEdit>(w, "dtpEnd");
        // Without a subscriber, Click returns true because no job is started, and the grid stays
        // empty.
        QVERIFY(Click(startButton)); // no subscriber: nothing at all
        QVERIFY(!statement->HasResult());

        subscribers->setCurrentIndex(0);
        QVERIFY(Click(startButton));
        QCOMPARE(statement->RowCount(), 3);
        // The frame's status bar shows the row count of the statement.
        QCOMPARE(m_main->CountText(), QStringLiteral("Кол-во: 3"));
        QVERIFY(excelButton->isEnabled());
        QCOMPARE(w->StatementTitle(), QStringLiteral("Исходящие соединения для абонента 141101"));
        QCOMPARE(statement->Footer(QStringLiteral("incomingCallTime")), QStringLiteral("Всего"));
        // The seconds total is the fixture's 61 + 130 + 0.
        QCOMPARE(statement->Footer(QStringLiteral("duration")), QStringLiteral("191"));
        QCOMPARE(statement->Footer(QStringLiteral("duration_min")), QStringLiteral("4"));
        QCOMPARE(statement->Footer(QStringLiteral("xr_price")).toDouble(), 6.0);
        QCOMPARE(statement->Footer(QStringLiteral("imp_price")), QStringLiteral("8"));
        // The amounts as the program shows them in Russian: two decimals
        // after a comma in the cells (copied rows too) and the footer.
        {
            // Switches the view to Russian formatting, checks it, and restores the default locale
            // at the end of the block.
            const QLocale russian(QLocale::Russian, QLocale::Russia);
            statement->View()->setLocale(russian);
            QStringList amounts;
            // Column 5 of each shown row, with the Russian locale passed in, is the amount as the
            // operator would see or copy it.
            for (const QStringList& row : GridActions::ShownRows(statement->View(), false, russian))
                amounts << row.value(5); // after the time, number, seconds, minutes and tariff
            // At least one amount must be present, so the format check below cannot pass on empty
            // cells alone.
            QVERIFY2(!amounts.join(QString()).isEmpty(), qPrintable(amounts.join(QLatin1Char('|'))));
            for (const QString& amount : amounts)
                QVERIFY2(amount.isEmpty() ||
                             QRegularExpression(QStringLiteral("^\\d+,\\d\\d$")).match(amount).hasMatch(),
                         qPrintable(amounts.join(QLatin1Char('|'))));
            // The amount footer follows the locale ("6,00"), while imp_price is written as a plain
            // integer.
            QCOMPARE(statement->ShownFooter(QStringLiteral("xr_price")), QStringLiteral("6,00"));
            QCOMPARE(statement->ShownFooter(QStringLiteral("imp_price")), QStringLiteral("8"));
            statement->View()->setLocale(QLocale());
        }
        // The cname column has no footer.
        QVERIFY(statement->Footer(QStringLiteral("cname")).isEmpty());
        // The grid shows its columns in the designed order with two-level titles.
        QTableView* view = statement->View();
        const auto* model = view->model();
        // logicalIndex maps visual positions to model columns, so this checks the order shown on
        // screen. Two-level titles join their levels with '|'.
        QCOMPARE(model->headerData(view->horizontalHeader()->logicalIndex(2), Qt::Horizontal).toString(),
                 QStringLiteral("Длительность|в сек"));
        QCOMPARE(model->headerData(view->horizontalHeader()->logicalIndex(4), Qt::Horizontal).toString(),
                 QStringLiteral("Тариф"));

        // No subscriber chosen any more: "Получить" does nothing, the result stays.
        subscribers->setCurrentIndex(-1);
        QVERIFY(Click(startButton));
        QCOMPARE(statement->RowCount(), 3);

        subscribers->setCurrentIndex(0);
        // Ticking the box leaves the shown result alone; the next run returns one row fewer.
        Child<QCheckBox>(w, "CheckBox1")->click(); // takes effect at the next run only
        QCOMPARE(statement->RowCount(), 3);
        QVERIFY(Click(startButton));
        QCOMPARE(statement->RowCount(), 2);

        // A date change clears the result and disables export immediately.
        periodEnd->setDate(periodEnd->date().addDays(-1));
        QVERIFY(!statement->HasResult());
        QVERIFY(!excelButton->isEnabled());

        QVERIFY(Click(startButton));
        QVERIFY(excelButton->isEnabled());
        // The activated signal, the one a user's choice sends, clears the result. A programmatic
        // setCurrentIndex does not.
        emit subscribers->activated(1);
        QVERIFY(!statement->HasResult());
        QVERIFY(!excelButton->isEnabled());
    }

    // The count stays through menu hints and always tells the page shown.
    void countFollowsThePageShown()
    {
        // Two channel rows, so the summary has two lines while the statement has three.
        TestDb::Exec("insert into tivar.channel (country, zone, ind, ac, point) values (64,'141','101',1,1), "
                     "(64,'142','105',1,2)");
        m_main->OpenCommand(QStringLiteral("ShowAbon"));
        TfrmTariffs* w = frmTariffs;
        auto* subscribers = Child<QComboBox>(w, "dblcbAbonents");
        auto* startButton = Child<QPushButton>(w, "bStart");
        auto* pages = Child<QTabWidget>(w, "PC");
        auto* summaryPage = Child<QWidget>(w, "TabSheet_All");
        // The count lives in its own status-bar label named "Count".
        auto* field = m_main->statusBar()->findChild<QLabel*>(QStringLiteral("Count"));
        QVERIFY(field);
        QCOMPARE(m_main->CountText(), QString());
        subscribers->setCurrentIndex(0);
        QVERIFY(Click(startButton));
        QCOMPARE(m_main->CountText(), QStringLiteral("Кол-во: 3"));

        // What a menu does with its hints, and the empty hint on leaving it.
        QStatusTipEvent hint(QStringLiteral("Выборка информации по абоненту"));
        QCoreApplication::sendEvent(m_main.get(), &hint);
        QStatusTipEvent leave{QString()};
        QCoreApplication::sendEvent(m_main.get(), &leave);
        QCOMPARE(field->text(), QStringLiteral("Кол-во: 3"));

        // The summary page has not been run yet, so the count is empty there.
        pages->setCurrentWidget(summaryPage);
        QCOMPARE(m_main->CountText(), QString());
        QVERIFY(Click(Child<QPushButton>(w, "BitBtn_GetAll")));
        QCOMPARE(m_main->CountText(), QStringLiteral("Кол-во: 2"));
        pages->setCurrentWidget(Child<QWidget>(w, "TabSheet_Abonent"));
        // Switching pages shows the count of that page's own last result.
        QCOMPARE(m_main->CountText(), QStringLiteral("Кол-во: 3"));

        // Another subscriber: nothing shown until the next run.
        subscribers->setCurrentIndex(1);
        emit subscribers->activated(1);
        QCOMPARE(m_main->CountText(), QString());
        QVERIFY(Click(startButton));
        QCOMPARE(m_main->CountText(), QStringLiteral("Кол-во: 0"));
        pages->setCurrentWidget(summaryPage);
        QCOMPARE(m_main->CountText(), QStringLiteral("Кол-во: 2"));

        QVERIFY(w->close());
        QTRY_VERIFY(frmTariffs == nullptr);
        // Closing the window clears the count; polled, because the window goes away
        // asynchronously.
        QTRY_COMPARE(m_main->CountText(), QString());
    }

    // The footer stays under its columns whatever the scrolling and widths.
    void footerFollowsTheColumns()
    {
        // Checks that the footer stays aligned with the grid's columns.
        m_main->show();
        m_main->OpenCommand(QStringLiteral("ShowAbon"));
        TfrmTariffs* w = frmTariffs;
        auto* statement = Child<CFooterGrid>(w, "DBGridEh_AbonStat");
        Child<QComboBox>(w, "dblcbAbonents")->setCurrentIndex(0);
        QVERIFY(Click(Child<QPushButton>(w, "bStart")));
        // Narrower than the columns, so the horizontal scroll bar comes into play.
        m_main->resize(500, 400); // narrower than the columns: the grid scrolls
        QTableView* view = statement->View();
        QScrollBar* bar = view->horizontalScrollBar();
        QTRY_VERIFY(bar->maximum() > 0);
        // For each visible model column, maps the column's left edge from the viewport into the
        // statement widget's coordinates and compares it, along with the width, to the footer
        // cell. Pending events are processed first so the footer has caught up with the last
        // scroll, resize or move.
        const auto aligned = [&](const char* when) {
            QCoreApplication::processEvents();
            for (int logical = 0; logical < view->model()->columnCount(); ++logical) {
                if (view->isColumnHidden(logical))
                    continue;
                // Where the grid itself draws the column.
                const QRect expected(
                    view->viewport()->mapTo(statement, QPoint(view->columnViewportPosition(logical), 0)),
                    QSize(view->columnWidth(logical), 1));
                const QRect footer = statement->FooterRect(logical);
                QVERIFY2(footer.left() == expected.left() && footer.width() == expected.width(),
                         qPrintable(QStringLiteral("%1, column %2: footer at %3+%4, cells at %5+%6")
                                        .arg(when)
                                        .arg(logical)
                                        .arg(footer.left())
                                        .arg(footer.width())
                                        .arg(expected.left())
                                        .arg(expected.width())));
            }
        };
        aligned("not scrolled");
        bar->setValue(bar->maximum() / 2);
        aligned("half way");
        bar->setValue(bar->maximum());
        aligned("scrolled right");
        // FieldNames is taken to list the model columns in order, so the index of "duration" is
        // that column's logical index, which resizeSection expects.
        const int duration = static_cast<int>(statement->FieldNames().indexOf(QStringLiteral("duration")));
        view->horizontalHeader()->resizeSection(duration, 200);
        aligned("a column widened");
        // moveSection takes visual positions: the first column shown moves to the fourth place.
        view->horizontalHeader()->moveSection(0, 3);
        aligned("a column moved");
    }

    // With a larger configured font the columns grow with it and no value,
    // title, total or button text is cut short.
    void largerFontScalesTheGrid()
    {
        // Column widths per configured font size, listed for the visible columns in logical order,
        // so the two lists can be compared index by index.
        QMap<int, QList<int>> widths;
        for (const int size : {8, 12}) {
            // Reopens the frame with the font size; the window and grid are rebuilt for each size.
            OpenFrame({{QStringLiteral("Application/fontSize"), QString::number(size)}});
            m_main->show();
            m_main->OpenCommand(QStringLiteral("ShowAbon"));
            TfrmTariffs* w = frmTariffs;
            auto* startButton = Child<QPushButton>(w, "bStart");
            Child<QComboBox>(w, "dblcbAbonents")->setCurrentIndex(0);
            QVERIFY(Click(startButton));
            QCoreApplication::processEvents();
            CFooterGrid* grid = Child<CFooterGrid>(w, "DBGridEh_AbonStat");
            QTableView* view = grid->View();
            const QFontMetrics cells(view->font());
            const QFontMetrics titles(view->horizontalHeader()->font());
            const QFontMetrics totals(grid->FooterBar()->font());
            const QStringList fields = grid->FieldNames();
            for (int logical = 0; logical < fields.size(); ++logical) {
                if (view->isColumnHidden(logical))
                    continue;
                const int width = view->columnWidth(logical);
                widths[size] << width;
                // Only the last level of a two-level title is checked against the width.
                const QString title = view->model()->headerData(logical, Qt::Horizontal).toString().section('|', -1);
                // The checks allow a margin of 8 pixels for titles and cells and 9 for footers.
                QVERIFY2(titles.horizontalAdvance(title) + 8 <= width, qPrintable(title));
                QVERIFY2(totals.horizontalAdvance(grid->Footer(fields[logical])) + 9 <= width,
                         qPrintable(fields[logical]));
                for (int row = 0; row < view->model()->rowCount(); ++row) {
                    const QModelIndex index = view->model()->index(row, logical);
                    // Cell text is formatted through the view's delegate and locale, so the
                    // measured text is what is drawn.
                    const QString text = static_cast<QStyledItemDelegate*>(view->itemDelegate())
                                             ->displayText(index.data(), view->locale());
                    QVERIFY2(cells.horizontalAdvance(text) + 8 <= width, qPrintable(text));
                }
            }
            // Rows and the footer bar must be at least 4 pixels taller than their font.
            QVERIFY(view->rowHeight(0) >= cells.height() + 4);
            QVERIFY(grid->FooterBar()->height() >= totals.height() + 4);
            for (QPushButton* button : {startButton, Child<QPushButton>(w, "bExcel")})
                QVERIFY2(QFontMetrics(button->font()).horizontalAdvance(button->text()) < button->width(),
                         qPrintable(button->text()));
            // The larger size reaches the window's own font, and 8 leaves it at some other size.
            QCOMPARE(w->font().pointSize() == 12, size == 12);
        }
        // The same number of visible columns at both sizes. Each one must be strictly wider at 12
        // than at 8.
        QCOMPARE(widths[8].size(), widths[12].size());
        for (int i = 0; i < widths[8].size(); ++i)
            QVERIFY2(widths[12][i] > widths[8][i], qPrintable(QString::number(i)));
    }

    // Checks the statement workbook: its name, a second export beside it, and cell values.
    void exportFillsTheWorkbook()
    {
        m_main->OpenCommand(QStringLiteral("ShowAbon"));
        TfrmTariffs* w = frmTariffs;
        auto* excelButton = Child<QPushButton>(w, "bExcel");
        Child<QComboBox>(w, "dblcbAbonents")->setCurrentIndex(0);
        QVERIFY(Click(Child<QPushButton>(w, "bStart")));
        Child<QCheckBox>(w, "CheckBox2")->setChecked(false); // Г/Б only
        QVERIFY(Click(excelButton));
        // With the opener "true" from init, no message may appear.
        QVERIFY2(m_shown.isEmpty(), qPrintable(m_shown.join('\n')));
        // Named after what it holds: the subscriber and the period.
        const QString name =
            QStringLiteral("Выписка_141101_") +
            CUserPrefs::PeriodName(Child<QDateEdit>(w, "dtpBegin")->date(), Child<QDateEdit>(w, "dtpEnd")->date());
        const QStringList files = QDir(m_exports->path()).entryList({QStringLiteral("*.xlsx")});
        QCOMPARE(files, QStringList{name + QStringLiteral(".xlsx")});
        // Again: a name of its own beside it, the first one left as it was.
        const QDateTime first = QFileInfo(QDir(m_exports->path()).filePath(files.first())).lastModified();
        QVERIFY(Click(excelButton));
        // The second export gets the suffix _2 next to the first file.
        QCOMPARE(QDir(m_exports->path()).entryList({QStringLiteral("*.xlsx")}, QDir::Files, QDir::Name),
                 (QStringList{name + QStringLiteral(".xlsx"), name + QStringLiteral("_2.xlsx")}));
        QCOMPARE(QFileInfo(QDir(m_exports->path()).filePath(files.first())).lastModified(), first);
        const XlsxDump x = XlsxDump::Read(QDir(m_exports->path()).filePath(files.first()));
        QVERIFY2(x.error.isEmpty(), qPrintable(x.error));
        QCOMPARE(x.Value(QStringLiteral("A1")).toString(), QStringLiteral("Исходящие соединения для абонента 141101"));
        QCOMPARE(x.Value(QStringLiteral("D10")).toDouble(), 3.0); // n + 7
        QCOMPARE(x.Value(QStringLiteral("D11")).toDouble(), 191.0); // length
        QCOMPARE(x.Value(QStringLiteral("D12")).toDouble(), 6.0); // Х/Р: 4 minutes at 1.50
        QCOMPARE(x.Value(QStringLiteral("D13")).toDouble(), 10.0); // Г/Б
        QCOMPARE(x.Value(QStringLiteral("D14")).toDouble(), 8.0);
        // B7 holds 495125, the number called by the third fixture call, stored as a number.
        QCOMPARE(x.Value(QStringLiteral("B7")).toDouble(), 495125.0);
    }

    // A workbook that the spreadsheet program cannot show is saved all the
    // same, and the operator is told where; one that cannot be saved at all
    // gets the message of a missing spreadsheet program.
    void workbookNotShown_data()
    {
        // opener is the command the frame uses to show a workbook; saved says whether the file
        // must exist afterwards; told is a piece of the message expected, and empty means no
        // message.
        QTest::addColumn<QString>("opener");
        QTest::addColumn<bool>("saved");
        QTest::addColumn<QString>("told");
        QTest::newRow("shown") << "true" << true << QString();
        // A missing program and a plain text file both fail to start. "false" and the shell
        // command exit with 1 and 3, and the exit code must appear in the message. Quoted
        // arguments are passed through to the shell.
        QTest::newRow("opener missing") << "no-such-program-here" << true << "не запустилась";
        QTest::newRow("opener not a program") << "/etc/hostname" << true << "не запустилась";
        QTest::newRow("opener fails") << "false" << true << "(код завершения 1)";
        QTest::newRow("opener fails with arguments") << "sh -c \"exit 3\" sh" << true << "(код завершения 3)";
        QTest::newRow("folder not writable") << "true" << false << C2Excel::kNoSpreadsheet;
    }
    // Checks the saved file and the message for each opener and folder case of the data rows.
    void workbookNotShown()
    {
        QFETCH(QString, opener);
        QFETCH(bool, saved);
        QFETCH(QString, told);
        QString folder = m_exports->filePath(QStringLiteral("workbooks"));
        if (!saved) {
            // A plain file named "workbooks" makes the folder "workbooks/inner" impossible to
            // create, so the workbook cannot be saved at all.
            QFile blocker(folder); // a file where the folder should be
            QVERIFY(blocker.open(QIODevice::WriteOnly));
            folder += QStringLiteral("/inner");
        }
        // The frame is reopened with the row's opener and folder, replacing the ones from init.
        OpenFrame(
            {{QStringLiteral("Application/spreadsheet"), opener}, {QStringLiteral("Application/exportDir"), folder}});
        m_main->OpenCommand(QStringLiteral("ShowAbon"));
        Child<QComboBox>(frmTariffs, "dblcbAbonents")->setCurrentIndex(0);
        QVERIFY(Click(Child<QPushButton>(frmTariffs, "bStart")));
        QVERIFY(Click(Child<QPushButton>(frmTariffs, "bExcel")));
        const QStringList files = QDir(folder).entryList({QStringLiteral("Выписка_*.xlsx")});
        QCOMPARE(files.size(), saved ? 1 : 0);
        if (told.isEmpty()) {
            // The opener runs asynchronously, so the check waits briefly before taking the absence
            // of a message as no failure.
            QTest::qWait(300); // a failing opener would have been told by now
            QVERIFY2(m_shown.isEmpty(), qPrintable(m_shown.join('\n')));
            return;
        }
        // One message, containing the expected text and, when the file was saved, its full path;
        // the saved file must still read back without error.
        QTRY_COMPARE(m_shown.size(), 1);
        QVERIFY2(m_shown[0].contains(told), qPrintable(m_shown[0]));
        if (saved) {
            QVERIFY2(m_shown[0].contains(QDir(folder).filePath(files.first())), qPrintable(m_shown[0]));
            const XlsxDump x = XlsxDump::Read(QDir(folder).filePath(files.first()));
            QVERIFY2(x.error.isEmpty(), qPrintable(x.error));
        }
    }

    // Closing always succeeds, even when the server ended the session (a
    // restart): the work tables were the session's and went with it. The
    // next window's first statement opens the connection again.
    void closeAlwaysSucceeds()
    {
        // One channel row, so the summary has one line.
        TestDb::Exec("insert into tivar.channel (country, zone, ind, ac, point) values (64,'141','101',1,1)");
        m_main->OpenCommand(QStringLiteral("ShowAbon"));
        QVERIFY(Click(Child<QPushButton>(frmTariffs, "BitBtn_GetAll")));
        QCOMPARE(Child<CFooterGrid>(frmTariffs, "DBGridEh_AbonStat_All")->RowCount(), 1);
        // Ending the window's connection from the server side stands for a restart that dropped
        // the session and its work tables.
        TestDb::Kill(TestDb::ConnectionId(m_main->DBTariff()));
        // Close must succeed without a message even though the connection is dead.
        QVERIFY(frmTariffs->close());
        QTRY_VERIFY(frmTariffs == nullptr);
        QVERIFY2(m_shown.isEmpty(), qPrintable(m_shown.join('\n')));
        // A new window with nothing chosen; its summary run reconnects and gives the same single
        // row.
        m_main->OpenCommand(QStringLiteral("ShowAbon")); // a fresh window
        QVERIFY(frmTariffs);
        QCOMPARE(Child<QComboBox>(frmTariffs, "dblcbAbonents")->currentIndex(), -1);
        QVERIFY(Click(Child<QPushButton>(frmTariffs, "BitBtn_GetAll")));
        QCOMPARE(Child<CFooterGrid>(frmTariffs, "DBGridEh_AbonStat_All")->RowCount(), 1);
        QVERIFY(frmTariffs->close());
    }

    // The page "Сводная": the summary, its workbook and its DBF file.
    void summaryPage()
    {
        // Three channel rows, one of them (143/107) a subscriber with no seeded subscriber entry
        // or call.
        TestDb::Exec("insert into tivar.channel (country, zone, ind, ac, point) values (64,'141','101',1,1), "
                     "(64,'142','105',1,2), (64,'143','107',1,3)");
        m_main->OpenCommand(QStringLiteral("ShowAbon"));
        TfrmTariffs* w = frmTariffs;
        auto* summaryExcelButton = Child<QPushButton>(w, "BitBtn_GetAll_ToExcel");
        auto* dbfButton = Child<QPushButton>(w, "BitBtn_GetAll_DBF");
        auto* summaryButton = Child<QPushButton>(w, "BitBtn_GetAll");
        auto* periodStart = Child<QDateEdit>(w, "dtpBegin");
        QCOMPARE(Child<QCheckBox>(w, "CheckBox_SplitByZone")->text(), QStringLiteral("Разбить по тариф. зонам"));
        // The summary's export buttons stay disabled until the summary has run.
        QVERIFY(!summaryExcelButton->isEnabled() && !dbfButton->isEnabled());
        Child<QCheckBox>(w, "CheckBox1")->setChecked(true); // "successful only" does not touch the summary
        Child<QTabWidget>(w, "PC")->setCurrentWidget(Child<QWidget>(w, "TabSheet_All"));
        QVERIFY(Click(summaryButton));
        QCOMPARE(Child<CFooterGrid>(w, "DBGridEh_AbonStat_All")->RowCount(), 3);
        QCOMPARE(m_main->CountText(), QStringLiteral("Кол-во: 3"));
        QVERIFY(summaryExcelButton->isEnabled() && dbfButton->isEnabled());
        QCOMPARE(Child<CFooterGrid>(w, "DBGridEh_AbonStat_All")->Footer(QStringLiteral("duration_min")),
                 QStringLiteral("4"));
        QCOMPARE(Child<CFooterGrid>(w, "DBGridEh_AbonStat_All")->Footer(QStringLiteral("xr_price")).toDouble(), 6.0);

        // DBF of all rows: only the subscriber with a positive amount.
        m_dialogs->saveAs = m_exports->filePath(QStringLiteral("all.dbf"));
        QVERIFY(Click(dbfButton));
        QVERIFY2(m_shown.isEmpty(), qPrintable(m_shown.join('\n')));
        // Records start at byte 97 of this file. The one record begins with the dBASE deletion
        // flag (a space) and ends with the end-of-file mark 0x1A.
        QCOMPARE(TestDb::ReadFile(m_dialogs->saveAs).mid(97), QByteArray(" 141101        6.00\x1A"));

        // A row chosen with Ctrl+click that has no amount: an empty table.
        QTableView* view = Child<CFooterGrid>(w, "DBGridEh_AbonStat_All")->View();
        // A Ctrl+click on row 1, a subscriber without an amount, makes that row the only
        // selection.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier,
                          view->visualRect(view->model()->index(1, 0)).center());
        QCOMPARE(Child<CFooterGrid>(w, "DBGridEh_AbonStat_All")->SelectedRows(), QList<int>{1});
        m_dialogs->saveAs = m_exports->filePath(QStringLiteral("selected.dbf"));
        QVERIFY(Click(dbfButton));
        // Only the 97 bytes before the records: the selected row has no amount, so nothing is
        // written after them.
        QCOMPARE(TestDb::ReadFile(m_dialogs->saveAs).size(), 97);

        // Cancelled dialog: nothing.
        m_dialogs->saveAs.clear();
        QVERIFY(Click(dbfButton));
        QVERIFY(m_shown.isEmpty());

        // A folder that is gone by now: told, nothing written.
        m_dialogs->saveAs = m_exports->filePath(QStringLiteral("gone/x.dbf"));
        QVERIFY(Click(dbfButton));
        QCOMPARE(m_shown.size(), 1);
        QVERIFY(m_shown[0].contains(m_dialogs->saveAs));
        m_shown.clear();

        // The summary workbook is named "Сводная_" plus the period name and is announced in the
        // status bar with its path.
        QVERIFY(Click(summaryExcelButton));
        QVERIFY2(m_shown.isEmpty(), qPrintable(m_shown.join('\n')));
        QVERIFY(QFile::exists(
            QDir(m_exports->path())
                .filePath(QStringLiteral("Сводная_") +
                          CUserPrefs::PeriodName(periodStart->date(), Child<QDateEdit>(w, "dtpEnd")->date()) +
                          QStringLiteral(".xlsx"))));
        const QStringList files = QDir(m_exports->path()).entryList({QStringLiteral("Сводная_*.xlsx")});
        QCOMPARE(files.size(), 1);
        QCOMPARE(m_main->StatusText(),
                 QStringLiteral("Книга сохранена: %1").arg(QDir(m_exports->path()).filePath(files.first())));
        const XlsxDump x = XlsxDump::Read(QDir(m_exports->path()).filePath(files.first()));
        QVERIFY2(x.error.isEmpty(), qPrintable(x.error));
        QCOMPARE(x.Value(QStringLiteral("A1")).toString(),
                 QStringLiteral("Суммарная статистика исходящих вызовов всех абонентов"));
        // Rows are in subscriber order: 141101 in row 4 and 143107 two rows further down.
        QCOMPARE(x.Value(QStringLiteral("A4")).toDouble(), 141101.0); // the block from row 4
        QCOMPARE(x.Value(QStringLiteral("A6")).toDouble(), 143107.0);
        QCOMPARE(x.Value(QStringLiteral("A10")).toString(), QStringLiteral("Итого: ")); // n + 7
        QCOMPARE(x.Value(QStringLiteral("D10")).toDouble(), 3.0);
        QCOMPARE(x.Value(QStringLiteral("D11")).toDouble(), 4.0);
        QCOMPARE(x.Value(QStringLiteral("D12")).toDouble(), 6.0);

        // A new date closes the summary too.
        periodStart->setDate(periodStart->date().addDays(1));
        QVERIFY(!Child<CFooterGrid>(w, "DBGridEh_AbonStat_All")->HasResult());
        QVERIFY(!summaryExcelButton->isEnabled() && !dbfButton->isEnabled());

        // Split: one row per group and period.
        Child<QCheckBox>(w, "CheckBox_SplitByZone")->setChecked(true);
        QVERIFY(Click(summaryButton));
        QCOMPARE(Child<CFooterGrid>(w, "DBGridEh_AbonStat_All")->RowCount(), 3);
    }

    // Clicking a row to look at it is not a selection: the DBF holds every
    // row with an amount. Only Ctrl/Shift+click or Ctrl+A limit it, and then
    // the proposed name and the status bar say so. Read back with dbfread.
    void summaryDbfClickIsNotASelection()
    {
        // Adds a call for 142105 on the 11th of the default month, so two of the three summary
        // rows have an amount and 143107 has none.
        const QString day =
            TfrmTariffs::DefaultPeriod(QDate::currentDate()).first.toString(QStringLiteral("yyyy-MM-")) +
            QStringLiteral("11 09:00:00");
        TestDb::ExecAll(
            {"insert into tivar.channel (country, zone, ind, ac, point) values (64,'141','101',1,1), "
             "(64,'142','105',1,2), (64,'143','107',1,3)",
             QStringLiteral(
                 "insert into tivar.connection (in_country, in_zone, in_ind, incomingCallTime, calledNumber, "
                 "out_country, out_zone, out_ind, duration) values (64,142,105,'%1','495126',7,495,126,61)")
                 .arg(day)});
        m_main->OpenCommand(QStringLiteral("ShowAbon"));
        TfrmTariffs* w = frmTariffs;
        auto* summary = Child<CFooterGrid>(w, "DBGridEh_AbonStat_All");
        Child<QTabWidget>(w, "PC")->setCurrentWidget(Child<QWidget>(w, "TabSheet_All"));
        QVERIFY(Click(Child<QPushButton>(w, "BitBtn_GetAll")));
        QCOMPARE(summary->RowCount(), 3);
        QTableView* view = summary->View();
        // Clicks the centre of a row's first cell with the given modifiers.
        const auto click = [view](int row, Qt::KeyboardModifiers modifiers) {
            QTest::mouseClick(view->viewport(), Qt::LeftButton, modifiers,
                              view->visualRect(view->model()->index(row, 0)).center());
        };
        const QString month = Child<QDateEdit>(w, "dtpBegin")->date().toString(QStringLiteral("yyyy-MM"));
        // Reads back the first field of each record, trimmed. A read error comes back as the
        // list's only entry, so it shows up in the comparison.
        const auto written = [this](const QString& name) {
            const DbfDump dbf = DbfDump::Read(m_exports->filePath(name));
            QStringList abonents;
            for (const QJsonValue& record : dbf.records)
                abonents << record.toArray().at(0).toString().trimmed();
            return dbf.error.isEmpty() ? abonents : QStringList{dbf.error};
        };

        // choose sets up the selection. abonents is what the DBF must hold, suffix is what the
        // proposed name adds, and said is the status-bar text (empty means no mention of a
        // selection).
        struct Case {
            const char* name;
            std::function<void()> choose;
            QStringList abonents; // the DBF's records
            QString suffix; // of the proposed name
            QString said; // in the status bar
        };
        // A plain click or an arrow key exports every row with an amount and says nothing of a
        // selection. Ctrl+click on rows 0 and 1 makes 2 of 3. Ctrl+click on row 0 unselects what
        // the plain click had selected, leaving only row 1. Shift+click selects rows 1 and 2, of
        // which only 142105 has an amount. Ctrl+A selects all three. A plain click after a Ctrl
        // selection counts as no selection again.
        const QList<Case> cases{
            {"plain click", [&] { click(1, Qt::NoModifier); }, {"141101", "142105"}, {}, {}},
            {"arrow key",
             [&] {
                 view->setFocus();
                 QTest::keyClick(view, Qt::Key_Down);
             },
             {"141101", "142105"},
             {},
             {}},
            {"ctrl+click",
             [&] {
                 click(0, Qt::NoModifier);
                 click(1, Qt::ControlModifier);
             },
             {"141101", "142105"},
             QStringLiteral("_выбрано_2_из_3"),
             QStringLiteral("выбрано 2 из 3 строк")},
            {"ctrl+click one",
             [&] {
                 click(0, Qt::NoModifier);
                 click(0, Qt::ControlModifier);
                 click(1, Qt::ControlModifier);
             },
             {"142105"},
             QStringLiteral("_выбрано_1_из_3"),
             QStringLiteral("выбрано 1 из 3 строк")},
            {"shift+click",
             [&] {
                 click(1, Qt::NoModifier);
                 click(2, Qt::ShiftModifier);
             },
             {"142105"},
             QStringLiteral("_выбрано_2_из_3"),
             QStringLiteral("выбрано 2 из 3 строк")},
            {"ctrl+a",
             [&] {
                 view->setFocus();
                 QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
             },
             {"141101", "142105"},
             QStringLiteral("_выбрано_3_из_3"),
             QStringLiteral("выбрано 3 из 3 строк")},
            {"click after a selection",
             [&] {
                 click(0, Qt::ControlModifier);
                 click(2, Qt::NoModifier);
             },
             {"141101", "142105"},
             {},
             {}},
        };
        for (const Case& c : cases) {
            // Each case starts from no selection, so the cases do not affect one another.
            view->clearSelection();
            c.choose();
            m_dialogs->proposals.clear();
            // Each case writes its own file named after the case.
            const QString name = QString::fromLatin1(c.name) + QStringLiteral(".dbf");
            m_dialogs->saveAs = m_exports->filePath(name);
            QVERIFY2(Click(Child<QPushButton>(w, "BitBtn_GetAll_DBF")), c.name);
            QVERIFY2(m_shown.isEmpty(), qPrintable(m_shown.join('\n')));
            QCOMPARE(written(name), c.abonents);
            // The first proposal holds the month and, for a selection, a suffix such as
            // "_выбрано_2_из_3".
            QCOMPARE(QFileInfo(m_dialogs->proposals.value(0)).fileName(),
                     QStringLiteral("Сводная_%1%2.dbf").arg(month, c.suffix));
            // The status bar names the file written and, only for a selection, how many rows of
            // how many.
            const QString status = m_main->StatusText();
            QVERIFY2(status.contains(m_dialogs->saveAs), qPrintable(status));
            QVERIFY2(c.said.isEmpty() ? !status.contains(QStringLiteral("выбрано")) : status.contains(c.said),
                     qPrintable(QString::fromLatin1(c.name) + QStringLiteral(": ") + status));
        }
    }

    // A period whose start is after its end is refused on both pages, and
    // typed dates reach the statement: "01102026" over the start field.
    void periodStartAfterEndIsRefused()
    {
        // Checks that a start date after the end date is refused on both pages, and that a typed
        // start date is used by the next run.
        m_main->OpenCommand(QStringLiteral("ShowAbon"));
        TfrmTariffs* w = frmTariffs;
        auto* periodStart = Child<QDateEdit>(w, "dtpBegin");
        auto* startButton = Child<QPushButton>(w, "bStart");
        auto* statement = Child<CFooterGrid>(w, "DBGridEh_AbonStat");
        Child<QComboBox>(w, "dblcbAbonents")->setCurrentIndex(0);
        // Start one day after end.
        periodStart->setDate(Child<QDateEdit>(w, "dtpEnd")->date().addDays(1));
        QVERIFY(Click(startButton));
        QVERIFY(Click(Child<QPushButton>(w, "BitBtn_GetAll")));
        // Both runs are refused with the same message, and neither grid gets a result.
        QCOMPARE(m_shown.size(), 2);
        QVERIFY2(m_shown[0].startsWith(QStringLiteral("Начало периода (")), qPrintable(m_shown[0]));
        QCOMPARE(m_shown[1], m_shown[0]);
        QVERIFY(!statement->HasResult() && !Child<CFooterGrid>(w, "DBGridEh_AbonStat_All")->HasResult());

        m_shown.clear();
        // The window is made active and the start field given focus as if by Tab, so typing goes
        // into the date field.
        w->activateWindow();
        periodStart->setFocus(Qt::TabFocusReason);
        const QDate first = TfrmTariffs::DefaultPeriod(QDate::currentDate()).first;
        // Eight digits typed in day-month-year order set the first day of the default month.
        QTest::keyClicks(periodStart, first.toString(QStringLiteral("ddMMyyyy")));
        QCOMPARE(periodStart->date(), first);
        QVERIFY(Click(startButton));
        QVERIFY2(m_shown.isEmpty(), qPrintable(m_shown.join('\n')));
        // With the typed date the run succeeds: the fixture's three calls, no message.
        QCOMPARE(statement->RowCount(), 3);
    }

    // An archive year whose table has no call of the period says so, on
    // both pages; with a call of the period it says nothing.
    void archiveYearWithoutCallsOfThePeriodSaysSo()
    {
        // Checks the archive-year message on both pages, first with an empty archive table for the
        // period and then with a call in it.
        TestDb::Exec("insert into tivar.channel (country, zone, ind, ac, point) values (64,'141','101',1,1)");
        m_main->OpenCommand(QStringLiteral("ShowAbon"));
        TfrmTariffs* w = frmTariffs;
        auto* periodStart = Child<QDateEdit>(w, "dtpBegin");
        auto* startButton = Child<QPushButton>(w, "bStart");
        auto* summaryButton = Child<QPushButton>(w, "BitBtn_GetAll");
        // The archive for 2015, whose table has no call of the current period.
        Child<QCheckBox>(w, "CheckBox_UseArchive")->click();
        Child<QComboBox>(w, "ComboBox_ArchiveYear")->setCurrentText(QStringLiteral("2015"));
        Child<QComboBox>(w, "dblcbAbonents")->setCurrentIndex(0);
        // The expected start of the message, with both dates in day.month.year form.
        const QString hint = QStringLiteral("В архиве 2015 года нет вызовов за период с %1 по %2")
                                 .arg(periodStart->date().toString(QStringLiteral("dd.MM.yyyy")),
                                      Child<QDateEdit>(w, "dtpEnd")->date().toString(QStringLiteral("dd.MM.yyyy")));
        // No rows and the message from the statement run, then the same message from the summary
        // run.
        QVERIFY(Click(startButton));
        QCOMPARE(Child<CFooterGrid>(w, "DBGridEh_AbonStat")->RowCount(), 0);
        QCOMPARE(m_shown.size(), 1);
        QVERIFY2(m_shown[0].startsWith(hint), qPrintable(m_shown[0]));
        QVERIFY(Click(summaryButton));
        QCOMPARE(m_shown.size(), 2);
        QVERIFY2(m_shown[1].startsWith(hint), qPrintable(m_shown[1]));

        m_shown.clear();
        // A call dated in the period's month is inserted into the 2015 archive. It belongs to
        // 142105, so the 141101 statement stays empty, but now without a message because the
        // archive has a call of the period.
        const QString day = periodStart->date().toString(QStringLiteral("yyyy-MM-")) + QStringLiteral("12 10:00:00");
        TestDb::Exec(QStringLiteral("insert into tivar_archive.connection_2015 (in_country, in_zone, in_ind, "
                                    "incomingCallTime, calledNumber, out_country, out_zone, out_ind, duration) "
                                    "values (64,142,105,'%1','495123',7,495,123,61)")
                         .arg(day));
        QVERIFY(Click(startButton));
        QVERIFY(Click(summaryButton));
        QVERIFY2(m_shown.isEmpty(), qPrintable(m_shown.join('\n')));
        // The archive row is removed, since Fixture's reset may not reach the archive table.
        TestDb::Exec("delete from tivar_archive.connection_2015");
    }

    // After a summary with unpriced minutes the status bar says so; the
    // button beside "Сводная" runs the report for the same period, and the
    // comparison page compares the period's month with the one before.
    void unpricedAndComparisonPages()
    {
        // A call of 141101 to country 33, zone 999, which the zone table does not list, so its
        // minutes have no price.
        const QDate month = TfrmTariffs::DefaultPeriod(QDate::currentDate()).first;
        TestDb::ExecAll({"insert into tivar.channel (country, zone, ind, ac, point) values (64,'141','101',1,1)",
                         QStringLiteral("insert into tivar.connection (in_country, in_zone, in_ind, incomingCallTime, "
                                        "calledNumber, out_country, out_zone, out_ind, duration) values "
                                        "(64,141,101,'%1','999123',33,999,123,100)")
                             .arg(month.toString(QStringLiteral("yyyy-MM-")) + QStringLiteral("11 12:00:00"))});
        m_main->OpenCommand(QStringLiteral("ShowAbon"));
        TfrmTariffs* w = frmTariffs;
        auto* unpricedPage = Child<CResultPage>(w, "TabSheet_Unpriced");
        auto* comparePage = Child<CResultPage>(w, "TabSheet_Compare");
        auto* periodStart = Child<QDateEdit>(w, "dtpBegin");
        Child<QTabWidget>(w, "PC")->setCurrentWidget(Child<QWidget>(w, "TabSheet_All"));
        QVERIFY(Click(Child<QPushButton>(w, "BitBtn_GetAll")));
        // After the summary, the count names the unpriced minutes and the page that lists them.
        QCOMPARE(m_main->CountText(),
                 QStringLiteral("Кол-во: 1   Без цены: 2 мин. у 1 абонентов — см. «Нетарифицированные вызовы»"));
        // The report button moves to the unpriced page and fills it, and the count switches to
        // that page's single row.
        QVERIFY(Click(Child<QPushButton>(w, "BitBtn_GetAll_Unpriced")));
        QCOMPARE(Child<QTabWidget>(w, "PC")->currentWidget(), unpricedPage);
        QCOMPARE(unpricedPage->Grid()->RowCount(), 1);
        // Column 4 of the unpriced row gives the reason: no tariff zone.
        QCOMPARE(unpricedPage->Grid()->Rows().at(0).at(4), QStringLiteral("нет тарифной зоны"));
        QCOMPARE(m_main->CountText(), QStringLiteral("Кол-во: 1"));

        // The rows shown go to their workbook; zone and index stay codes (text).
        m_shown.clear();
        // The unpriced workbook is the only one in the export folder. Country 33 is written as a
        // number, while zone "999" and index "123" stay text.
        QVERIFY(Click(Child<QPushButton>(w, "BitBtn_Unpriced_ToExcel")));
        QVERIFY2(m_shown.isEmpty(), qPrintable(m_shown.join('\n')));
        const QStringList books = QDir(m_exports->path()).entryList({QStringLiteral("*.xlsx")});
        QCOMPARE(books.size(), 1);
        const XlsxDump book = XlsxDump::Read(QDir(m_exports->path()).filePath(books.first()));
        QVERIFY2(book.error.isEmpty(), qPrintable(book.error));
        QCOMPARE(book.Value(QStringLiteral("A5")).toDouble(), 33.0);
        QCOMPARE(book.Value(QStringLiteral("B5")).toString(), QStringLiteral("999"));
        QCOMPARE(book.Value(QStringLiteral("C5")).toString(), QStringLiteral("123"));

        // The comparison page is run from its own button.
        Child<QTabWidget>(w, "PC")->setCurrentWidget(comparePage);
        QVERIFY(Click(comparePage->RunButton()));
        const QList<QStringList> rows = comparePage->Grid()->Rows();
        QCOMPARE(rows.size(), 1);
        // 141101 has no minutes in the month before and 6 minutes now, and is marked as new; the
        // note explains why.
        QCOMPARE(rows.at(0), QStringList({"141101", "0", "0.00", "6", "6.00", "", "новый"}));
        // Why the subscriber is "новый": the month before has no minute at all.
        QVERIFY2(comparePage->ResultNote().contains(QStringLiteral("нет ни одной тарифицируемой минуты")),
                 qPrintable(comparePage->ResultNote()));

        // A new date closes both pages and the hint.
        periodStart->setDate(periodStart->date().addDays(1));
        QVERIFY(!unpricedPage->Grid()->HasResult());
        QVERIFY(!comparePage->Grid()->HasResult());
        QVERIFY(w->close());
    }

    void summaryAmountTooLargeIsRefused()
    {
        // With prices scaled as in the fixture (150 read as 1.50), 10000000 means 100000.00 a
        // minute, so four minutes come to 400000.00.
        TestDb::ExecAll({"insert into tivar.channel (country, zone, ind, ac, point) values (64,'141','101',1,1)",
                         "update tivar_tarif.group_tariff_data set tariff_xr = 10000000"});
        m_main->OpenCommand(QStringLiteral("ShowAbon"));
        QVERIFY(Click(Child<QPushButton>(frmTariffs, "BitBtn_GetAll")));
        m_dialogs->saveAs = m_exports->filePath(QStringLiteral("big.dbf"));
        // The DBF export refuses that amount with one message naming the subscriber and the
        // amount, and writes no file.
        QVERIFY(Click(Child<QPushButton>(frmTariffs, "BitBtn_GetAll_DBF")));
        QCOMPARE(m_shown.size(), 1);
        QVERIFY(m_shown[0].contains(QStringLiteral("141101")));
        QVERIFY(m_shown[0].contains(QStringLiteral("400000.00")));
        QVERIFY(!QFile::exists(m_dialogs->saveAs));
    }

    // A statement or summary started and cancelled: its statement ends on the
    // server, its session and work tables are gone, and the grid, the count
    // and the buttons are as before it; the log says it was cancelled.
    void cancelLeavesTheResultAsBefore_data()
    {
        // summary picks the page. marker is a fragment of the slow statement's text used to find
        // it in processlist.
        QTest::addColumn<bool>("summary");
        QTest::addColumn<QString>("marker"); // a piece of the slow statement
        QTest::newRow("statement") << false << "gtname";
        // The summary's marker is the start of the work-table statement CWorkTables builds for
        // "duration".
        QTest::newRow("summary") << true << CWorkTables::CreateAs(QStringLiteral("duration")) + QStringLiteral("select");
    }
    // A first run sets the baseline; then a run held up by the slow view is cancelled, and the
    // test checks that the server stops it and the window returns to the baseline.
    void cancelLeavesTheResultAsBefore()
    {
        QFETCH(bool, summary);
        QFETCH(QString, marker);
        TestDb::Exec("insert into tivar.channel (country, zone, ind, ac, point) values (64,'141','101',1,1), "
                     "(64,'142','105',1,2)");
        m_main->show();
        m_main->OpenCommand(QStringLiteral("ShowAbon"));
        TfrmTariffs* w = frmTariffs;
        auto* periodStart = Child<QDateEdit>(w, "dtpBegin");
        Child<QComboBox>(w, "dblcbAbonents")->setCurrentIndex(0);
        if (summary)
            Child<QTabWidget>(w, "PC")->setCurrentWidget(Child<QWidget>(w, "TabSheet_All"));
        QPushButton* run = summary ? Child<QPushButton>(w, "BitBtn_GetAll") : Child<QPushButton>(w, "bStart");
        QPushButton* excel = summary ? Child<QPushButton>(w, "BitBtn_GetAll_ToExcel") : Child<QPushButton>(w, "bExcel");
        // The run button, export button and grid of the page under test.
        CFooterGrid* grid = Child<CFooterGrid>(w, summary ? "DBGridEh_AbonStat_All" : "DBGridEh_AbonStat");
        QVERIFY(Click(run));
        const QList<QStringList> before = grid->Rows();
        const QString count = m_main->CountText();
        QVERIFY(!before.isEmpty());
        QVERIFY(excel->isEnabled());

        // The log position is taken before the cancelled run, so only that run's lines are
        // compared.
        const qint64 logStart = LogSize();
        SlowCallRecords slow;
        run->click();
        QVERIFY(w->Jobs()->IsBusy());
        // During the run, the run and export buttons and the start date are disabled, the progress
        // panel is shown and the cursor is busy.
        QVERIFY(!run->isEnabled() && !excel->isEnabled() && !periodStart->isEnabled());
        QVERIFY(w->Progress()->isVisible());
        QCOMPARE(w->cursor().shape(), Qt::BusyCursor);
        // Waits until the slow statement appears on the server, then keeps its session id so its
        // end can be checked.
        QTRY_VERIFY_WITH_TIMEOUT(!RunningIds(marker).isEmpty(), 10000);
        const QString session = RunningIds(marker).first();
        // The old rows and count stay shown while the run is going.
        QCOMPARE(grid->Rows(), before); // nothing changes while it runs
        QCOMPARE(m_main->CountText(), count);

        // The progress panel names the job, with the subscriber for a statement.
        QCOMPARE(w->Progress()->StageText(),
                 summary ? QStringLiteral("Сводная по всем абонентам") : QStringLiteral("Выписка абоненту 141101"));
        QCOMPARE(w->Progress()->CancelButton()->text(), QStringLiteral("Прервать"));
        w->Progress()->CancelButton()->click();
        // The cancel returns control to the window immediately; stopping the statement on the
        // server is polled below.
        QVERIFY(!w->Jobs()->IsBusy()); // the window is back at once
        // The KILL that follows ends the statement and the job's session.
        QTRY_VERIFY_WITH_TIMEOUT(RunningIds(marker).isEmpty(), 20000);
        // Waits for the job's whole session to go, and its temporary tables with it.
        QTRY_VERIFY_WITH_TIMEOUT(!SessionAlive(session), 20000); // its temporary tables went with it
        QSqlQuery own(m_main->DBTariff());
        // The query fails, so no abonents work table exists on the window's own connection either.
        QVERIFY(!own.exec(QStringLiteral("select * from abonents"))); // none on the window's connection either
        // Rows, count and controls are back as before the run, the panel is hidden and no message
        // appeared.
        QCOMPARE(grid->Rows(), before);
        QCOMPARE(m_main->CountText(), count);
        QVERIFY(run->isEnabled() && excel->isEnabled() && periodStart->isEnabled());
        QVERIFY(!w->Progress()->isVisible());
        QVERIFY2(m_shown.isEmpty(), qPrintable(m_shown.join('\n')));
        // The log's last line is the cancellation line, in CP1251.
        QVERIFY(LogSince(logStart).endsWith(TestDb::Cp1251(CJobRunner::kCancelledLogLine).toLatin1()));
    }

    // A run that fails tells why in Russian (the server's text below) and
    // leaves the result shown before.
    void failedRunKeepsTheResult_data()
    {
        QTest::addColumn<bool>("summary");
        QTest::newRow("statement") << false;
        QTest::newRow("summary") << true;
    }
    // Gets a result, makes the next run fail by hiding the call table, and checks the message and
    // that the result is kept.
    void failedRunKeepsTheResult()
    {
        QFETCH(bool, summary);
        TestDb::Exec("insert into tivar.channel (country, zone, ind, ac, point) values (64,'141','101',1,1)");
        m_main->OpenCommand(QStringLiteral("ShowAbon"));
        TfrmTariffs* w = frmTariffs;
        Child<QComboBox>(w, "dblcbAbonents")->setCurrentIndex(0);
        QPushButton* run = summary ? Child<QPushButton>(w, "BitBtn_GetAll") : Child<QPushButton>(w, "bStart");
        CFooterGrid* grid = Child<CFooterGrid>(w, summary ? "DBGridEh_AbonStat_All" : "DBGridEh_AbonStat");
        QVERIFY(Click(run));
        const QList<QStringList> before = grid->Rows();
        // The table is renamed back before any check, so a failing check cannot leave the server
        // without it.
        TestDb::Exec("rename table tivar.connection to tivar.connection_gone");
        const bool ran = Click(run);
        TestDb::Exec("rename table tivar.connection_gone to tivar.connection");
        QVERIFY(ran);
        QCOMPARE(m_shown.size(), 1);
        // The message starts with the fixed Russian line, followed by the server's text, which
        // names the missing table.
        QVERIFY2(m_shown[0].startsWith(QStringLiteral("Запрос к базе данных не выполнен.\n")), qPrintable(m_shown[0]));
        QVERIFY2(m_shown[0].contains(QStringLiteral("connection")), qPrintable(m_shown[0]));
        // The rows from before and the export button stay as they were.
        QCOMPARE(grid->Rows(), before);
        QVERIFY(
            (summary ? Child<QPushButton>(w, "BitBtn_GetAll_ToExcel") : Child<QPushButton>(w, "bExcel"))->isEnabled());
    }

    // The files are written from the rows at hand: a server that takes no
    // new connection by then does not stop them.
    void filesNeedNoServer()
    {
        // Checks that files are still written from the rows in memory while the program's user
        // cannot log in.
        TestDb::Exec("insert into tivar.channel (country, zone, ind, ac, point) values (64,'141','101',1,1)");
        m_main->OpenCommand(QStringLiteral("ShowAbon"));
        TfrmTariffs* w = frmTariffs;
        QVERIFY(Click(Child<QPushButton>(w, "BitBtn_GetAll")));
        // Locks the program's user for both local host names, so no new connection can be opened.
        const QStringList lock{
            QStringLiteral("alter user '%1'@'localhost', '%1'@'127.0.0.1' account lock").arg(TestDb::User())};
        const QStringList unlock{
            QStringLiteral("alter user '%1'@'localhost', '%1'@'127.0.0.1' account unlock").arg(TestDb::User())};
        TestDb::ExecAll(lock);
        m_dialogs->saveAs = m_exports->filePath(QStringLiteral("away.dbf"));
        const bool dbf = Click(Child<QPushButton>(w, "BitBtn_GetAll_DBF"));
        const bool workbook = Click(Child<QPushButton>(w, "BitBtn_GetAll_ToExcel"));
        // Unlocked before any check, so a failure cannot leave the account locked.
        TestDb::ExecAll(unlock);
        QVERIFY(dbf && workbook);
        QVERIFY2(m_shown.isEmpty(), qPrintable(m_shown.join('\n')));
        // The same DBF bytes and one summary workbook, written with the server refusing logins.
        QCOMPARE(TestDb::ReadFile(m_dialogs->saveAs).mid(97), QByteArray(" 141101        6.00\x1A"));
        QCOMPARE(QDir(m_exports->path()).entryList({QStringLiteral("Сводная_*.xlsx")}).size(), 1);
    }

    // The files of the page: a job cancelled before it completes leaves no
    // file (an older one of the name as it was) and nothing beside it.
    void cancelledFileJobLeavesNoFile_data()
    {
        QTest::addColumn<QString>("button");
        QTest::newRow("DBF") << "BitBtn_GetAll_DBF";
        QTest::newRow("summary workbook") << "BitBtn_GetAll_ToExcel";
        QTest::newRow("statement workbook") << "bExcel";
    }
    // Starts a file job, cancels it at once, and checks that only the older file of the same name
    // remains.
    void cancelledFileJobLeavesNoFile()
    {
        QFETCH(QString, button);
        TestDb::Exec("insert into tivar.channel (country, zone, ind, ac, point) values (64,'141','101',1,1)");
        m_main->OpenCommand(QStringLiteral("ShowAbon"));
        TfrmTariffs* w = frmTariffs;
        Child<QComboBox>(w, "dblcbAbonents")->setCurrentIndex(0);
        // Both results are made ready, so each of the three buttons has something to write.
        QVERIFY(Click(Child<QPushButton>(w, "bStart")));
        QVERIFY(Click(Child<QPushButton>(w, "BitBtn_GetAll")));
        m_dialogs->saveAs = m_exports->filePath(QStringLiteral("s.dbf"));
        {
            // An existing file of the DBF's name, whose content must survive the cancel.
            QFile older(m_dialogs->saveAs);
            QVERIFY(older.open(QIODevice::WriteOnly));
            older.write("older");
        }
        const qint64 logStart = LogSize();
        w->findChild<QPushButton*>(button)->click();
        QVERIFY(w->Jobs()->IsBusy());
        // Cancel returns true, and the runner is idle right after it.
        QVERIFY(w->Jobs()->Cancel());
        QVERIFY(!w->Jobs()->IsBusy());
        // The worker removes what it wrote beside the file as it ends, after the window was told.
        QTRY_COMPARE_WITH_TIMEOUT(
            QDir(m_exports->path()).entryList(QDir::Files | QDir::Hidden | QDir::Dirs | QDir::NoDotAndDotDot),
            QStringList{QStringLiteral("s.dbf")}, 20000);
        QCOMPARE(TestDb::ReadFile(m_dialogs->saveAs), QByteArray("older"));
        QVERIFY2(m_shown.isEmpty(), qPrintable(m_shown.join('\n')));
        // The log gets exactly the cancellation line and nothing else.
        QCOMPARE(LogSince(logStart), TestDb::Cp1251(CJobRunner::kCancelledLogLine).toLatin1());
    }

    // While a long summary runs the program lives: timers tick, another
    // window opens from the frame; closing the window cancels the summary
    // on the server and the window closes.
    void programLivesWhileASummaryRuns()
    {
        // Checks that the program stays responsive while a slow summary runs, and that closing the
        // window stops it on the server.
        TestDb::Exec("insert into tivar.channel (country, zone, ind, ac, point) values (64,'141','101',1,1)");
        m_main->show();
        m_main->OpenCommand(QStringLiteral("ShowAbon"));
        TfrmTariffs* w = frmTariffs;
        // The same marker as the summary row of the cancel test.
        const QString marker = CWorkTables::CreateAs(QStringLiteral("duration")) + QStringLiteral("select");
        const qint64 logStart = LogSize();
        SlowCallRecords slow;
        Child<QPushButton>(w, "BitBtn_GetAll")->click();
        QTRY_VERIFY_WITH_TIMEOUT(!RunningIds(marker).isEmpty(), 10000);
        const QString session = RunningIds(marker).first();

        // A 10 ms timer that has to tick at least three times shows the event loop keeps running
        // during the job; the elapsed time shown must be non-empty.
        int ticks = 0;
        QTimer timer;
        connect(&timer, &QTimer::timeout, &timer, [&] { ++ticks; });
        timer.start(10);
        QTRY_VERIFY(ticks >= 3);
        QVERIFY(!w->Progress()->ElapsedText().isEmpty());
        // Another window opens from the frame while the summary is still on the server.
        m_main->OpenCommand(QStringLiteral("ShowZone"));
        QVERIFY(frmZones);
        QVERIFY(w->Jobs()->IsBusy());
        QVERIFY(!RunningIds(marker).isEmpty()); // still running

        // Closing the busy window succeeds and cancels its job. The statement and its session then
        // disappear from the server, with no message and the cancellation line in the log.
        QVERIFY(w->close());
        QTRY_VERIFY(frmTariffs == nullptr);
        // Stopped on the server by the KILL that follows the close.
        QTRY_VERIFY_WITH_TIMEOUT(RunningIds(marker).isEmpty(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!SessionAlive(session), 20000);
        QVERIFY2(m_shown.isEmpty(), qPrintable(m_shown.join('\n')));
        QVERIFY(LogSince(logStart).endsWith(TestDb::Cp1251(CJobRunner::kCancelledLogLine).toLatin1()));
    }

    // A window run writes what the same run wrote when it ran on the
    // window's own connection: with tracing, the work-table statements and
    // the minute sums in their order; the statement writes nothing.
    void windowRunLogsAsBefore()
    {
        // Checks that the window's traced summary log matches what a CSummaryStatement run on its
        // own connection writes.
        TestDb::Exec("insert into tivar.channel (country, zone, ind, ac, point) values (64,'141','101',1,1)");
        // Debug mode turns tracing on in the program's log.
        OpenFrame({{QStringLiteral("Application/debug"), QStringLiteral("1")}});
        m_main->OpenCommand(QStringLiteral("ShowAbon"));
        TfrmTariffs* w = frmTariffs;
        Child<QComboBox>(w, "dblcbAbonents")->setCurrentIndex(0);
        qint64 logStart = LogSize();
        QVERIFY(Click(Child<QPushButton>(w, "bStart")));
        // The statement run writes nothing to the log, even with tracing.
        QCOMPARE(LogSince(logStart), QByteArray());

        // The split summary's log is kept to be compared with the direct run below.
        Child<QCheckBox>(w, "CheckBox_SplitByZone")->setChecked(true);
        logStart = LogSize();
        QVERIFY(Click(Child<QPushButton>(w, "BitBtn_GetAll")));
        const QByteArray windowLog = LogSince(logStart);

        const QString path = m_exports->filePath(QStringLiteral("before.txt"));
        // A separate log file with tracing enabled; its size before the run marks where the run's
        // lines begin.
        CLogFile log;
        QVERIFY(log.Open(path.toLocal8Bit().constData()));
        log.SetTraceEnabled(true);
        const qint64 start = QFileInfo(path).size();
        {
            // The same summary on a fresh connection as the program's user, with the window's
            // dates: the work tables are dropped first, then Run gets the arguments 0 and true,
            // and the query must be active.
            QSqlDatabase db = TestDb::ProgramUser(QStringLiteral("before"));
            CSummaryStatement summary(db, QStringLiteral("tivar"), &log);
            summary.DropWorkTables();
            QSqlQuery q =
                summary.Run(Child<QDateEdit>(w, "dtpBegin")->date(), Child<QDateEdit>(w, "dtpEnd")->date(), 0, true);
            QVERIFY(q.isActive());
        }
        // The connection is removed only after the block, when no QSqlDatabase or QSqlQuery for it
        // remains, as Qt requires.
        QSqlDatabase::removeDatabase(QStringLiteral("before"));
        // The window's log holds the work-table statement and is byte for byte what the direct run
        // wrote.
        QVERIFY(windowLog.contains((CWorkTables::CreateAs(QStringLiteral("duration")) + QStringLiteral("select")).toUtf8()));
        QCOMPARE(windowLog, TestDb::ReadFile(path).mid(start));
    }
};

// Runs both test classes in one QApplication.
PRICEL_TEST_MAIN(QApplication, StatementPeriodTest, StatementWindowTest)
#include "statement-window-test.moc"
