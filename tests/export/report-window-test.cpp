#include "export/CCentreReport.h"
#include "export/CDialerHandoff.h"
#include "shell/ui/CJobProgress.h"
#include "shell/jobs/CJobRunner.h"
#include "export/ui/TfrmReport.h"
#include "WindowFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QSqlDatabase>
#include <QApplication>
#include <QTextCursor>
#include <QTest>
#include <QTimer>
#include <QFileInfo>
#include <QScopeGuard>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// A table of the call-record database replaced by a view that sleeps
// `seconds` per row matching `condition`, to keep a statement running.
class SlowTable {
public:
    SlowTable(const QString& table, const QString& condition)
        : m_table(table)
    {
        TestDb::ExecAll(
            {QStringLiteral("rename table tivar.%1 to tivar.%1_fast").arg(table),
             QStringLiteral("create view tivar.%1 as select * from tivar.%1_fast where not (%2) or sleep(10) = 0")
                 .arg(table, condition)});
    }
    ~SlowTable()
    {
        TestDb::ExecAll({QStringLiteral("drop view if exists tivar.%1").arg(m_table),
                         QStringLiteral("rename table tivar.%1_fast to tivar.%1").arg(m_table)});
    }

private:
    QString m_table;
};

// A part of the centre report's statement.
const QString kStatMarker = QStringLiteral("select distinct ind from cues_index");

// Statements of the program's user now running that contain `marker`.
bool Running(const QString& marker)
{
    return !TestDb::Rows(
                QStringLiteral("select id from information_schema.processlist where user = '%1' and info like '%%2%'")
                    .arg(TestDb::User(), marker))
                .isEmpty();
}

// A cancelled worker has ended once its connection is gone from this process.
bool NoJobConnections()
{
    const QStringList names = QSqlDatabase::connectionNames();
    return std::none_of(names.begin(), names.end(), [](const QString& n) {
        return n.startsWith(QLatin1String("job/")) || n.startsWith(QLatin1String("kill/"));
    });
}

} // namespace

class ReportWindowTest : public QObject, protected WindowFixture {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        PRICEL_REQUIRE_DB();
        qunsetenv("DISPLAY");
        StartWindows();
    }
    void init()
    {
        // Every case starts with an empty outgoing folder and number 1.
        QDir dialer(m_dir.path() + QStringLiteral("/dialer"));
        QVERIFY(dialer.removeRecursively());
        QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("dialer/out")));
        QFile ini(m_dir.path() + QStringLiteral("/dialer/Dialer.ini"));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        QVERIFY(ini.write("[Other]\r\nEditNumber=1\r\n[Status]\r\nMMDD=1201\r\n") > 0);
        ini.close();
        TestDb::Clear();
        TestDb::ExecAll({
            "insert into tivar.cues (id, description, destindex) values (1, 'Север', '141100'), (2, 'Юг', '142100')",
            "insert into tivar.cues_index (id_cues, ind) values (1, '141001'), (2, '142001')",
            "insert into tivar.connection (in_country, in_zone, in_ind, incomingCallTime, out_country, out_zone, "
            "out_ind, duration) "
            "values (64, '141', '001', '2025-11-03 10:00:00', 7, '495', '100', 61)",
        });
        StartCase();
        OpenFrame({{"Application/dialerini", m_dir.path() + "/dialer/Dialer.ini"}});
        m_main->OpenCommand(QStringLiteral("Report"));
        m_w = frmReport;
        QVERIFY(m_w);
    }
    void cleanup()
    {
        EndCase();
        QTRY_VERIFY_WITH_TIMEOUT(NoJobConnections(), 30000);
    }

    void startsAsDesigned()
    {
        QCOMPARE(m_w->windowTitle(), QStringLiteral("frmReport"));
        QCOMPARE(CCentreReport::TemplateFromEditor(TemplateText()->toPlainText()), CCentreReport::DefaultTemplate());
        const QDate proposed = QDate::currentDate().addDays(-30);
        QCOMPARE(Month()->date(), proposed);
        // Nominative and lower case, whatever the locale says.
        QCOMPARE(Month()->text(), CCentreReport::MonthName(proposed.month()) + ' ' + QString::number(proposed.year()));
        QCOMPARE(CentreList()->count(), 2);
        QCOMPARE(CentreList()->currentText(), QStringLiteral("Север"));
        QVERIFY(ResultText()->isReadOnly());
        QCOMPARE(m_w->Dialer().OutDir(), QStringLiteral("%1/dialer//out").arg(m_dir.path()));

        AllCentres()->setChecked(true);
        QVERIFY(!CentreList()->isEnabled() && !ExecButton()->isEnabled());
        QVERIFY(Month()->isEnabled() && !TemplateText()->isReadOnly() && SendButton()->isEnabled());
        AllCentres()->setChecked(false);
        QVERIFY(CentreList()->isEnabled() && ExecButton()->isEnabled());
    }

    // Tab leaves the letter; Ctrl+Tab types a tab into it.
    void ctrlTabTypesATab()
    {
        m_main->show();
        QVERIFY(QTest::qWaitForWindowActive(m_main.get()));
        TemplateText()->setPlainText(QStringLiteral("ab"));
        TemplateText()->setFocus();
        QTextCursor cursor = TemplateText()->textCursor();
        cursor.setPosition(1);
        TemplateText()->setTextCursor(cursor);
        QTest::keyClick(TemplateText(), Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(TemplateText()->toPlainText(), QStringLiteral("a\tb"));
        QCOMPARE(QApplication::focusWidget(), TemplateText());
        QTest::keyClick(TemplateText(), Qt::Key_Tab);
        QCOMPARE(TemplateText()->toPlainText(), QStringLiteral("a\tb"));
        QVERIFY(QApplication::focusWidget() != TemplateText());
    }

    void buildsTheChosenCentre()
    {
        Month()->setDate(QDate(2025, 11, 20));
        TemplateText()->setPlainText(QStringLiteral("Для %c\nза %m"));
        Click(ExecButton());
        const QString expected = CCentreReport::Format(QStringLiteral("Для Север\r\nза ноябрь\r\n"),
                                                       {{QStringLiteral("141001"), QStringLiteral("2"), QVariant()}});
        QCOMPARE(m_w->ReportText(), expected);
        QCOMPARE(ResultText()->toPlainText(), CCentreReport::ForEditor(expected));
        CentreList()->setCurrentIndex(1);
        Click(ExecButton());
        QVERIFY(m_w->ReportText().startsWith(QStringLiteral("Для Юг\r\n")));
        QVERIFY(m_shown.isEmpty());
    }

    void sendsEveryCentre()
    {
        Month()->setDate(QDate(2025, 11, 20));
        AllCentres()->setChecked(true);
        Click(SendButton());
        QVERIFY(QFile::exists(m_dir.path() + "/dialer/out/1201s1"));
        QVERIFY(QFile::exists(m_dir.path() + "/dialer/out/1201s2"));
        QCOMPARE(TestDb::ReadFile(m_dir.path() + "/dialer/Dialer.ini"),
                 QByteArray("[Other]\r\nEditNumber=3\r\n[Status]\r\nMMDD=1201\r\n"));
        QCOMPARE(TestDb::ReadFile(m_dir.path() + "/dialer/schedules.xml").count("<Schedule "), 2);
        QVERIFY(m_w->ReportText().contains(QStringLiteral("Юг")));
        QVERIFY(m_shown.isEmpty()); // success and failure go to the log only
        QVERIFY(m_main->StatusText().contains(QStringLiteral("не найдена")));
        // The letters are named, to be found in the dialer's folder.
        QVERIFY2(m_main->StatusText().endsWith(QStringLiteral("; файлы писем: 1201s1, 1201s2")),
                 qPrintable(m_main->StatusText()));
    }

    // A stopped server: a Russian message, the window stays usable.
    void lostServer()
    {
        TestDb::Exec("rename table tivar.cues_index to tivar.cues_index_gone");
        Click(ExecButton());
        TestDb::Exec("rename table tivar.cues_index_gone to tivar.cues_index");
        QCOMPARE(m_shown.size(), 1);
        QVERIFY(m_shown.at(0).startsWith(QStringLiteral("Не удалось построить отчет по ЦУЭС Север.")));
        QVERIFY(m_w->ReportText().isEmpty()); // a failed build changes nothing
        Click(ExecButton());
        QCOMPARE(m_shown.size(), 1);
        QVERIFY(!m_w->ReportText().isEmpty());
    }

    // While a slow report is built the window lives: timers tick, the
    // progress line shows, the inputs wait. A cancel returns the window at
    // once and keeps the report shown before; the statement ends on the
    // server. Only a completed build shows its report.
    void slowBuildKeepsTheWindowAlive()
    {
        Month()->setDate(QDate(2025, 11, 20));
        Click(ExecButton());
        const QString before = m_w->ReportText();
        QVERIFY(!before.isEmpty());
        TemplateText()->setPlainText(QStringLiteral("Новый %c за %m"));
        const qint64 logStart = LogSize();
        {
            SlowTable slow(QStringLiteral("connection"), QStringLiteral("true"));
            ExecButton()->click();
            QVERIFY(m_w->Jobs()->IsBusy());
            QVERIFY(!m_w->Progress()->isHidden());
            QVERIFY(!ExecButton()->isEnabled() && !SendButton()->isEnabled() && !TemplateText()->isEnabled());
            // The build sends one such statement per centre: once seen is enough.
            bool reached = false;
            QTRY_VERIFY_WITH_TIMEOUT((reached = reached || Running(kStatMarker)), 10000);
            int ticks = 0;
            QTimer timer;
            connect(&timer, &QTimer::timeout, &timer, [&] { ++ticks; });
            timer.start(10);
            QTRY_VERIFY(ticks >= 3);
            QVERIFY(m_w->Jobs()->IsBusy());
            QCOMPARE(m_w->ReportText(), before);

            QTest::mouseClick(m_w->Progress()->CancelButton(), Qt::LeftButton);
            QVERIFY(!m_w->Jobs()->IsBusy());
            QVERIFY(m_w->Progress()->isHidden());
            QVERIFY(ExecButton()->isEnabled() && SendButton()->isEnabled());
            QCOMPARE(m_w->ReportText(), before);
            QCOMPARE(ResultText()->toPlainText(), CCentreReport::ForEditor(before));
            QTRY_VERIFY_WITH_TIMEOUT(!Running(kStatMarker), 20000);
            QTRY_VERIFY_WITH_TIMEOUT(NoJobConnections(), 20000);
        }
        QCOMPARE(LogSince(logStart), TestDb::Cp1251(CJobRunner::kCancelledLogLine).toLatin1());
        QVERIFY(m_shown.isEmpty());
        QCOMPARE(m_w->ReportText(), before);
        Click(ExecButton());
        QVERIFY(m_w->ReportText().startsWith(QStringLiteral("Новый Север")));
    }

    // A send of every centre cancelled while the second centre's report is
    // built: the first letter, handed over whole, stays with its job entry
    // and its log line; no second letter or entry, not even once the worker
    // has ended; the number went up once; the window's report stays as it
    // was, its status line names the letter handed over; the log says the
    // letter went and the send was cancelled.
    void sendCancelledMidWay()
    {
        Month()->setDate(QDate(2025, 11, 20));
        AllCentres()->setChecked(true);
        const QString statusBefore = m_main->StatusText();
        const qint64 logStart = LogSize();
        {
            SlowTable slow(QStringLiteral("cues_index"), QStringLiteral("id_cues = 2"));
            SendButton()->click();
            // The first letter is handed over; the second centre's report is being built.
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(m_dir.path() + "/dialer/out/1201s1"), 10000);
            // The build sends one such statement per centre: once seen is enough.
            bool reached = false;
            QTRY_VERIFY_WITH_TIMEOUT((reached = reached || Running(kStatMarker)), 10000);
            QVERIFY(m_w->Jobs()->IsBusy());
            m_w->Progress()->CancelButton()->click();
            QVERIFY(!m_w->Jobs()->IsBusy());
            QVERIFY(SendButton()->isEnabled());
            QTRY_VERIFY_WITH_TIMEOUT(!Running(kStatMarker), 20000);
            QTRY_VERIFY_WITH_TIMEOUT(NoJobConnections(), 20000);
        }
        const QString out = m_dir.path() + QStringLiteral("/dialer/out");
        QCOMPARE(QDir(out).entryList(QDir::Files), QStringList{QStringLiteral("1201s1")});
        QSqlDatabase country = TestDb::ProgramUser(QStringLiteral("report-country"), QStringLiteral("tivar"));
        const QString first = CCentreReport::Build(country, CCentreReport::Centres(country).at(0), 2025, 11,
                                                   CCentreReport::DefaultTemplate());
        country = {};
        QSqlDatabase::removeDatabase(QStringLiteral("report-country"));
        QCOMPARE(TestDb::ReadFile(out + QStringLiteral("/1201s1")), TestDb::Cp1251(first).toLatin1());
        const QByteArray jobs = TestDb::ReadFile(m_dir.path() + "/dialer/schedules.xml");
        QCOMPARE(jobs.count("<Schedule "), 1);
        QVERIFY(jobs.endsWith(" />\n")); // the entry is whole
        QCOMPARE(TestDb::ReadFile(m_dir.path() + "/dialer/Dialer.ini"),
                 QByteArray("[Other]\r\nEditNumber=2\r\n[Status]\r\nMMDD=1201\r\n"));
        QVERIFY(m_w->ReportText().isEmpty());
        QVERIFY(m_main->StatusText() != statusBefore);
        // The counts of the letters handed over before the cancel are kept.
        QCOMPARE(
            m_main->StatusText(),
            QStringLiteral("Отправка прервана: писем записано 1, не записано 0, программа Абонент ТИВАР не найдена; "
                           "переданы программе Абонент ТИВАР и остаются у нее: 1201s1"));
        QCOMPARE(m_w->HandedOver(), QStringList{QStringLiteral("1201s1")});
        QCOMPARE(m_w->SendTally().written, 1);
        QCOMPARE(m_w->SendTally().failed, 0);
        QCOMPARE(m_w->SendTally().notNotified, 1);
        QVERIFY(m_shown.isEmpty());
        // Each entry ends with its own line end.
        QCOMPARE(LogSince(logStart),
                 TestDb::Cp1251(QStringLiteral("\n: Письмо ") + m_w->Dialer().OutDir() +
                                QStringLiteral("/1201s1 передано программе Абонент ТИВАР\n") +
                                QStringLiteral("\n: Не удалось отправить команду на перечитывание списка заданий\n") +
                                CJobRunner::kCancelledLogLine)
                     .toLatin1());
    }

    // A send cancelled before its first letter says that none went.
    void sendCancelledBeforeAnyLetter()
    {
        Month()->setDate(QDate(2025, 11, 20));
        AllCentres()->setChecked(true);
        {
            SlowTable slow(QStringLiteral("cues_index"), QStringLiteral("id_cues = 1"));
            SendButton()->click();
            bool reached = false;
            QTRY_VERIFY_WITH_TIMEOUT((reached = reached || Running(kStatMarker)), 10000);
            m_w->Progress()->CancelButton()->click();
            QTRY_VERIFY_WITH_TIMEOUT(NoJobConnections(), 20000);
        }
        QCOMPARE(QDir(m_dir.path() + QStringLiteral("/dialer/out")).entryList(QDir::Files), QStringList());
        QCOMPARE(m_main->StatusText(), QStringLiteral("Отправка прервана: ни одно письмо не передано"));
        QVERIFY(m_w->HandedOver().isEmpty());
    }

    // A send stopped by a server error at the second centre: the message
    // says where it stopped, the status line names the letter handed over.
    void sendStoppedByServerError()
    {
        Month()->setDate(QDate(2025, 11, 20));
        AllCentres()->setChecked(true);
        {
            SlowTable slow(QStringLiteral("cues_index"), QStringLiteral("id_cues = 2"));
            SendButton()->click();
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(m_dir.path() + "/dialer/out/1201s1"), 10000);
            QStringList ids;
            QTRY_VERIFY_WITH_TIMEOUT(
                !(ids = TestDb::Rows(QStringLiteral("select id from information_schema.processlist where user = '%1' "
                                                    "and info like '%%2%'")
                                         .arg(TestDb::User(), kStatMarker)))
                     .isEmpty(),
                10000);
            TestDb::Kill(ids.first().toLongLong());
            QTRY_VERIFY_WITH_TIMEOUT(!m_w->Jobs()->IsBusy(), 20000);
        }
        QCOMPARE(m_shown.size(), 1);
        QVERIFY2(
            m_shown.at(0).startsWith(QStringLiteral("Не удалось построить отчет по ЦУЭС Юг: отправка остановлена.")),
            qPrintable(m_shown.at(0)));
        QCOMPARE(
            m_main->StatusText(),
            QStringLiteral("Отправка остановлена ошибкой: писем записано 1, не записано 0, программа Абонент ТИВАР не "
                           "найдена; переданы программе Абонент ТИВАР и остаются у нее: 1201s1"));
        QCOMPARE(QDir(m_dir.path() + QStringLiteral("/dialer/out")).entryList(QDir::Files),
                 QStringList{QStringLiteral("1201s1")});
    }

    // A cancel while a letter is being handed over (the dialer's hand-off
    // lock held by another program): the runner lets go at once, the letter
    // still goes whole with its entry, the next centre is not tried, and the
    // window's line then counts the letter that completed after the cancel.
    void cancelDuringHandOverKeepsTheLetter()
    {
        Month()->setDate(QDate(2025, 11, 20));
        AllCentres()->setChecked(true);
        const QString lockPath = m_w->Dialer().LockPath();
        const int other = ::open(QFile::encodeName(lockPath).constData(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
        QVERIFY(other >= 0);
        auto release = qScopeGuard([other] { ::close(other); });
        QCOMPARE(::flock(other, LOCK_EX), 0);
        SendButton()->click();
        // The send waits for the lock: the first letter's hand-over has begun.
        QTRY_VERIFY_WITH_TIMEOUT(OpenCount(lockPath) >= 2, 10000);
        m_w->Progress()->CancelButton()->click();
        QVERIFY(!m_w->Jobs()->IsBusy());
        QCOMPARE(m_main->StatusText(), QStringLiteral("Отправка прервана: ни одно письмо не передано"));
        release.dismiss();
        ::close(other);
        QTRY_VERIFY_WITH_TIMEOUT(NoJobConnections(), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(m_w->SendTally().written, 1, 10000);
        QCOMPARE(m_w->SendTally().failed, 0);
        QCOMPARE(m_w->HandedOver(), QStringList{QStringLiteral("1201s1")});
        QCOMPARE(QDir(m_dir.path() + QStringLiteral("/dialer/out")).entryList(QDir::Files),
                 QStringList{QStringLiteral("1201s1")});
        QCOMPARE(TestDb::ReadFile(m_dir.path() + "/dialer/schedules.xml").count("<Schedule "), 1);
        QCOMPARE(TestDb::ReadFile(m_dir.path() + "/dialer/Dialer.ini"),
                 QByteArray("[Other]\r\nEditNumber=2\r\n[Status]\r\nMMDD=1201\r\n"));
        QCOMPARE(
            m_main->StatusText(),
            QStringLiteral("Отправка прервана: писем записано 1, не записано 0, программа Абонент ТИВАР не найдена; "
                           "переданы программе Абонент ТИВАР и остаются у нее: 1201s1"));
        QVERIFY(m_shown.isEmpty());
    }

private:
    // The window's parts, found by their object names.
    QComboBox* CentreList() const { return Child<QComboBox>(m_w, "dblcbCuesList"); }
    QCheckBox* AllCentres() const { return Child<QCheckBox>(m_w, "cbAllCues"); }
    QDateEdit* Month() const { return Child<QDateEdit>(m_w, "dtp"); }
    QPushButton* ExecButton() const { return Child<QPushButton>(m_w, "bExec"); }
    QPlainTextEdit* TemplateText() const { return Child<QPlainTextEdit>(m_w, "Memo1"); }
    QPlainTextEdit* ResultText() const { return Child<QPlainTextEdit>(m_w, "Memo_Result"); }
    QPushButton* SendButton() const { return Child<QPushButton>(m_w, "bSend"); }

    // How many descriptors of this process have `path` open.
    static int OpenCount(const QString& path)
    {
        const QString target = QFileInfo(path).canonicalFilePath();
        const QFileInfoList fds = QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::System | QDir::Files);
        return int(
            std::count_if(fds.begin(), fds.end(), [&](const QFileInfo& fd) { return fd.symLinkTarget() == target; }));
    }
    // Starts the button's job and waits until it has ended.
    void Click(QPushButton* button)
    {
        button->click();
        QTRY_VERIFY_WITH_TIMEOUT(!m_w->Jobs()->IsBusy(), 20000);
    }
    qint64 LogSize() const { return TestDb::ReadFile(m_dir.path() + QStringLiteral("/Log.txt")).size(); }
    QByteArray LogSince(qint64 from) const
    {
        return TestDb::ReadFile(m_dir.path() + QStringLiteral("/Log.txt")).mid(from);
    }

    TfrmReport* m_w = nullptr;
};

QTEST_MAIN(ReportWindowTest)
#include "report-window-test.moc"
