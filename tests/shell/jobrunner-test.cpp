#include "shell/db/CDbError.h"
#include "shell/jobs/CJobRunner.h"
#include "shell/CLogFile.h"
#include "StallProxy.h"
#include "TestDb.h"
#include "TestMain.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>

namespace {

// Long enough that only a KILL ends it within the waits below.
const QString kSlow = QStringLiteral("select sleep(30) as %1");

// What a runner reported, in order.
struct Recorder {
    QStringList events;
    QString failure;
    QList<QPair<QString, qint64>> progress;

    explicit Recorder(CJobRunner& runner)
    {
        QObject::connect(&runner, &CJobRunner::Finished, &runner, [this, &runner] {
            events << (runner.IsBusy() ? QStringLiteral("finished while busy") : QStringLiteral("finished"));
        });
        QObject::connect(&runner, &CJobRunner::Succeeded, &runner, [this] { events << QStringLiteral("succeeded"); });
        QObject::connect(&runner, &CJobRunner::Cancelled, &runner, [this] { events << QStringLiteral("cancelled"); });
        QObject::connect(&runner, &CJobRunner::Failed, &runner, [this](const QString& message) {
            events << QStringLiteral("failed");
            failure = message;
        });
        QObject::connect(&runner, &CJobRunner::Progress, &runner, [this](const QString& stage, qint64 rows) {
            progress.append({stage, rows});
        });
    }
};

// Statements of the program's user now on the server: "id|info".
QStringList ServerStatements()
{
    return TestDb::Rows(
        QStringLiteral("select id, coalesce(info, '') from information_schema.processlist where user = '") +
        TestDb::User() + QLatin1Char('\''));
}

bool Running(const QString& marker)
{
    const QStringList rows = ServerStatements();
    return std::any_of(rows.begin(), rows.end(), [&](const QString& r) { return r.contains(marker); });
}

bool ConnectionAlive(quint64 id)
{
    return !TestDb::Rows(QStringLiteral("select id from information_schema.processlist where id = %1").arg(id))
                .isEmpty();
}

// A cancelled worker ends by itself: its connection and the KILL helper's
// are gone from this process once it has.
bool NoJobConnections()
{
    const QStringList names = QSqlDatabase::connectionNames();
    return std::none_of(names.begin(), names.end(), [](const QString& n) {
        return n.startsWith(QLatin1String("job/")) || n.startsWith(QLatin1String("kill/"));
    });
}

QString NewMarker()
{
    static int n = 0;
    return QStringLiteral("job_marker_%1").arg(++n);
}

// The job's connection id, from whichever thread runs it.
struct Seen {
    std::atomic<quint64> connection{0};
    std::atomic<bool> interrupted{false};
};

quint64 ConnectionId(QSqlDatabase db)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("select connection_id()")) || !q.next())
        throw CDbError(q.lastError().text());
    return q.value(0).toULongLong();
}

void Exec(QSqlDatabase db, const QString& statement)
{
    QSqlQuery q(db);
    if (!q.exec(statement))
        throw CDbError(q.lastError().databaseText());
}

// Rows of a generated sequence, read one by one with their count reported.
QStringList ReadNumbers(CJobContext& context, int count)
{
    context.SetStage(QStringLiteral("Чтение строк"));
    QSqlQuery q(context.Database());
    if (!q.exec(QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 from n where i < %1) "
                               "select i from n")
                    .arg(count)))
        throw CDbError(q.lastError().databaseText());
    QStringList rows;
    while (q.next()) {
        rows << q.value(0).toString();
        context.SetRows(rows.size());
    }
    return rows;
}

} // namespace

// The checks that need no server; they run also where the class below skips.
class JobRunnerTextsTest : public QObject {
    Q_OBJECT
private slots:
    void elapsedAndRows_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("elapsed");
        QTest::newRow("start") << qint64(0) << "0:00";
        QTest::newRow("seconds") << qint64(7) << "0:07";
        QTest::newRow("minutes") << qint64(754) << "12:34";
        QTest::newRow("hours") << qint64(3723) << "1:02:03";
    }
    void elapsedAndRows()
    {
        QFETCH(qint64, seconds);
        QFETCH(QString, elapsed);
        QCOMPARE(CJobRunner::ElapsedText(seconds), elapsed);
        QCOMPARE(CJobRunner::RowsText(-1), QString());
        QCOMPARE(CJobRunner::RowsText(12345), QStringLiteral("Строк: 12\u00a0345"));
    }
};

class JobRunnerTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        PRICEL_REQUIRE_DB();
        m_db = TestDb::ProgramUser(QStringLiteral("window"));
        QVERIFY2(m_db.isOpen(), qPrintable(m_db.lastError().text()));
        QVERIFY(m_dir.isValid());
        QVERIFY(m_log.Open(QFile::encodeName(m_dir.filePath(QStringLiteral("Log.txt"))).constData()));
    }

    // The window is told at once; the statement ends on the server soon
    // after, whether the KILL finds it running, finds the job between two
    // statements (the next one is stopped too), or comes before the job's
    // connection is open; no result arrives and the log says so.
    void cancelStopsTheServersStatement_data()
    {
        QTest::addColumn<QString>("when");
        QTest::addColumn<bool>("closeSource");
        QTest::newRow("while it runs") << "running" << false;
        QTest::newRow("between statements") << "between" << false;
        QTest::newRow("before it starts") << "before" << false;
        QTest::newRow("window's connection closed") << "running" << true;
    }
    void cancelStopsTheServersStatement()
    {
        QFETCH(QString, when);
        QFETCH(bool, closeSource);
        QSqlDatabase source = TestDb::ProgramUser(QStringLiteral("source-%1").arg(QTest::currentDataTag()));
        const QByteArray logBefore = TestDb::ReadFile(m_dir.filePath(QStringLiteral("Log.txt")));
        const QString marker = NewMarker();
        const QString between = QStringLiteral("Между запросами");
        auto seen = std::make_shared<Seen>();
        int delivered = 0;
        {
            CJobRunner runner(source, &m_log);
            Recorder recorder(runner);
            QVERIFY(runner.Start(
                QStringLiteral("Долгий запрос"),
                [=](CJobContext& context) {
                    seen->connection = ConnectionId(context.Database());
                    if (when == QLatin1String("between")) {
                        // Like a core flow that never asks: it goes on to its next statement.
                        context.SetStage(between);
                        for (int i = 0; i < 10000 && !context.IsCancelled(); ++i)
                            QThread::msleep(2);
                        QThread::msleep(300);
                    }
                    Exec(context.Database(), kSlow.arg(marker));
                    return 1;
                },
                [&](int) { ++delivered; }));
            if (when == QLatin1String("running"))
                QTRY_VERIFY_WITH_TIMEOUT(Running(marker), 10000);
            if (when == QLatin1String("between"))
                QTRY_VERIFY_WITH_TIMEOUT(recorder.progress.contains(qMakePair(between, qint64(-1))), 10000);
            if (closeSource)
                source.close();
            QVERIFY(runner.Cancel());
            QVERIFY(!runner.IsBusy());
            QCOMPARE(recorder.events, QStringList({QStringLiteral("finished"), QStringLiteral("cancelled")}));
            QTRY_VERIFY_WITH_TIMEOUT(!Running(marker), 20000);
            QVERIFY(!runner.Cancel());
            QTRY_VERIFY_WITH_TIMEOUT(NoJobConnections(), 20000);
        }
        QCOMPARE(delivered, 0);
        if (seen->connection)
            QTRY_VERIFY(!ConnectionAlive(seen->connection));
        const QByteArray log = TestDb::ReadFile(m_dir.filePath(QStringLiteral("Log.txt")));
        QCOMPARE(QString::fromLatin1(log.mid(logBefore.size())), TestDb::Cp1251(CJobRunner::kCancelledLogLine));
        source = {};
        QSqlDatabase::removeDatabase(QStringLiteral("source-%1").arg(QTest::currentDataTag()));
    }

    // However a job ends, its temporary work table and its half-written file
    // are gone, and a file of the same name from before stays as it was
    // unless the job completed.
    void leavesNoWorkTableOrFileBehind_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::newRow("completed") << "completed";
        QTest::newRow("cancelled") << "cancelled";
        QTest::newRow("failed") << "failed";
    }
    void leavesNoWorkTableOrFileBehind()
    {
        QFETCH(QString, ending);
        const QString target = m_dir.filePath(QStringLiteral("out.dbf"));
        const QString part = target + QStringLiteral(".part");
        {
            QFile old(target);
            QVERIFY(old.open(QIODevice::WriteOnly | QIODevice::Truncate));
            old.write("older");
        }
        const QString marker = NewMarker();
        auto seen = std::make_shared<Seen>();
        QString rows;
        CJobRunner runner(m_db, &m_log);
        Recorder recorder(runner);
        QVERIFY(runner.Start(
            QStringLiteral("Сводная"),
            [=](CJobContext& context) {
                QSqlDatabase db = context.Database();
                seen->connection = ConnectionId(db);
                Exec(db, QStringLiteral("create temporary table abonents (abonent varchar(10) not null)"));
                Exec(db, QStringLiteral("insert into abonents values ('101'), ('102')"));
                QFile file(part);
                context.OnCleanup([part] { QFile::remove(part); });
                if (!file.open(QIODevice::WriteOnly))
                    throw std::runtime_error("cannot write");
                file.write("newer");
                file.close();
                if (ending == QLatin1String("cancelled"))
                    Exec(db, kSlow.arg(marker));
                if (ending == QLatin1String("failed"))
                    Exec(db, QStringLiteral("select * from abonents_missing"));
                QSqlQuery count(db);
                count.exec(QStringLiteral("select count(*) from abonents"));
                count.next();
                const QString n = count.value(0).toString();
                context.Commit([&] {
                    QFile::remove(target);
                    if (!QFile::rename(part, target))
                        throw std::runtime_error("cannot rename");
                });
                return n;
            },
            [&](QString n) { rows = n; }));
        if (ending == QLatin1String("cancelled")) {
            QTRY_VERIFY_WITH_TIMEOUT(Running(marker), 10000);
            runner.Cancel();
        }
        QTRY_VERIFY_WITH_TIMEOUT(!runner.IsBusy(), 20000);
        // A cancelled worker cleans up after the window was told.
        QTRY_VERIFY_WITH_TIMEOUT(NoJobConnections(), 20000);

        QCOMPARE(recorder.events.value(1), ending == QLatin1String("completed") ? QStringLiteral("succeeded") : ending);
        QCOMPARE(rows, ending == QLatin1String("completed") ? QStringLiteral("2") : QString());
        QVERIFY(seen->connection != 0);
        QVERIFY(!ConnectionAlive(seen->connection));
        QVERIFY(TestDb::Rows(QStringLiteral("select table_name from information_schema.tables "
                                            "where table_schema = 'tivar_tarif' and table_name = 'abonents'"))
                    .isEmpty());
        QSqlQuery other(m_db);
        QVERIFY(!other.exec(QStringLiteral("select * from abonents")));
        QVERIFY(!QFile::exists(part));
        QCOMPARE(TestDb::ReadFile(target),
                 ending == QLatin1String("completed") ? QByteArray("newer") : QByteArray("older"));
    }

    // The window's thread handles events the whole time a job runs: the job
    // waits for the window's timer to tick three times.
    void windowStaysAliveWhileAJobRuns()
    {
        CJobRunner runner(m_db, &m_log);
        auto ticks = std::make_shared<std::atomic<int>>(0);
        QTimer timer;
        timer.setInterval(20);
        connect(&timer, &QTimer::timeout, &timer, [ticks] { ++*ticks; });
        timer.start();
        int waitedFor = -1;
        QVERIFY(runner.Start(
            QStringLiteral("Ожидание"),
            [ticks](CJobContext& context) {
                for (int i = 0; i < 600 && *ticks < 3; ++i)
                    Exec(context.Database(), QStringLiteral("select sleep(0.05)"));
                return int(*ticks);
            },
            [&](int seen) { waitedFor = seen; }));
        QVERIFY(runner.IsBusy());
        QTRY_VERIFY_WITH_TIMEOUT(!runner.IsBusy(), 40000);
        QVERIFY(waitedFor >= 3);
    }

    // A result arrives on the window's thread, after the runner is idle
    // again; the rows so far and the stage are reported on the way.
    void resultAndProgressArriveOnTheWindowsThread()
    {
        CJobRunner runner(m_db, &m_log);
        Recorder recorder(runner);
        QStringList got;
        QThread* deliveredOn = nullptr;
        QVERIFY(runner.Start(
            QStringLiteral("Выписка"), [](CJobContext& context) { return ReadNumbers(context, 1000); },
            [&](QStringList rows) {
                got = rows;
                deliveredOn = QThread::currentThread();
            }));
        QVERIFY(!runner.Start(
            QStringLiteral("Вторая"), [](CJobContext&) {}, [] {}));
        QCOMPARE(runner.What(), QStringLiteral("Выписка"));
        QTRY_VERIFY_WITH_TIMEOUT(!runner.IsBusy(), 20000);
        QCOMPARE(recorder.events, QStringList({QStringLiteral("finished"), QStringLiteral("succeeded")}));
        QCOMPARE(got.size(), 1000);
        QCOMPARE(got.last(), QStringLiteral("1000"));
        QCOMPARE(deliveredOn, QCoreApplication::instance()->thread());
        QVERIFY(!recorder.progress.isEmpty());
        QCOMPARE(recorder.progress.first(), qMakePair(QStringLiteral("Выписка"), qint64(-1)));
        const bool counted = std::any_of(recorder.progress.begin(), recorder.progress.end(), [](const auto& p) {
            return p.first == QStringLiteral("Чтение строк") && p.second > 0 && p.second <= 1000;
        });
        QVERIFY(counted);
        QVERIFY(runner.What().isEmpty());
    }

    // The batch tool runs the same job in place on its own connection.
    void sameJobRunsInPlace()
    {
        QStringList stages;
        bool cleaned = false;
        QStringList rows;
        {
            CJobContext context(m_db, [&](const QString& stage, qint64) { stages << stage; });
            context.OnCleanup([&] { cleaned = true; });
            rows = ReadNumbers(context, 10);
            bool committed = false;
            context.Commit([&] { committed = true; });
            QVERIFY(committed);
            QVERIFY(!cleaned);
        }
        QVERIFY(cleaned);
        QCOMPARE(rows.size(), 10);
        QVERIFY(stages.contains(QStringLiteral("Чтение строк")));
    }

    // A failure reaches the window as a Russian message with the server's
    // own text below it; the job's result never arrives.
    void failureArrivesAsRussianMessage_data()
    {
        QTest::addColumn<bool>("wrongPassword");
        QTest::addColumn<QString>("options");
        QTest::addColumn<QString>("statement");
        QTest::addColumn<QString>("expectedStart");
        QTest::addColumn<QString>("serverText");
        const QString none;
        QTest::newRow("missing table") << false << none << "select * from no_such_table" << CJobRunner::FailureText({})
                                       << "no_such_table";
        QTest::newRow("bad statement") << false << none << "selec 1" << CJobRunner::FailureText({}) << "SQL syntax";
        QTest::newRow("refused connection")
            << true << none << "select 1" << CJobRunner::ConnectFailureText({}) << "Access denied";
        // The job's own connect options apply: a read time-out shorter than the statement.
        QTest::newRow("read time-out") << false << "MYSQL_OPT_READ_TIMEOUT=1"
                                       << "select sleep(3)" << CJobRunner::FailureText({}) << "Lost connection";
        QTest::newRow("program's own message") << false << none << ""
                                               << "Шаблон не найден"
                                               << "";
    }
    void failureArrivesAsRussianMessage()
    {
        QFETCH(bool, wrongPassword);
        QFETCH(QString, options);
        QFETCH(QString, statement);
        QFETCH(QString, expectedStart);
        QFETCH(QString, serverText);
        const QString name = QStringLiteral("failing");
        {
            QSqlDatabase source = QSqlDatabase::cloneDatabase(m_db, name);
            if (wrongPassword)
                source.setPassword(QStringLiteral("wrong"));
            CJobRunner runner(source, &m_log);
            if (!options.isNull())
                runner.SetConnectOptions(options);
            Recorder recorder(runner);
            bool delivered = false;
            QVERIFY(runner.Start(
                QStringLiteral("Запрос"),
                [statement](CJobContext& context) {
                    if (statement.isEmpty())
                        throw std::runtime_error("Шаблон не найден");
                    Exec(context.Database(), statement);
                    return true;
                },
                [&](bool) { delivered = true; }));
            QTRY_VERIFY_WITH_TIMEOUT(!runner.IsBusy(), 20000);
            QCOMPARE(recorder.events, QStringList({QStringLiteral("finished"), QStringLiteral("failed")}));
            QVERIFY(!delivered);
            QVERIFY2(recorder.failure.startsWith(expectedStart), qPrintable(recorder.failure));
            QVERIFY2(recorder.failure.contains(serverText), qPrintable(recorder.failure));
            // The log has it too, on one line.
            const QByteArray log = TestDb::ReadFile(m_dir.filePath(QStringLiteral("Log.txt")));
            const QString entry = CJobRunner::FailureLogLine(QStringLiteral("Запрос"), recorder.failure);
            QVERIFY(log.endsWith(TestDb::Cp1251(entry).toLatin1()));
            QCOMPARE(entry.count(QLatin1Char('\n')), 2);
        }
        QSqlDatabase::removeDatabase(name);
    }

    // Rows of a job that names no stage of its own come under its title,
    // so the progress line keeps telling what runs.
    void rowsWithoutAStageComeUnderTheTitle()
    {
        CJobRunner runner(m_db, &m_log);
        Recorder recorder(runner);
        QVERIFY(runner.StartLocal(
            QStringLiteral("Выписка абоненту 141101"), [](CJobContext& context) { context.SetRows(5); }, [] {}));
        QTRY_VERIFY_WITH_TIMEOUT(!runner.IsBusy(), 20000);
        QTRY_VERIFY(recorder.progress.contains(qMakePair(QStringLiteral("Выписка абоненту 141101"), qint64(5))));
        for (const auto& [stage, rows] : recorder.progress)
            QVERIFY2(!stage.isEmpty(), qPrintable(QString::number(rows)));
    }

    // Work on data at hand runs while the server refuses connections: no
    // connection is opened for it. It still reports, fails and is cancelled.
    void localJobNeedsNoServer_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::newRow("completed") << "completed";
        QTest::newRow("failed") << "failed";
        QTest::newRow("cancelled") << "cancelled";
    }
    void localJobNeedsNoServer()
    {
        QFETCH(QString, ending);
        const QString name = QStringLiteral("refusing");
        {
            QSqlDatabase source = QSqlDatabase::cloneDatabase(m_db, name);
            source.setPassword(QStringLiteral("wrong"));
            CJobRunner runner(source, &m_log);
            Recorder recorder(runner);
            auto release = std::make_shared<std::atomic<bool>>(false);
            QString delivered;
            QVERIFY(runner.StartLocal(
                QStringLiteral("Файл"),
                [ending, release](CJobContext& context) {
                    if (context.Database().isValid())
                        throw std::runtime_error("a connection was opened");
                    if (ending == QLatin1String("failed"))
                        throw std::runtime_error("Файл не записан");
                    // Waits for the test's cancel, checking as a writing loop does.
                    for (qint64 row = 1; ending == QLatin1String("cancelled") || !*release; ++row) {
                        context.SetRows(row);
                        if (ending != QLatin1String("cancelled"))
                            *release = true;
                        QThread::msleep(5);
                    }
                    return QStringLiteral("written");
                },
                [&](QString result) { delivered = result; }));
            QVERIFY(runner.IsBusy());
            QVERIFY(!runner.StartLocal(
                QStringLiteral("Ещё"), [](CJobContext&) {}, [] {}));
            if (ending == QLatin1String("cancelled")) {
                QTRY_VERIFY_WITH_TIMEOUT(!recorder.progress.isEmpty() && recorder.progress.last().second > 0, 10000);
                QVERIFY(runner.Cancel());
            }
            QTRY_VERIFY_WITH_TIMEOUT(!runner.IsBusy(), 20000);
            QCOMPARE(recorder.events.value(1),
                     ending == QLatin1String("completed") ? QStringLiteral("succeeded") : ending);
            QCOMPARE(delivered, ending == QLatin1String("completed") ? QStringLiteral("written") : QString());
            if (ending == QLatin1String("failed"))
                QCOMPARE(recorder.failure, QStringLiteral("Файл не записан"));

            // The next job of the same runner opens its connection again.
            QVERIFY(runner.Start(
                QStringLiteral("Запрос"), [](CJobContext& context) { return context.Database().isOpen(); },
                [](bool) {}));
            QTRY_VERIFY_WITH_TIMEOUT(!runner.IsBusy(), 20000);
            QVERIFY2(recorder.failure.startsWith(CJobRunner::ConnectFailureText({})), qPrintable(recorder.failure));
        }
        QSqlDatabase::removeDatabase(name);
    }

    // A result handed out piece by piece: a cancel while a piece is being
    // committed lets the window go at once, the piece still completes whole
    // and stands, and no piece after it is begun; its result is not delivered.
    // A final commit, once begun, is no longer cancelled.
    void committedStepsStandAfterACancel()
    {
        CJobRunner runner(m_db, &m_log);
        Recorder recorder(runner);
        struct Steps {
            std::atomic<bool> inStep{false};
            std::atomic<bool> release{false};
            std::atomic<bool> ended{false};
            QMutex mutex;
            QStringList done;
            bool secondBegun = false;
            bool cancelledAfterStep = false;
        };
        auto steps = std::make_shared<Steps>();
        bool delivered = false;
        QVERIFY(runner.StartLocal(
            QStringLiteral("Письма"),
            [steps](CJobContext& context) {
                const bool first = context.CommitStep([&] {
                    steps->inStep = true;
                    while (!steps->release)
                        QThread::msleep(5);
                    QMutexLocker lock(&steps->mutex);
                    steps->done << QStringLiteral("1");
                });
                steps->cancelledAfterStep = first && context.IsCancelled();
                const bool second = context.CommitStep([&] { steps->secondBegun = true; });
                steps->ended = true;
                return first && second;
            },
            [&](bool) { delivered = true; }));
        QTRY_VERIFY_WITH_TIMEOUT(steps->inStep, 10000);
        QVERIFY(runner.Cancel());
        QVERIFY(!runner.IsBusy());
        QCOMPARE(recorder.events, (QStringList{QStringLiteral("finished"), QStringLiteral("cancelled")}));
        steps->release = true;
        QTRY_VERIFY_WITH_TIMEOUT(steps->ended, 10000);
        QCOMPARE(steps->done, QStringList{QStringLiteral("1")});
        QVERIFY(steps->cancelledAfterStep);
        QVERIFY(!steps->secondBegun);
        QVERIFY(!delivered);

        // The control itself: a final commit begun refuses a cancel; a step
        // refuses to begin once cancelled.
        CJobControl committing;
        QVERIFY(committing.BeginCommit());
        QVERIFY(!committing.Cancel());
        QVERIFY(!committing.IsCancelled());
        QVERIFY(!committing.End());
        CJobControl stepping;
        QVERIFY(stepping.BeginStep());
        QVERIFY(stepping.Cancel());
        stepping.EndStep();
        QVERIFY(stepping.IsCancelled());
        QVERIFY(!stepping.BeginStep());
        QVERIFY(!stepping.BeginCommit());
        QVERIFY(stepping.End());
    }

    // The session settings a connection needs are made on each job's own
    // connection before the job runs.
    void sessionSetupRunsOnTheJobsConnection()
    {
        CJobRunner runner(m_db, &m_log);
        runner.SetSessionSetup(
            [](QSqlDatabase& db) { Exec(db, QStringLiteral("set session sql_mode = 'ANSI_QUOTES'")); });
        QString mode;
        QVERIFY(runner.Start(
            QStringLiteral("Режим"),
            [](CJobContext& context) {
                QSqlQuery q(context.Database());
                q.exec(QStringLiteral("select @@session.sql_mode"));
                q.next();
                return q.value(0).toString();
            },
            [&](QString m) { mode = m; }));
        QTRY_VERIFY_WITH_TIMEOUT(!runner.IsBusy(), 20000);
        QCOMPARE(mode, QStringLiteral("ANSI_QUOTES"));
    }

    // Closing the window destroys its runner: the job is stopped on the
    // server (after the runner is gone) and nothing reaches the
    // half-destroyed window.
    void destroyingTheRunnerStopsItsJob()
    {
        const QString marker = NewMarker();
        auto seen = std::make_shared<Seen>();
        int reports = 0;
        {
            CJobRunner runner(m_db, &m_log);
            connect(&runner, &CJobRunner::Finished, &runner, [&] { ++reports; });
            QVERIFY(runner.Start(
                QStringLiteral("Долгий запрос"),
                [=](CJobContext& context) {
                    seen->connection = ConnectionId(context.Database());
                    try {
                        Exec(context.Database(), kSlow.arg(marker));
                    } catch (const CDbError&) {
                        seen->interrupted = true;
                        throw;
                    }
                    Exec(context.Database(), kSlow.arg(marker));
                },
                [&] { ++reports; }));
            QTRY_VERIFY_WITH_TIMEOUT(Running(marker), 10000);
        }
        QCOMPARE(reports, 0);
        QTRY_VERIFY_WITH_TIMEOUT(NoJobConnections(), 20000);
        QVERIFY(seen->interrupted);
        QVERIFY(!Running(marker));
        QTRY_VERIFY(!ConnectionAlive(seen->connection));
        QVERIFY(TestDb::ReadFile(m_dir.filePath(QStringLiteral("Log.txt")))
                    .endsWith(TestDb::Cp1251(CJobRunner::kCancelledLogLine).toLatin1()));
    }

    // Jobs one after another, completed, failed and cancelled, leave no
    // connection behind, neither in this process nor on the server.
    void manyJobsLeaveNoConnection()
    {
        const QStringList namesBefore = QSqlDatabase::connectionNames();
        // Sessions by id: one an earlier test left ending (a statement the
        // server still finishes) may go meanwhile; none may be added.
        const auto sessions = [] {
            QSet<QString> ids;
            for (const QString& row : ServerStatements())
                ids.insert(row.section(QLatin1Char('|'), 0, 0));
            return ids;
        };
        const QSet<QString> serverBefore = sessions();
        CJobRunner runner(m_db, &m_log);
        Recorder recorder(runner);
        for (int i = 0; i < 30; ++i) {
            const int kind = i % 3;
            QVERIFY(runner.Start(
                QStringLiteral("Задание %1").arg(i),
                [kind](CJobContext& context) {
                    Exec(context.Database(),
                         kind == 1 ? QStringLiteral("select * from no_such_table") : QStringLiteral("select 1"));
                    return kind;
                },
                [](int) {}));
            if (kind == 2)
                runner.Cancel();
            QTRY_VERIFY_WITH_TIMEOUT(!runner.IsBusy(), 20000);
        }
        QCOMPARE(recorder.events.count(QStringLiteral("finished")), 30);
        QCOMPARE(recorder.events.count(QStringLiteral("failed")), 10);
        // A cancelled job's threads may not even have connected yet when the
        // runner is idle again: wait until they have all ended.
        QTRY_COMPARE_WITH_TIMEOUT(CJobRunner::ThreadsAlive(), 0, 20000);
        QCOMPARE(QSqlDatabase::connectionNames(), namesBefore);
        QTRY_VERIFY_WITH_TIMEOUT(serverBefore.contains(sessions()), 10000);
    }

    // Against a server that does not answer (a paused process), a cancel,
    // the window closing or the runner going away all return at once: the
    // window is told while the statement still runs behind the stalled
    // link. The worker ends once the server answers again, after its runner
    // is gone, and leaves nothing behind.
    void stalledServerDoesNotHoldTheWindow_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("cancel") << "cancel";
        QTest::newRow("window closes") << "close";
        QTest::newRow("runner destroyed") << "destroy";
    }
    void stalledServerDoesNotHoldTheWindow()
    {
        QFETCH(QString, how);
        StallProxy proxy(TestDb::Port());
        const QString name = QStringLiteral("stalled");
        const QString marker = NewMarker();
        const QByteArray logBefore = TestDb::ReadFile(m_dir.filePath(QStringLiteral("Log.txt")));
        auto seen = std::make_shared<Seen>();
        auto ended = std::make_shared<std::atomic<bool>>(false);
        {
            QSqlDatabase source = QSqlDatabase::cloneDatabase(m_db, name);
            source.setHostName(QStringLiteral("127.0.0.1"));
            source.setPort(proxy.Port());
            auto runner = std::make_unique<CJobRunner>(source, &m_log);
            Recorder recorder(*runner);
            int delivered = 0;
            QVERIFY(runner->Start(
                QStringLiteral("Долгий запрос"),
                [=](CJobContext& context) {
                    seen->connection = ConnectionId(context.Database());
                    try {
                        Exec(context.Database(), kSlow.arg(marker));
                    } catch (const CDbError&) {
                        seen->interrupted = true;
                    }
                    *ended = true;
                    return 1;
                },
                [&](int) { ++delivered; }));
            QTRY_VERIFY_WITH_TIMEOUT(Running(marker), 10000);
            proxy.Stall(true);
            if (how == QLatin1String("cancel"))
                QVERIFY(runner->Cancel());
            else if (how == QLatin1String("close"))
                runner->CancelAndWait();
            else
                runner.reset();
            if (runner) {
                QVERIFY(!runner->IsBusy());
                QCOMPARE(recorder.events, QStringList({QStringLiteral("finished"), QStringLiteral("cancelled")}));
                // Idle again while the old worker still waits: a job on data at hand runs.
                bool local = false;
                QVERIFY(runner->StartLocal(
                    QStringLiteral("Файл"), [](CJobContext&) {}, [&] { local = true; }));
                QTRY_VERIFY_WITH_TIMEOUT(local, 10000);
                runner.reset();
            }
            // Told and gone, while the statement still runs behind the stalled link.
            QVERIFY(Running(marker));
            QVERIFY(!*ended);
            QCOMPARE(delivered, 0);
        }
        const QByteArray log = TestDb::ReadFile(m_dir.filePath(QStringLiteral("Log.txt")));
        QCOMPARE(QString::fromLatin1(log.mid(logBefore.size())), TestDb::Cp1251(CJobRunner::kCancelledLogLine));

        proxy.Stall(false);
        QTRY_VERIFY_WITH_TIMEOUT(*ended, 40000);
        QTRY_VERIFY_WITH_TIMEOUT(NoJobConnections(), 40000);
        QVERIFY(seen->interrupted);
        QTRY_VERIFY(!Running(marker));
        QSqlDatabase::removeDatabase(name);
    }

    // A worker left to end alone may write to the log after the runner and
    // the log's owner are gone: the job holds a log owned by shared_ptr, so
    // the entry meets a stopped log (and is reported), never freed memory.
    void workerLeftAloneKeepsTheLog()
    {
        const QString path = m_dir.filePath(QStringLiteral("shared.txt"));
        auto log = std::make_shared<CLogFile>();
        QVERIFY(log->Open(QFile::encodeName(path).constData()));
        const std::weak_ptr<CLogFile> watch = log;
        auto release = std::make_shared<std::atomic<bool>>(false);
        auto wrote = std::make_shared<std::atomic<bool>>(false);
        auto started = std::make_shared<std::atomic<bool>>(false);
        {
            CJobRunner runner(m_db, log.get());
            CLogFile* raw = log.get(); // as the windows hand it to their jobs
            QVERIFY(runner.StartLocal(
                QStringLiteral("Файл"),
                [raw, release, wrote, started](CJobContext&) {
                    *started = true;
                    while (!*release)
                        QThread::msleep(5); // deaf to the cancel, as a job deep in a library call
                    raw->Write("\nlate entry\n");
                    *wrote = true;
                },
                [] {}));
            QTRY_VERIFY_WITH_TIMEOUT(*started, 10000);
        } // the window closes: the job is cancelled and left to end alone
        log->Stop(); // the owner goes: the stop entry is written
        log.reset();
        QVERIFY(!watch.expired()); // the worker still holds it
        *release = true;
        QTRY_VERIFY_WITH_TIMEOUT(*wrote && watch.expired(), 10000);
        QVERIFY(CJobRunner::EndAll(10000).isEmpty());
        const QByteArray bytes = TestDb::ReadFile(path);
        QVERIFY2(bytes.endsWith("\nStopped\n") && !bytes.contains("late entry"), bytes.constData());
    }

    // Before the program ends every job is cancelled and its worker waited
    // for: a statement on the server is stopped by the KILL and its worker
    // ends; one deaf to the cancel is named when the time is up.
    void endAllCancelsAndWaits()
    {
        QVERIFY(CJobRunner::EndAll(20000).isEmpty()); // what earlier cases left to end alone
        const QString marker = NewMarker();
        CJobRunner server(m_db, &m_log);
        Recorder recorder(server);
        QVERIFY(server.Start(
            QStringLiteral("Долгий запрос"),
            [marker](CJobContext& context) {
                Exec(context.Database(), kSlow.arg(marker));
                return 1;
            },
            [](int) {}));
        QTRY_VERIFY_WITH_TIMEOUT(Running(marker), 10000);
        auto release = std::make_shared<std::atomic<bool>>(false);
        auto started = std::make_shared<std::atomic<bool>>(false);
        CJobRunner deaf(m_db, &m_log);
        QVERIFY(deaf.StartLocal(
            QStringLiteral("Глухая работа"),
            [release, started](CJobContext&) {
                *started = true;
                while (!*release)
                    QThread::msleep(5);
            },
            [] {}));
        QTRY_VERIFY_WITH_TIMEOUT(*started, 10000);

        const QStringList left = CJobRunner::EndAll(3000);
        QCOMPARE(left, QStringList{QStringLiteral("Глухая работа")});
        QVERIFY(!server.IsBusy() && !deaf.IsBusy());
        QCOMPARE(recorder.events, QStringList({QStringLiteral("finished"), QStringLiteral("cancelled")}));
        QVERIFY(!Running(marker));
        *release = true;
        QVERIFY(CJobRunner::EndAll(10000).isEmpty());
        QCOMPARE(CJobRunner::ThreadsAlive(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(NoJobConnections(), 20000);
    }

private:
    QSqlDatabase m_db;
    QTemporaryDir m_dir;
    CLogFile m_log;
};

PRICEL_TEST_MAIN(QCoreApplication, JobRunnerTextsTest, JobRunnerTest)
#include "jobrunner-test.moc"
