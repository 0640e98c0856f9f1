#include "CliRunner.h"
#include "GaleraCluster.h"
#include "TestDb.h"

#include "reference/CCuesStore.h"
#include "reference/CZoneStore.h"
#include "shell/db/CDbError.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// What holds between the nodes of a Galera cluster, where a row lock holds
// only on its own node: the primary keys a cluster needs, the unique keys and
// the centre's foreign key, and the retrying transaction of the reference
// changes. Each race runs many rounds on two nodes at once; every node must
// end consistent, and a losing side hears it in Russian.
namespace {

// Runs two actions at the same moment on two threads (each opens its own
// connection: a Qt SQL connection belongs to the thread that opened it).
void AtOnce(const std::function<void()>& a, const std::function<void()>& b)
{
    std::mutex m;
    std::condition_variable cv;
    int ready = 0;
    bool go = false;
    auto run = [&](const std::function<void()>& f) {
        {
            std::unique_lock<std::mutex> lock(m);
            ++ready;
            cv.notify_all();
            cv.wait(lock, [&] { return go; });
        }
        f();
    };
    std::thread ta(run, a), tb(run, b);
    {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return ready == 2; });
        go = true;
        cv.notify_all();
    }
    ta.join();
    tb.join();
}

// The rows of a statement on every node once it has applied all the cluster
// has committed (wsrep_sync_wait).
QList<QStringList> OnEveryNode(const QString& statement)
{
    QList<QStringList> rows;
    for (int node = 1; node <= GaleraCluster::kNodes; ++node) {
        GaleraCluster::Exec(node, QStringLiteral("set session wsrep_sync_wait=1"));
        rows << GaleraCluster::Rows(node, statement);
        GaleraCluster::Exec(node, QStringLiteral("set session wsrep_sync_wait=0"));
    }
    return rows;
}

bool StartsRussian(const QString& text)
{
    return !text.isEmpty() && text.at(0).script() == QChar::Script_Cyrillic;
}

// A unique name for each thread's connection.
QString ConnectionName(const char* what)
{
    static std::atomic<int> n{0};
    return QStringLiteral("%1-%2").arg(QLatin1String(what)).arg(++n);
}

// A wsrep_mode for the test, the node's own value back after it.
class WsrepMode {
public:
    WsrepMode(int node, const QString& mode)
        : m_node(node)
        , m_old(GaleraCluster::Rows(node, QStringLiteral("select @@global.wsrep_mode")).value(0))
    {
        GaleraCluster::Exec(node, QStringLiteral("set global wsrep_mode='%1'").arg(mode));
    }
    ~WsrepMode()
    {
        try {
            GaleraCluster::Exec(m_node, QStringLiteral("set global wsrep_mode='%1'").arg(m_old));
        } catch (const std::exception& e) {
            qWarning("wsrep_mode not restored: %s", e.what());
        }
    }

private:
    int m_node;
    QString m_old;
};

// The schema files with each database name given a prefix.
QByteArray Renamed(const QString& file, const QString& prefix)
{
    QString text = QString::fromUtf8(TestDb::ReadFile(QStringLiteral(PRICEL_SOURCE_DIR "/db/") + file));
    text.replace(QRegularExpression(QStringLiteral("([`'])(tivar(_tarif|_archive)?)([`'])")),
                 QStringLiteral("\\1") + prefix + QStringLiteral("\\2\\4"));
    return text.toUtf8();
}

// A root client on a node's socket reading `input`; the exit status and what it said.
QPair<int, QString> Client(int node, const QByteArray& input)
{
    QProcess client;
    client.start(QStringLiteral("mariadb"),
                 {QStringLiteral("--no-defaults"),
                  QStringLiteral("-u") + qEnvironmentVariable("PRICEL_TEST_GALERA_ROOT_USER"),
                  QStringLiteral("--socket=") +
                      qEnvironmentVariable(QStringLiteral("PRICEL_TEST_GALERA_SOCKET%1").arg(node).toLatin1())});
    client.write(input);
    client.closeWriteChannel();
    client.waitForFinished(120000);
    return {client.exitCode(), QString::fromUtf8(client.readAllStandardError())};
}

} // namespace

class GaleraReferenceTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        PRICEL_REQUIRE_CLUSTER();
        QVERIFY(m_dir.isValid());
    }
    void init() { GaleraCluster::Clear(); }

    // With wsrep_mode=REQUIRED_PRIMARY_KEY the schema loads into fresh
    // databases (and its keys file runs), and the jobs that build work tables
    // run on a node: every table has a primary key. The zone list takes
    // entries with wsrep_certify_nonPK=OFF.
    void requiredPrimaryKey()
    {
        const QString prefix = QStringLiteral("g31_");
        auto drop = [&] {
            for (const char* db : {"tivar", "tivar_tarif", "tivar_archive"})
                GaleraCluster::Exec(2, QStringLiteral("drop database if exists `%1%2`").arg(prefix, QLatin1String(db)));
        };
        drop();
        {
            WsrepMode mode(2, QStringLiteral("REQUIRED_PRIMARY_KEY"));
            for (const char* file :
                 {"tivar.sql", "tivar_tarif.sql", "tivar_archive.sql", "indexes.sql", "unique-keys.sql"}) {
                const auto [status, said] = Client(2, Renamed(QLatin1String(file), prefix));
                QVERIFY2(status == 0, qPrintable(QLatin1String(file) + QStringLiteral(": ") + said));
            }
            // Every table there, each with its primary key, on another node too.
            QCOMPARE(
                GaleraCluster::Rows(3, QStringLiteral("select count(*), count(s.index_name) from "
                                                      "information_schema.tables as t left join "
                                                      "information_schema.statistics as s on "
                                                      "s.table_schema=t.table_schema and s.table_name=t.table_name "
                                                      "and s.index_name='PRIMARY' and s.seq_in_index=1 where "
                                                      "t.table_schema like 'g31\\_%'")),
                QStringList{"20|20"});
        }
        drop();

        GaleraCluster::ExecAll(
            1, {
                   "insert into tivar.channel (country, zone, ind, ac, point) values (64,'141','101',1,1), "
                   "(64,'141','102',1,2)",
                   "insert into tivar.ind (country, zone, ind) values (64,'141','101'), (64,'141','102')",
                   "insert into tivar_tarif.group_tariff (id, date, tariff_xr, tariff_gb, imp_cnt, name) values "
                   "(1, now(), '1', '1', 1, 'Местная')",
                   "insert into tivar_tarif.group_tariff_data (id_tariff, tariff_xr, tariff_gb, imp_cnt, "
                   "period_start, period_end) values (1, 100, 100, 1, '2026-01-01 00:00:00', '2026-12-31 23:59:59')",
                   "insert into tivar_tarif.zone values (64, '142', '', 1)",
                   "insert into tivar.cues (id, description, destindex) values (1, 'Север', '141100')",
                   "insert into tivar.cues_index (id_cues, ind) values (1, '141101')",
                   "insert into tivar.connection (in_country, in_zone, in_ind, incomingCallTime, calledNumber, "
                   "out_country, out_zone, out_ind, duration) values "
                   "(64,'141','101','2026-10-05 10:00:00','142105',64,'142','105',120), "
                   "(64,'141','101','2026-11-05 10:00:00','142105',64,'142','105',600), "
                   "(64,'141','102','2026-11-06 10:00:00','142105',64,'142','105',60)",
               });
        WsrepMode mode(2, QStringLiteral("REQUIRED_PRIMARY_KEY"));
        const QString ini = GaleraCluster::WriteIni(m_dir.path(), 2);
        const QString month = m_dir.filePath(QStringLiteral("month"));
        const QList<QStringList> runs{
            {"summary", "--from", "2026-11-01", "--to", "2026-11-30"},
            {"summary", "--from", "2026-11-01", "--to", "2026-11-30", "--split"},
            {"unpriced", "--from", "2026-11-01", "--to", "2026-11-30"},
            {"directions", "--kind", "station", "--from", "2026-11-01", "--to", "2026-11-30"},
            {"directions", "--kind", "down", "--from", "2026-11-01", "--to", "2026-11-30", "--extended"},
            {"compare", "--month", "2026-11"},
            {"close-month", "--month", "2026-11", "--out", month},
        };
        for (const QStringList& args : runs) {
            const CliResult r = CliResult::Run(QStringList{"--config", ini} + args, m_dir.path());
            // The month's close says the month needs attention (a jump over October).
            const int expected = args.first() == QLatin1String("close-month") ? 9 : 0;
            QVERIFY2(r.status == expected, qPrintable(args.join(' ') + QStringLiteral(": ") + r.err));
            if (args.first() == QLatin1String("summary"))
                QVERIFY2(r.out.contains(QLatin1String("141101")), qPrintable(r.out));
        }
        // The summary's other form, with its table of grouped calls.
        QTemporaryDir other;
        const QString destinations = GaleraCluster::WriteIni(
            other.path(), 2, {{QStringLiteral("Application/ratingStatements"), QStringLiteral("destinations")}});
        for (const QString& split : {QString(), QStringLiteral("--split")}) {
            QStringList args{"--config", destinations, "summary", "--from", "2026-11-01", "--to", "2026-11-30"};
            if (!split.isEmpty())
                args << split;
            const CliResult r = CliResult::Run(args, other.path());
            QVERIFY2(r.status == 0 && r.out.contains(QLatin1String("141101")), qPrintable(r.err + r.out));
        }

        // No insert into a table without a primary key gets through now.
        const QString old = GaleraCluster::Rows(2, QStringLiteral("select @@global.wsrep_certify_nonPK")).value(0);
        GaleraCluster::Exec(2, QStringLiteral("set global wsrep_certify_nonPK=OFF"));
        auto restore = qScopeGuard([&] {
            GaleraCluster::Exec(2, QStringLiteral("set global wsrep_certify_nonPK=%1").arg(old == "1" ? "ON" : "OFF"));
        });
        const QString name = ConnectionName("zone");
        {
            QSqlDatabase db = GaleraCluster::ProgramUser(name, 2);
            QVERIFY2(db.isOpen(), qPrintable(db.lastError().text()));
            CZoneStore zones(db);
            QCOMPARE(zones.Add(QStringLiteral("7"), QStringLiteral("495"), QStringLiteral(""), 1), QString());
            QCOMPARE(zones.Add(QStringLiteral("7"), QStringLiteral("495"), QStringLiteral("123"), 1), QString());
            QVERIFY(zones.Change({7, QStringLiteral("495"), QStringLiteral("123"), 1}, QStringLiteral("7"),
                                 QStringLiteral("495"), QStringLiteral("124"), 1));
            QVERIFY(zones.Delete({7, QStringLiteral("495"), QStringLiteral("124"), 1}));
        }
        QSqlDatabase::removeDatabase(name);
        const QString centres = ConnectionName("cues");
        {
            QSqlDatabase db = GaleraCluster::ProgramUser(centres, 2, QStringLiteral("tivar"));
            CCuesStore cues(db, nullptr);
            QCOMPARE(cues.AddIndex(1, QStringLiteral("141102")), QString());
            cues.DeleteCentre(1, QStringLiteral("Север"), 2);
        }
        QSqlDatabase::removeDatabase(centres);
        QCOMPARE(OnEveryNode(QStringLiteral("select count(*) from tivar_tarif.zone where country=7")),
                 QList<QStringList>(3, QStringList{"1"}));
    }

    // "Delete centre" on one node and "add index" under that centre on
    // another at once: never an index under a deleted centre. Either the
    // index comes first and the deletion (run again) takes it too, or the
    // addition hears in Russian that the centre is gone.
    void deleteCentreAgainstAddIndex()
    {
        constexpr int kRounds = 20;
        int added = 0, refused = 0;
        for (int round = 1; round <= kRounds; ++round) {
            GaleraCluster::Exec(1, QStringLiteral("insert into tivar.cues (id, description, destindex) values "
                                                  "(%1, 'Центр %1', '141100')")
                                       .arg(round));
            OnEveryNode(QStringLiteral("select 1")); // the centre on every node
            QString deleteError, addAnswer, addError;
            AtOnce(
                [&] {
                    const QString name = ConnectionName("delete");
                    {
                        QSqlDatabase db = GaleraCluster::ProgramUser(name, 1, QStringLiteral("tivar"));
                        try {
                            CCuesStore(db, nullptr).DeleteCentre(round, QStringLiteral("Центр"), 0);
                        } catch (const CDbError& e) {
                            deleteError = e.Text();
                        }
                    }
                    QSqlDatabase::removeDatabase(name);
                },
                [&] {
                    const QString name = ConnectionName("add");
                    {
                        QSqlDatabase db = GaleraCluster::ProgramUser(name, 2, QStringLiteral("tivar"));
                        try {
                            addAnswer =
                                CCuesStore(db, nullptr)
                                    .AddIndex(round, QStringLiteral("141%1").arg(round, 3, 10, QLatin1Char('0')));
                        } catch (const CDbError& e) {
                            addError = e.Text();
                        }
                    }
                    QSqlDatabase::removeDatabase(name);
                });
            QVERIFY2(deleteError.isEmpty(), qPrintable(deleteError));
            QVERIFY2(addError.isEmpty() || StartsRussian(addError), qPrintable(addError));
            if (addAnswer.isEmpty() && addError.isEmpty())
                ++added;
            else
                ++refused;
            QVERIFY2(addAnswer.isEmpty() || StartsRussian(addAnswer), qPrintable(addAnswer));
            const QList<QStringList> state = OnEveryNode(
                QStringLiteral("select (select count(*) from tivar.cues where id=%1), (select count(*) from "
                               "tivar.cues_index as i left join tivar.cues as c on c.id=i.id_cues where c.id is null)")
                    .arg(round));
            QCOMPARE(state, QList<QStringList>(3, QStringList{"0|0"}));
        }
        qInfo("index first, then deleted with the centre: %d; centre deleted first, index refused: %d", added, refused);
    }

    // The same zone added on two nodes at once, once with an empty and once
    // with a NULL index (or both through the zone window's store): one row
    // of the destination stays on every node, and the store that lost says so
    // in Russian.
    void zoneTwiceOnTwoNodes()
    {
        GaleraCluster::Exec(1, QStringLiteral("insert into tivar_tarif.group_tariff (id, date, name) values "
                                              "(1, now(), 'Один'), (2, now(), 'Два')"));
        constexpr int kRounds = 20;
        int storeRefused = 0, directRefused = 0;
        for (int round = 1; round <= kRounds; ++round) {
            const QString zone = QString::number(100 + round);
            const bool bothStores = round % 2 == 0;
            QString answer[2], error[2];
            auto store = [&](int side, int node) {
                const QString name = ConnectionName("zone");
                {
                    QSqlDatabase db = GaleraCluster::ProgramUser(name, node);
                    try {
                        answer[side] =
                            CZoneStore(db).Add(QStringLiteral("7"), zone, QString(QLatin1String("")), side + 1);
                    } catch (const CDbError& e) {
                        error[side] = e.Text();
                    }
                }
                QSqlDatabase::removeDatabase(name);
            };
            // Another writer (an import, a hand-made insert) with a NULL index.
            auto direct = [&](int side, int node) {
                const QString name = ConnectionName("direct");
                {
                    QSqlDatabase db = GaleraCluster::ProgramUser(name, node);
                    QSqlQuery q(db);
                    q.prepare(
                        QStringLiteral("insert into zone (country, zone, ind, id_tariff) values (7, ?, NULL, ?)"));
                    q.addBindValue(zone);
                    q.addBindValue(side + 1);
                    if (!q.exec())
                        error[side] = q.lastError().nativeErrorCode();
                }
                QSqlDatabase::removeDatabase(name);
            };
            AtOnce([&] { store(0, 1); }, [&] { bothStores ? store(1, 2) : direct(1, 2); });
            QCOMPARE(
                OnEveryNode(
                    QStringLiteral("select count(*) from tivar_tarif.zone where country=7 and zone='%1'").arg(zone)),
                QList<QStringList>(3, QStringList{"1"}));
            for (int side = 0; side < 2; ++side) {
                const bool isStore = side == 0 || bothStores;
                if (isStore) {
                    QVERIFY2(error[side].isEmpty() || StartsRussian(error[side]), qPrintable(error[side]));
                    QVERIFY2(answer[side].isEmpty() || answer[side].startsWith(QStringLiteral("Такая зона уже есть")),
                             qPrintable(answer[side]));
                    storeRefused += !answer[side].isEmpty() || !error[side].isEmpty();
                } else {
                    QVERIFY2(error[side].isEmpty() || error[side] == "1062" || error[side] == "1213",
                             qPrintable(error[side]));
                    directRefused += !error[side].isEmpty();
                }
            }
            // Exactly one side wrote it.
            const int writers =
                int(answer[0].isEmpty() && error[0].isEmpty()) + int(answer[1].isEmpty() && error[1].isEmpty());
            QCOMPARE(writers, 1);
        }
        qInfo("refused by the store: %d, the other writer refused: %d", storeRefused, directRefused);
    }

    // Two country syncs on two nodes at once add each country once (the
    // unique key decides between nodes); without that key a cluster node's
    // check is an error of its own status, not "ok".
    void syncCountriesAndCheck()
    {
        QStringList countries;
        for (int code = 1; code <= 10; ++code)
            countries << QStringLiteral("(%1, 'Страна %1', 0)").arg(code * 7);
        GaleraCluster::Exec(1, QStringLiteral("insert into tivar.country (country, comment, type) values ") +
                                   countries.join(QLatin1Char(',')));
        QTemporaryDir one, two;
        const QString ini1 = GaleraCluster::WriteIni(one.path(), 1);
        const QString ini2 = GaleraCluster::WriteIni(two.path(), 2);
        constexpr int kRounds = 8;
        for (int round = 1; round <= kRounds; ++round) {
            GaleraCluster::Exec(1, QStringLiteral("delete from tivar_tarif.country"));
            OnEveryNode(QStringLiteral("select 1"));
            QProcess a, b;
            a.setWorkingDirectory(one.path());
            b.setWorkingDirectory(two.path());
            a.start(QStringLiteral(PRICEL_CLI), {QStringLiteral("--config"), ini1, QStringLiteral("sync-countries")});
            b.start(QStringLiteral(PRICEL_CLI), {QStringLiteral("--config"), ini2, QStringLiteral("sync-countries")});
            QVERIFY(a.waitForFinished(60000));
            QVERIFY(b.waitForFinished(60000));
            QVERIFY2(a.exitCode() == 0, a.readAllStandardError().constData());
            QVERIFY2(b.exitCode() == 0, b.readAllStandardError().constData());
            QCOMPARE(OnEveryNode(QStringLiteral("select count(*), count(distinct country) from tivar_tarif.country")),
                     QList<QStringList>(3, QStringList{"10|10"}));
        }

        CliResult r = CliResult::Run({QStringLiteral("--config"), ini1, QStringLiteral("check")}, one.path());
        QVERIFY2(r.status == 0, qPrintable(r.err));
        QCOMPARE(r.out, QStringLiteral("ok\n"));

        GaleraCluster::Exec(1, QStringLiteral("alter table tivar_tarif.country drop key ux_country"));
        auto restore = qScopeGuard([] {
            GaleraCluster::Exec(1, QStringLiteral("delete from tivar_tarif.country"));
            GaleraCluster::Exec(1, QStringLiteral("alter table tivar_tarif.country add unique key if not exists "
                                                  "ux_country (country)"));
        });
        r = CliResult::Run({QStringLiteral("--config"), ini2, QStringLiteral("check")}, two.path());
        QCOMPARE(r.status, 10);
        QVERIFY(r.out.isEmpty());
        QVERIFY2(r.err.contains(QStringLiteral("узел кластера Galera")), qPrintable(r.err));
        QVERIFY2(
            r.err.contains(QStringLiteral("tivar_tarif.country: нет уникального ключа на коде страны (ux_country)")),
            qPrintable(r.err));
        QVERIFY2(r.err.contains(QStringLiteral("db/unique-keys.sql")), qPrintable(r.err));
        QVERIFY2(!r.err.contains(QStringLiteral("zone")), qPrintable(r.err));
    }

private:
    QTemporaryDir m_dir;
};

QTEST_GUILESS_MAIN(GaleraReferenceTest)
#include "reference-test.moc"
