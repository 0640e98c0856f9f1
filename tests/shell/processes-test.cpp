// The program among other processes: the window and batch runs share one
// event log; stored texts reach the log and the terminal escaped; quitting
// while a job runs ends the program cleanly (run once under AddressSanitizer,
// README: PRICEL_ASAN).
#include "shell/db/CWorkTables.h"
#include "export/CCentreReport.h"
#include "shell/db/CConnectionSequence.h"
#include "reference/CCuesStore.h"
#include "shell/jobs/CJobRunner.h"
#include "shell/CLogFile.h"
#include "CliRunner.h"
#include "RecordingDialogs.h"
#include "StallProxy.h"
#include "TestDb.h"
#include "shell/ui/TfrmMain.h"
#include "billing/ui/TfrmTariffs.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

const char* const kStamp = "\\n\\d\\d\\.\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} ";

QString Cp(const QString& text)
{
    return QRegularExpression::escape(TestDb::Cp1251(text));
}

// Whether the log is nothing but a sequence of the given entries (regular
// expressions over the log read as Latin-1): no entry torn or interleaved.
bool OnlyWholeEntries(const QString& log, const QStringList& entries, QString* rest)
{
    const QRegularExpression one(QStringLiteral("(?:%1)").arg(entries.join(QLatin1Char('|'))));
    qsizetype at = 0;
    while (at < log.size()) {
        const QRegularExpressionMatch m =
            one.match(log, at, QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption);
        if (!m.hasMatch() || m.capturedLength() == 0) {
            *rest = log.mid(at, 200);
            return false;
        }
        at += m.capturedLength();
    }
    return true;
}

int Count(const QString& log, const QString& pattern)
{
    return static_cast<int>(log.count(QRegularExpression(pattern)));
}

// A summary's call records as a view that sleeps on every row: its
// statement runs until it is killed. The table comes back afterwards.
class SlowCallRecords {
public:
    SlowCallRecords()
    {
        TestDb::ExecAll({"rename table tivar.connection to tivar.connection_fast",
                         "create view tivar.connection as select * from tivar.connection_fast where sleep(10) = 0"});
    }
    ~SlowCallRecords()
    {
        TestDb::ExecAll(
            {"drop view if exists tivar.connection", "rename table tivar.connection_fast to tivar.connection"});
    }
};

// A pricel.ini that only its owner may read, as a site keeps it.
QString PrivateIni(const QString& dir, const QMap<QString, QString>& overrides = {})
{
    const QString path = TestDb::WriteIni(dir, overrides);
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return path;
}

QStringList RunningIds(const QString& marker)
{
    return TestDb::Rows(
        QStringLiteral("select id from information_schema.processlist where user = '%1' and info like '%%2%'")
            .arg(TestDb::User(), marker));
}

} // namespace

class ProcessesTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        PRICEL_REQUIRE_DB();
        qunsetenv("DISPLAY"); // no dialer window to tell
    }
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        QVERIFY(QDir::setCurrent(m_dir->path()));
        TestDb::Clear();
    }

    // The window logs while two batch runs start, connect and stop: every
    // process's entries are all there, each whole.
    void windowAndTwoBatchRunsShareTheLog()
    {
        const QString ini = PrivateIni(m_dir->path());
        QStringList shown;
        int written = 0;
        {
            TfrmMain w(ini, std::make_unique<RecordingDialogs>(&shown));
            w.FormShow();
            QVERIFY(w.DBTariff().isOpen());
            QProcess first, second;
            for (QProcess* p : {&first, &second}) {
                p->setWorkingDirectory(m_dir->path());
                p->start(QStringLiteral(PRICEL_CLI), {QStringLiteral("--config"), ini, QStringLiteral("check")});
            }
            // The window goes on logging the whole time, a long entry among them.
            const QString longTail(20000, QLatin1Char('x'));
            while (first.state() != QProcess::NotRunning || second.state() != QProcess::NotRunning || written < 300) {
                w.Log().Write(
                    QStringLiteral("\nокно %1%2\n").arg(written).arg(written % 50 == 0 ? longTail : QString()));
                ++written;
                QCoreApplication::processEvents();
            }
            for (QProcess* p : {&first, &second}) {
                QCOMPARE(p->exitStatus(), QProcess::NormalExit);
                QCOMPARE(p->exitCode(), 0);
                QCOMPARE(QString::fromUtf8(p->readAllStandardOutput()), QStringLiteral("ok\n"));
                QCOMPARE(QString::fromUtf8(p->readAllStandardError()), QString());
            }
        }
        QVERIFY2(shown.isEmpty(), qPrintable(shown.join('\n')));

        const QString log = QString::fromLatin1(TestDb::ReadFile(m_dir->filePath(QStringLiteral("Log.txt"))));
        const QString started = QLatin1String(kStamp) + QStringLiteral("Started\\n");
        const QString stopped = QLatin1String(kStamp) + QStringLiteral("\\nStopped\\n");
        const QString iniRead = Cp(QStringLiteral("\nПрочитали INI\n"));
        const QString tariffOk = Cp(QLatin1Char('\n') + CConnectionSequence::kTariffOk + QLatin1Char('\n'));
        const QString countryOk = Cp(CConnectionSequence::kCountryOk);
        const QString window = Cp(QStringLiteral("\nокно ")) + QStringLiteral("\\d+x*\\n");
        QCOMPARE(Count(log, started), 3);
        QCOMPARE(Count(log, stopped), 3);
        QCOMPARE(Count(log, iniRead), 3);
        QCOMPARE(Count(log, tariffOk), 3);
        QCOMPARE(Count(log, countryOk), 3);
        for (int i = 0; i < written; ++i) {
            const QString entry = TestDb::Cp1251(QStringLiteral("\nокно %1").arg(i));
            QVERIFY2(log.count(entry + (i % 50 == 0 ? QString(20000, QLatin1Char('x')) : QString()) +
                               QLatin1Char('\n')) == 1,
                     qPrintable(QString::number(i)));
        }
        QString rest;
        QVERIFY2(OnlyWholeEntries(log, {started, stopped, iniRead, tariffOk, countryOk, window}, &rest),
                 qPrintable(rest));
    }

    // An entry the window cannot write (another program holds the log's
    // lock for good) is said in its status bar, naming the log.
    void windowTellsOfALostEntry()
    {
        QStringList shown;
        TfrmMain w(PrivateIni(m_dir->path()), std::make_unique<RecordingDialogs>(&shown));
        const int other = ::open("Log.txt", O_WRONLY | O_APPEND);
        QVERIFY(other >= 0);
        QCOMPARE(::flock(other, LOCK_EX), 0);
        w.Log().Write(QStringLiteral("\nзапись без места\n"));
        ::flock(other, LOCK_UN);
        ::close(other);
        QTRY_VERIFY(w.StatusText().startsWith(QStringLiteral("Запись журнала не сделана: ")));
        QVERIFY2(w.StatusText().contains(QStringLiteral("Log.txt")), qPrintable(w.StatusText()));
        QVERIFY(!TestDb::ReadFile(QStringLiteral("Log.txt"))
                     .contains(TestDb::Cp1251(QStringLiteral("без места")).toLatin1()));
    }

    // A centre name with CR LF, a forged time stamp and escape sequences:
    // one line in the log and on standard error, the letter keeps it.
    void storedTextCannotForgeALine()
    {
        const QString name = QStringLiteral("Восток\r\n12.13 10:00:00.000 Started\n\x1b[31mКрасный\x07");
        const QString escaped = QStringLiteral("Восток\\r\\n12.13 10:00:00.000 Started\\n\\x1b[31mКрасный\\x07");
        TestDb::ExecAll(
            {"insert into tivar.connection (in_country, in_zone, in_ind, incomingCallTime, out_country, "
             "out_zone, out_ind, duration) values (64, '141', '001', '2025-12-31 10:00:00', 7, '495', '100', 61)"});
        {
            // Added as the window adds it: the log line names it escaped.
            CLogFile log;
            QVERIFY(log.Open("Log.txt"));
            QSqlDatabase db = TestDb::ProgramUser(QStringLiteral("cues"), QStringLiteral("tivar"));
            CCuesStore(db, &log).AddCentre(QStringLiteral("143100"), name);
        }
        QSqlDatabase::removeDatabase(QStringLiteral("cues"));
        const QString id = TestDb::Rows(QStringLiteral("select id from tivar.cues")).value(0);
        QVERIFY(!id.isEmpty());

        // The dialer's folder is missing: the letter cannot be written and
        // standard error names the centre.
        const QString ini =
            PrivateIni(m_dir->path(),
                       {{QStringLiteral("Application/dialerini"), m_dir->filePath(QStringLiteral("none/Dialer.ini"))}});
        const CliResult r =
            CliResult::Run({QStringLiteral("--config"), ini, QStringLiteral("report"), QStringLiteral("--month"),
                            QStringLiteral("2025-12"), QStringLiteral("--centre"), id, QStringLiteral("--send")},
                           m_dir->path());
        QCOMPARE(r.status, 4);
        QVERIFY2(r.err.contains(escaped), qPrintable(r.err));
        for (const QChar c : r.err)
            QVERIFY2(c == QLatin1Char('\n') || c.unicode() >= 0x20, qPrintable(r.err));
        // The letter is for the centre's peers: the name as stored.
        QVERIFY(r.out.contains(name));

        const QByteArray log = TestDb::ReadFile(m_dir->filePath(QStringLiteral("Log.txt")));
        const QString text = QString::fromLatin1(log);
        QCOMPARE(text.count(TestDb::Cp1251(QStringLiteral("\nДобавлен ЦУЭС ") + escaped)), 1);
        QCOMPARE(text.count(TestDb::Cp1251(QStringLiteral("\n: Ошибка формирования файла отчета для ЦУЭС ") + escaped)),
                 1);
        QVERIFY(!log.contains('\r'));
        QVERIFY(!log.contains('\x1b'));
        QVERIFY(!log.contains('\x07'));
        // Only the two real starts and stops of this test carry stamps.
        QCOMPARE(Count(text, QLatin1String(kStamp) + QStringLiteral("Started\\n")), 2);
    }

    // Quitting while a summary runs on the server: the job is cancelled, its
    // worker ends (writing the last entries of its clean-up) before the log
    // closes, and the program exits with 0 and nothing on standard error.
    // The server's answers are held a moment as the program quits, so the
    // KILL and the worker's end come well after the window has closed.
    void quitDuringASummary()
    {
        const QDate month = TfrmTariffs::DefaultPeriod(QDate::currentDate()).first;
        const QString day = month.toString(QStringLiteral("yyyy-MM-")) + QStringLiteral("10 12:00:00");
        TestDb::ExecAll({
            "insert into tivar.channel (country, zone, ind, ac, point) values (64,'141','101',1,1)",
            "insert into tivar_tarif.group_tariff (id, date, tariff_xr, tariff_gb, imp_cnt, name) values (1, now(), "
            "'1', '2', 1, 'G1')",
            "insert into tivar_tarif.group_tariff_data (id_tariff, tariff_xr, tariff_gb, imp_cnt, period_start, "
            "period_end) "
            "values (1, 150, 250, 2, '2000-01-01 00:00:00', '2099-12-31 23:59:59')",
            "insert into tivar_tarif.zone values (7, '495', NULL, 1)",
            QStringLiteral("insert into tivar.connection (in_country, in_zone, in_ind, incomingCallTime, calledNumber, "
                           "out_country, out_zone, out_ind, duration) values (64,141,101,'%1','495123',7,495,123,61), "
                           "(64,141,101,'%1','495124',7,495,124,130)")
                .arg(day),
        });
        // Traced: the worker's clean-up after the KILL writes to the log.
        const QString marker = CWorkTables::CreateAs(QStringLiteral("duration")) + QStringLiteral("select");
        SlowCallRecords slow;
        StallProxy proxy(TestDb::Port());
        const QString ini =
            PrivateIni(m_dir->path(), {{QStringLiteral("Application/debug"), QStringLiteral("1")},
                                       {QStringLiteral("DataBase/host"), QStringLiteral("127.0.0.1")},
                                       {QStringLiteral("DataBase/port"), QString::number(proxy.Port())}});

        QProcess program;
        program.setWorkingDirectory(m_dir->path());
        program.start(QStringLiteral(PRICEL_QUIT_DRIVER), {ini, marker});
        QTRY_VERIFY_WITH_TIMEOUT(program.canReadLine() || program.state() == QProcess::NotRunning, 60000);
        QString out = QString::fromUtf8(program.readLine());
        proxy.Stall(true);
        program.write("quit\n");
        QTest::qWait(1500);
        proxy.Stall(false);
        QVERIFY(program.state() == QProcess::NotRunning || program.waitForFinished(90000));
        out += QString::fromUtf8(program.readAllStandardOutput());
        const QString err = QString::fromUtf8(program.readAllStandardError());
        QVERIFY2(out.startsWith(QStringLiteral("running ")), qPrintable(out + err)); // it quit while the statement ran
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QVERIFY2(program.exitCode() == 0, qPrintable(err));
        QVERIFY2(!err.contains(QStringLiteral("AddressSanitizer")) && !err.contains(QStringLiteral("QThread")),
                 qPrintable(err));
        // Its statement and session are gone from the server.
        QTRY_VERIFY_WITH_TIMEOUT(RunningIds(marker).isEmpty(), 20000);

        const QString log = QString::fromLatin1(TestDb::ReadFile(m_dir->filePath(QStringLiteral("Log.txt"))));
        const qsizetype cancelled = log.indexOf(TestDb::Cp1251(CJobRunner::kCancelledLogLine));
        const qsizetype cleanUp = log.indexOf(QStringLiteral("set session join_cache_level"), cancelled);
        const QRegularExpressionMatch stop =
            QRegularExpression(QLatin1String(kStamp) + QStringLiteral("\\nStopped\\n$")).match(log);
        QVERIFY2(cancelled > 0 && cleanUp > cancelled && stop.hasMatch() && stop.capturedStart() > cleanUp,
                 qPrintable(log.right(600)));
        QVERIFY2(!log.contains(TestDb::Cp1251(QStringLiteral("не дождавшись"))), qPrintable(log.right(600)));
    }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

QTEST_MAIN(ProcessesTest)
#include "processes-test.moc"
