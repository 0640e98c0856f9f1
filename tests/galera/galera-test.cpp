#include "CliRunner.h"
#include "GaleraCluster.h"
#include "TestDb.h"
#include "shell/CLogFile.h"
#include "shell/CSettings.h"
#include "shell/db/CDbConnections.h"
#include "shell/jobs/CJobRunner.h"
#include "shell/db/CDbError.h"
#include "shell/db/CWorkTables.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

// The program on a three-node cluster: what each node sees and what one
// node's writes do to another node's jobs.
namespace {

const int kSubscribers = 20;

// The switch: call records inserted one at a time on `node`, about 25 a
// second, into the month being read (late records), none chargeable (0 s, a
// direction no statistics lists), and after each one an earlier call of the
// month closed (a close reason no figure counts), so that every job's
// figures stay the same while rows it reads change under it.
class SwitchWriter {
public:
    explicit SwitchWriter(int node)
        : m_node(node)
    {
        m_thread = std::thread([this] { Run(); });
    }
    ~SwitchWriter() { Stop(); }
    void Stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    int Inserted() const { return m_inserted; }
    QString Error() const { return m_error; }

private:
    void Run()
    {
        const QString name = QStringLiteral("switch-writer");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), name);
            db.setUserName(qEnvironmentVariable("PRICEL_TEST_GALERA_ROOT_USER"));
            db.setConnectOptions(
                QStringLiteral("UNIX_SOCKET=") +
                qEnvironmentVariable(QStringLiteral("PRICEL_TEST_GALERA_SOCKET%1").arg(m_node).toLatin1()));
            if (!db.open()) {
                m_error = db.lastError().text();
                return;
            }
            QList<qint64> ids;
            {
                QSqlQuery list(db);
                list.exec(QStringLiteral("select id from tivar.connection where incomingCallTime between "
                                         "'2026-11-01' and '2026-11-30 23:59:59' order by id limit 500"));
                while (list.next())
                    ids << list.value(0).toLongLong();
            }
            QSqlQuery closed(db);
            closed.prepare(QStringLiteral(
                "update tivar.connection set closereason = if(closereason = 7, 0, 7) where id = ?"));
            QSqlQuery q(db);
            q.prepare(QStringLiteral(
                "insert into tivar.connection (in_country, in_zone, in_ind, incomingCallTime, calledNumber, "
                "out_country, out_zone, out_ind, duration) values (99, '999', '999', ?, '999999', 99, '999', '999', "
                "0)"));
            int n = 0;
            while (!m_stop) {
                q.bindValue(0, QStringLiteral("2026-11-%1 %2:%3:00")
                                   .arg(1 + n % 28, 2, 10, QLatin1Char('0'))
                                   .arg(n % 24, 2, 10, QLatin1Char('0'))
                                   .arg(n % 60, 2, 10, QLatin1Char('0')));
                if (!q.exec()) {
                    m_error = q.lastError().text();
                    break;
                }
                if (!ids.isEmpty()) {
                    closed.bindValue(0, ids.at(n % ids.size()));
                    if (!closed.exec()) {
                        m_error = closed.lastError().text();
                        break;
                    }
                }
                ++m_inserted;
                ++n;
                QThread::msleep(40);
            }
        }
        QSqlDatabase::removeDatabase(name);
    }

    int m_node;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_inserted{0};
    QString m_error;
};

// `count` calls of subscribers 141100.. spread over `month` (YYYY-MM), each
// of `seconds` (60: one tariff minute), in one statement; some to a country
// without zones (unpriced).
QString Calls(int count, const QString& month, int seconds)
{
    return QStringLiteral("insert into tivar.connection (in_country, in_zone, in_ind, incomingCallTime, calledNumber, "
                          "out_country, out_zone, out_ind, duration) select 64, '141', 100 + seq %% %1, "
                          "timestamp('%2-01') + interval (seq * 37) %% (27 * 86400) second, "
                          "if(seq %% 3 = 0, '495100', '141101'), if(seq %% 3 = 0, 7, if(seq %% 11 = 0, 8, 64)), "
                          "if(seq %% 3 = 0, '495', '141'), "
                          "if(seq %% 3 = 0, '100', '101'), %3 from tivar.seq_1_to_%4")
        .arg(kSubscribers)
        .arg(month)
        .arg(seconds)
        .arg(count)
        .replace(QStringLiteral("%%"), QStringLiteral("%"));
}

// The sum of a summary's minutes (its second column) and its lines.
qint64 SummaryMinutes(const QString& csv, int* lines = nullptr)
{
    qint64 sum = 0;
    int n = 0;
    const QStringList rows = csv.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (int i = 1; i < rows.size(); ++i) {
        sum += rows.at(i).section(QLatin1Char(','), 1, 1).toLongLong();
        ++n;
    }
    if (lines)
        *lines = n;
    return sum;
}

} // namespace

class GaleraTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        PRICEL_REQUIRE_CLUSTER();
        QVERIFY(m_dir.isValid());
        GaleraCluster::Clear();
        QStringList fixture{
            "insert into tivar.ind (country, zone, ind, ispipe) select 64, '141', 100 + seq, seq % 2 from "
            "tivar.seq_0_to_19",
            "insert into tivar.point (ac, point, state) select 1, seq, if(seq % 3 = 0, 4, 0) from tivar.seq_0_to_19",
            "insert into tivar.channel (country, zone, ind, ac, point) select 64, '141', 100 + seq, 1, seq from "
            "tivar.seq_0_to_19",
            "insert into tivar_tarif.group_tariff (id, date, tariff_xr, tariff_gb, imp_cnt, name) values "
            "(1, now(), '1', '2', 1, 'Местная'), (2, now(), '2', '4', 2, 'СНГ')",
            "insert into tivar_tarif.group_tariff_data (id_tariff, tariff_xr, tariff_gb, imp_cnt, period_start, "
            "period_end) values (1, 50, 60, 1, '2020-01-01 00:00:00', '2030-12-31 23:59:59'), "
            "(2, 120, 0, 6, '2020-01-01 00:00:00', '2030-12-31 23:59:59')",
            "insert into tivar_tarif.zone values (64, '141', NULL, 1), (7, '495', '', 2)",
        };
        fixture << Calls(60000, QStringLiteral("2026-11"), 66) << Calls(20000, QStringLiteral("2026-10"), 130);
        GaleraCluster::ExecAll(1, fixture);
        // Node 2 has them before anything runs there.
        GaleraCluster::Exec(2, QStringLiteral("set session wsrep_sync_wait = 1"));
        QCOMPARE(GaleraCluster::Rows(2, QStringLiteral("select count(*) from tivar.connection")),
                 QStringList{QStringLiteral("80000")});
        m_ini2 = GaleraCluster::WriteIni(m_dir.path(), 2);
    }

    // Every job that builds work tables, on node 2 while node 1 takes the
    // switch's writes into the month it reads: every run completes with the
    // figures of a quiet cluster.
    void jobsUnderAnotherNodesWrites()
    {
        const QString from = QStringLiteral("2026-11-01");
        const QString to = QStringLiteral("2026-11-30");
        const QList<QStringList> commands{
            {"summary", "--from", from, "--to", to},
            {"summary", "--from", from, "--to", to, "--split"},
            {"unpriced", "--from", from, "--to", to},
            {"compare", "--month", "2026-11"},
            {"directions", "--kind", "station", "--from", from, "--to", to},
            {"directions", "--kind", "down", "--from", from, "--to", to},
            {"close-month", "--month", "2026-11", "--out", "CLOSE"},
        };
        const QStringList closeFiles{
            "summary.csv",         "summary-split.csv", "compare.csv",       "directions-station.csv",
            "directions-down.csv", "unpriced.csv",      "reconciliation.csv"};
        int closes = 0;
        // Standard output, or the close's files, and the exit status.
        const auto run = [&](QStringList args) {
            QString outDir;
            if (args.contains(QStringLiteral("CLOSE"))) {
                outDir = m_dir.filePath(QStringLiteral("close-%1").arg(++closes));
                args.replace(args.indexOf(QStringLiteral("CLOSE")), outDir);
            }
            const CliResult r = CliResult::Run(QStringList{"--config", m_ini2} + args, m_dir.path());
            // A close prints the paths of its files: its files are compared instead.
            QString result = QString::number(r.status) + QLatin1Char('\n') + (outDir.isEmpty() ? r.out : QString());
            if (!outDir.isEmpty()) {
                for (const QString& f : closeFiles)
                    result += f + QLatin1Char('\n') +
                              QString::fromUtf8(TestDb::ReadFile(outDir + QStringLiteral("/2026-11/") + f));
            }
            return qMakePair(result, r.err);
        };

        QStringList quiet;
        for (const QStringList& c : commands) {
            const auto [result, err] = run(c);
            QVERIFY2(result.startsWith(QLatin1String("0\n")) || result.startsWith(QLatin1String("9\n")),
                     qPrintable(c.join(' ') + QStringLiteral(": ") + err));
            QVERIFY2(result.count(QLatin1Char('\n')) > 2, qPrintable(c.join(' ')));
            quiet << result;
        }
        int lines = 0;
        QCOMPARE(SummaryMinutes(quiet.at(0).section(QLatin1Char('\n'), 1), &lines), qint64(60000 * 2));
        QCOMPARE(lines, kSubscribers);

        const int rounds = 3;
        QStringList failures;
        int runs = 0;
        {
            SwitchWriter writer(1);
            QTRY_VERIFY_WITH_TIMEOUT(writer.Inserted() > 10, 10000);
            for (int round = 0; round < rounds; ++round) {
                for (int i = 0; i < commands.size(); ++i) {
                    const auto [result, err] = run(commands.at(i));
                    ++runs;
                    if (result != quiet.at(i))
                        failures << commands.at(i).join(' ') + QStringLiteral(": ") + result.left(200) + err;
                }
            }
            writer.Stop();
            QVERIFY2(writer.Error().isEmpty(), qPrintable(writer.Error()));
            qInfo("%d runs on node 2 while node 1 inserted %d calls", runs, writer.Inserted());
        }
        QVERIFY2(failures.isEmpty(),
                 qPrintable(QStringLiteral("%1 of %2 runs differ:\n").arg(failures.size()).arg(runs) +
                            failures.join(QLatin1Char('\n'))));
        GaleraCluster::ExecAll(1, {QStringLiteral("delete from tivar.connection where in_country = 99"),
                                   QStringLiteral("update tivar.connection set closereason = 0 where closereason = 7")});
    }

    // One statement that reads a month for some seconds on node 2 while node 1
    // changes a call it already read: as a work table's statement it reads
    // the month as it was when it began, locks nothing, and node 2 applies
    // node 1's change meanwhile.
    void fillingStatementLocksNothing_data()
    {
        QTest::addColumn<bool>("asWorkTable");
        QTest::newRow("work table") << true;
    }
    void fillingStatementLocksNothing()
    {
        QFETCH(bool, asWorkTable);
        const QString fill = QStringLiteral(
            "create temporary table held as select count(*) as calls from tivar.connection where incomingCallTime "
            "between '2026-11-01 00:00:00' and '2026-11-30 23:59:59' and sleep(0.00005) = 0");
        std::atomic<bool> done{false};
        QString error;
        int calls = -1;
        std::thread reader([&] {
            const QString name = QStringLiteral("held");
            {
                QSqlDatabase db = GaleraCluster::ProgramUser(name, 2);
                try {
                    CWorkTables tables(db, {QStringLiteral("held")}, nullptr);
                    if (asWorkTable) {
                        tables.Execute(CStatement(fill));
                    } else {
                        QSqlQuery plain(db);
                        if (!plain.exec(fill))
                            throw CDbError(plain.lastError().text());
                    }
                    QSqlQuery q = tables.Open(CStatement(QStringLiteral("select calls from held")));
                    calls = q.next() ? q.value(0).toInt() : -1;
                } catch (const CError& e) {
                    error = e.Text();
                }
            }
            QSqlDatabase::removeDatabase(name);
            done = true;
        });
        const auto running = [] {
            return !GaleraCluster::Rows(2, QStringLiteral("select 1 from information_schema.processlist where info "
                                                          "like 'create temporary table held%'"))
                        .isEmpty();
        };
        QTRY_VERIFY_WITH_TIMEOUT(running() || done, 10000);
        QThread::msleep(300);
        // A call of the month's first hour, already read, gets its end from the switch.
        GaleraCluster::Exec(1, QStringLiteral("update tivar.connection set closereason = 98 where incomingCallTime < "
                                              "'2026-11-01 01:00:00' order by incomingCallTime limit 1"));
        QElapsedTimer seen;
        seen.start();
        bool applied = false;
        while (!done && !applied) {
            applied = GaleraCluster::Rows(2, QStringLiteral("select count(*) from tivar.connection where closereason = "
                                                            "98")) == QStringList{QStringLiteral("1")};
            QThread::msleep(20);
        }
        reader.join();
        GaleraCluster::Exec(1, QStringLiteral("update tivar.connection set closereason = 0 where closereason = 98"));
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(calls, 60000);
        // Applied while the statement still ran.
        QVERIFY(applied);
    }

    // A statement the server aborts as a deadlock runs again from where it
    // began: the rows it adds are there once, and the log tells of the retry.
    void abortedStatementRunsAgainOnce()
    {
        const QString logPath = m_dir.filePath(QStringLiteral("retry.log"));
        CLogFile log;
        QVERIFY(log.Open(QFile::encodeName(logPath).constData()));
        // Ids of a cluster go up in steps of the number of nodes.
        const QStringList ids =
            GaleraCluster::Rows(2, QStringLiteral("select id from tivar.connection order by id limit 2"));
        const qint64 first = ids.value(0).toLongLong();
        const qint64 second = ids.value(1).toLongLong();
        QString error;
        int picked = -1;
        std::atomic<bool> ended{false};
        std::thread job([&] {
            const QString name = QStringLiteral("retried");
            {
                QSqlDatabase db = GaleraCluster::ProgramUser(name, 2);
                try {
                    CWorkTables tables(db, {QStringLiteral("picked")}, &log);
                    tables.Execute(CStatement(QStringLiteral("create temporary table picked (id int unsigned "
                                                             "primary key)")));
                    // Takes the first row, then waits for the second.
                    tables.Execute(CStatement(QStringLiteral("insert into picked select id from tivar.connection "
                                                             "where id in (?, ?) order by id for update"),
                                              {first, second}));
                    QSqlQuery q = tables.Open(CStatement(QStringLiteral("select count(*) from picked")));
                    picked = q.next() ? q.value(0).toInt() : -1;
                } catch (const CError& e) {
                    error = e.Text();
                }
            }
            QSqlDatabase::removeDatabase(name);
            ended = true;
        });
        // A heavier transaction on the same node holds the second row and then
        // asks for the first: the server gives up the lighter one, the job's.
        GaleraCluster::ExecAll(2, {QStringLiteral("begin"),
                                   QStringLiteral("update tivar.connection set closereason = closereason + 1 where id "
                                                  ">= %1 and id <= %2")
                                       .arg(second)
                                       .arg(second + 6000)});
        QElapsedTimer waited;
        waited.start();
        while (!ended && waited.elapsed() < 10000 &&
               GaleraCluster::Rows(2, QStringLiteral("select 1 from information_schema.innodb_lock_waits")).isEmpty())
            QThread::msleep(20);
        GaleraCluster::ExecAll(2, {QStringLiteral("update tivar.connection set closereason = closereason + 1 where id "
                                                  "= %1")
                                       .arg(first),
                                   QStringLiteral("commit")});
        job.join();
        log.Stop();
        GaleraCluster::Exec(1, QStringLiteral("update tivar.connection set closereason = 0 where closereason <> 0"));
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(picked, 2);
        const QByteArray text = TestDb::ReadFile(logPath);
        QVERIFY2(text.contains(TestDb::Cp1251(QStringLiteral("повтор 1 из 2")).toLatin1()), text.constData());
        QVERIFY(!text.contains(TestDb::Cp1251(QStringLiteral("повтор 2 из 2")).toLatin1()));
    }

    // A large commit on node 1, then at once the month's summary on node 2:
    // the session waits until node 2 has applied it and counts every call,
    // run after run. Without the wait (cluster_sync_wait = 0) node 2 may
    // still be applying it and bill the month short, with exit 0.
    void summaryRightAfterALargeCommitElsewhere()
    {
        const int calls = 60000;
        QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("no-wait")));
        const QString noWait =
            GaleraCluster::WriteIni(m_dir.filePath(QStringLiteral("no-wait")), 2,
                                    {{QStringLiteral("DataBase/cluster_sync_wait"), QStringLiteral("0")}});
        int month = 0;
        const auto round = [&](const QString& ini) {
            const QString m = QStringLiteral("2025-%1").arg(++month, 2, 10, QLatin1Char('0'));
            GaleraCluster::Exec(1, Calls(calls, m, 60));
            const CliResult r = CliResult::Run(
                {"--config", ini, "summary", "--from", m + QStringLiteral("-01"), "--to", m + QStringLiteral("-28")},
                m_dir.path());
            return r.status == 0 ? SummaryMinutes(r.out) : qint64(-r.status);
        };
        const int rounds = 3;
        QList<qint64> counted;
        for (int i = 0; i < rounds; ++i)
            counted << round(m_ini2);
        QCOMPARE(counted, QList<qint64>(rounds, calls));
        // Only told: how often a node without the wait was behind.
        int short_ = 0;
        for (int i = 0; i < 2; ++i)
            short_ += round(noWait) != calls ? 1 : 0;
        qInfo("without the wait %d of 2 summaries came before node 2 had the commit", short_);
        GaleraCluster::Exec(1, QStringLiteral("delete from tivar.connection where incomingCallTime < '2026-01-01'"));
    }

    // `host` names several servers: the first that answers is used, by the
    // batch tool and by every connection of the program.
    void firstHostDownSecondUsed()
    {
        const QString hosts =
            QStringLiteral("127.0.0.1:%1, 127.0.0.1:%2").arg(ClosedPort()).arg(GaleraCluster::Port(2));
        QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("hosts")));
        const QString ini = GaleraCluster::WriteIni(m_dir.filePath(QStringLiteral("hosts")), 2,
                                                    {{QStringLiteral("DataBase/host"), hosts}});
        const CliResult r =
            CliResult::Run({"--config", ini, "summary", "--from", "2026-11-01", "--to", "2026-11-30"}, m_dir.path());
        QVERIFY2(r.status == 0, qPrintable(r.err));
        QCOMPARE(SummaryMinutes(r.out), qint64(60000 * 2));

        const QString name = QStringLiteral("hosts");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), name);
            db.setHostName(hosts);
            db.setPort(1);
            db.setUserName(GaleraCluster::User());
            db.setPassword(GaleraCluster::Password());
            QString error;
            QVERIFY2(CDbConnections::Open(db, &error), qPrintable(error));
            QCOMPARE(db.hostName(), hosts); // kept for clones and reconnects
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral("select @@port")) && q.next());
            QCOMPARE(q.value(0).toInt(), GaleraCluster::Port(2));
            CDbConnections::Endpoint server;
            QVERIFY(CDbConnections::ConnectedTo(db, &server));
            QCOMPARE(server.port, GaleraCluster::Port(2));

            // None answers: each is named with its reason.
            db.close();
            db.setHostName(QStringLiteral("127.0.0.1:%1,127.0.0.1:%2").arg(ClosedPort()).arg(ClosedPort() + 1));
            QVERIFY(!CDbConnections::Open(db, &error));
            QCOMPARE(error.count(QLatin1Char('\n')), 1);
            QVERIFY2(error.contains(QStringLiteral("127.0.0.1:%1 — ").arg(ClosedPort())), qPrintable(error));
        }
        QSqlDatabase::removeDatabase(name);
    }

    // A cancelled job's KILL QUERY goes to the server its connection reached,
    // not to the first of the list: node 1 turns the job away (it takes no
    // more connections) and takes the KILL's connection later.
    void cancelReachesTheJobsNode()
    {
        const QString name = QStringLiteral("window");
        const QString before = GaleraCluster::Rows(1, QStringLiteral("select @@max_connections")).value(0);
        QStringList held;
        {
            // Node 1 full: the fewest connections the server allows, all taken.
            GaleraCluster::Exec(1, QStringLiteral("set global max_connections = 10"));
            for (int i = 0; i < 12; ++i) {
                held << QStringLiteral("held-%1").arg(i);
                if (!GaleraCluster::ProgramUser(held.constLast(), 1).isOpen())
                    break;
            }
            QSqlDatabase source = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), name);
            source.setHostName(
                QStringLiteral("127.0.0.1:%1,127.0.0.1:%2").arg(GaleraCluster::Port(1)).arg(GaleraCluster::Port(2)));
            source.setPort(1);
            source.setUserName(GaleraCluster::User());
            source.setPassword(GaleraCluster::Password());
            source.setConnectOptions(CDbConnections::ConnectOptions(CSettings::kDefaultTimeout));
            const auto running = [] {
                return !GaleraCluster::Rows(2, QStringLiteral("select 1 from information_schema.processlist where info "
                                                              "like 'select sleep(30) as galera_cancel%'"))
                            .isEmpty();
            };
            CJobRunner runner(source, nullptr);
            bool cancelled = false;
            QString failure;
            connect(&runner, &CJobRunner::Cancelled, this, [&] { cancelled = true; });
            connect(&runner, &CJobRunner::Failed, this, [&](const QString& message) { failure = message; });
            QVERIFY(runner.Start(
                QStringLiteral("Долгий запрос"),
                [](CJobContext& context) {
                    QSqlQuery q(context.Database());
                    if (!q.exec(QStringLiteral("select sleep(30) as galera_cancel")))
                        throw CDbError(q.lastError().text());
                    return 1;
                },
                [](int) {}));
            const bool started = QTest::qWaitFor(running, 10000);
            for (const QString& h : held)
                QSqlDatabase::database(h, false).close();
            GaleraCluster::Exec(1, QStringLiteral("set global max_connections = %1").arg(before.toInt()));
            QVERIFY2(started,
                     qPrintable(failure + GaleraCluster::Rows(1, QStringLiteral("select user, info from "
                                                                                "information_schema.processlist"))
                                              .join(QLatin1Char(';'))));
            QElapsedTimer t;
            t.start();
            QVERIFY(runner.Cancel());
            QVERIFY(cancelled);
            QTRY_VERIFY_WITH_TIMEOUT(!running(), 10000);
            QVERIFY(t.elapsed() < 10000);
            QTRY_VERIFY_WITH_TIMEOUT(CJobRunner::ThreadsAlive() == 0, 20000);
        }
        QSqlDatabase::removeDatabase(name);
        for (const QString& h : held)
            QSqlDatabase::removeDatabase(h);
    }

    // Building an index the usual way holds every node's writes: on a
    // cluster node `indexes --create` is refused without --rolling, and with
    // it builds on the connected node alone.
    void indexesCreateOnACluster()
    {
        const auto hasIndex = [](int node) {
            return GaleraCluster::Rows(node, QStringLiteral("select count(*) from information_schema.statistics where "
                                                            "table_schema = 'tivar' and table_name = 'connection' and "
                                                            "index_name = 'ix_time'")) !=
                   QStringList{QStringLiteral("0")};
        };
        GaleraCluster::ExecAll(1, {QStringLiteral("alter table tivar.connection drop index ix_time"),
                                   QStringLiteral("create user if not exists 'pricel_dba'@'127.0.0.1' identified by "
                                                  "'dba-secret'"),
                                   QStringLiteral("grant select, insert, create, alter, index on tivar.* to "
                                                  "'pricel_dba'@'127.0.0.1'"),
                                   QStringLiteral("grant select on tivar_tarif.* to 'pricel_dba'@'127.0.0.1'"),
                                   QStringLiteral("grant select on tivar_archive.* to 'pricel_dba'@'127.0.0.1'")});
        QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("dba")));
        const auto dbaIni = [&](int node) {
            return GaleraCluster::WriteIni(m_dir.filePath(QStringLiteral("dba")), node,
                                           {{QStringLiteral("DataBase/username"), QStringLiteral("pricel_dba")},
                                            {QStringLiteral("DataBase/password"), QStringLiteral("dba-secret")}});
        };
        for (int node = 1; node <= GaleraCluster::kNodes; ++node)
            QTRY_VERIFY(!hasIndex(node));

        // Refused before anything is built, with the way to do it.
        const CliResult refused = CliResult::Run({"--config", dbaIni(2), "indexes", "--create"}, m_dir.path());
        QCOMPARE(refused.status, 2);
        QVERIFY(refused.out.isEmpty());
        QVERIFY2(refused.err.contains(QStringLiteral("узел кластера Galera")) &&
                     refused.err.contains(QStringLiteral("indexes --create --rolling")),
                 qPrintable(refused.err));
        QVERIFY(!hasIndex(2));
        QCOMPARE(CliResult::Run({"--config", dbaIni(2), "indexes", "--rolling"}, m_dir.path()).status, 2);

        // The program's own user may not: the statements for an administrator, RSU first.
        const CliResult denied = CliResult::Run({"--config", m_ini2, "indexes", "--create", "--rolling"}, m_dir.path());
        QCOMPARE(denied.status, 3);
        QVERIFY2(denied.out.startsWith(QStringLiteral("SET SESSION wsrep_OSU_method='RSU';\nALTER TABLE "
                                                      "`tivar`.`connection` ADD INDEX IF NOT EXISTS `ix_time`")),
                 qPrintable(denied.out + denied.err));

        // Node by node: each has it only once it ran there.
        const CliResult second =
            CliResult::Run({"--config", dbaIni(2), "indexes", "--create", "--rolling"}, m_dir.path());
        QVERIFY2(second.status == 0, qPrintable(second.err));
        QVERIFY(hasIndex(2));
        QVERIFY(!hasIndex(1));
        QVERIFY(!hasIndex(3));
        for (int node : {1, 3}) {
            const CliResult r =
                CliResult::Run({"--config", dbaIni(node), "indexes", "--create", "--rolling"}, m_dir.path());
            QVERIFY2(r.status == 0, qPrintable(r.err));
        }
        for (int node = 1; node <= GaleraCluster::kNodes; ++node)
            QVERIFY(hasIndex(node));
        // The cluster goes on: a write on node 1 reaches node 3.
        GaleraCluster::Exec(1, QStringLiteral("insert into tivar.point (ac, point) values (9, 9)"));
        GaleraCluster::Exec(3, QStringLiteral("set session wsrep_sync_wait = 1"));
        QCOMPARE(GaleraCluster::Rows(3, QStringLiteral("select count(*) from tivar.point where ac = 9")),
                 QStringList{QStringLiteral("1")});
        GaleraCluster::Exec(1, QStringLiteral("delete from tivar.point where ac = 9"));
    }

private:
    // A loopback port nothing listens on.
    static int ClosedPort()
    {
        static const int port = [] {
            const int fd = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
            socklen_t len = sizeof a;
            getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
            close(fd);
            return int(ntohs(a.sin_port));
        }();
        return port;
    }

    QTemporaryDir m_dir;
    QString m_ini2;
};

QTEST_GUILESS_MAIN(GaleraTest)
#include "galera-test.moc"
