/*
 * Checks how calls are rated, using subscriber 141101's statement and the summary statements
 * against the test server. init refills the tariff tables before every case. A case adds zone
 * bindings and calls through Call, whose caller is always 141101. It then reads rows through the
 * private Statement helper, whose columns are the number, duration, minutes, country name, Х/Р and
 * Г/Б prices, impulses and group name. The cases cover minute rounding, which zone binding wins,
 * missing price periods, period bounds, successful calls, archive years and per-subscriber minute
 * sums.
 */
#include "billing/CArchiveYears.h"
#include "shell/db/CDbError.h"
#include "billing/CRatingStatements.h"
#include "shell/db/CSqlRunner.h"
#include "billing/CSubscriberStatement.h"
#include "TestDb.h"

#include <QScopeGuard>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>

namespace {

// Groups G1..G4 priced 1, 2, 3, 4 per minute in Х/Р (hundredths), twice that
// in Г/Б, with i impulses; "Пусто" has no price period at all.
void TariffFixture()
{
    // Because init calls this before every case, a case sees only these rows plus what it inserts
    // itself. The 2012 period of G1 (1.50 and 2.50) prices archiveYear's call. Country 81 is left
    // out of the country list on purpose.
    TestDb::Clear();
    TestDb::ExecAll({
        "insert into tivar_tarif.group_tariff (id, date, tariff_xr, tariff_gb, imp_cnt, name) values "
        "(1, now(), '1', '2', 1, 'G1'), (2, now(), '2', '4', 2, 'G2'), (3, now(), '3', '6', 3, 'G3'), "
        "(4, now(), '4', '8', 4, 'G4'), (5, now(), '0', '0', 0, 'Пусто')",
        "insert into tivar_tarif.group_tariff_data (id_tariff, tariff_xr, tariff_gb, imp_cnt, period_start, "
        "period_end) values "
        "(1, 100, 200, 1, '2026-01-01 00:00:00', '2026-12-31 23:59:59'), "
        "(2, 200, 400, 2, '2026-01-01 00:00:00', '2026-12-31 23:59:59'), "
        "(3, 300, 600, 3, '2026-01-01 00:00:00', '2026-12-31 23:59:59'), "
        "(4, 400, 800, 4, '2026-01-01 00:00:00', '2026-12-31 23:59:59'), "
        "(1, 150, 250, 1, '2012-01-01 00:00:00', '2012-12-31 23:59:59')",
        "insert into tivar_tarif.country (id, country, groups, name) values (NULL, 7, 3, 'Россия'), (NULL, 64, 1, "
        "'ТИВАР')",
        "insert into tivar.ind (country, zone, ind, comment, ispipe) values (64,141,101,'a',0), (64,142,105,'b',0), "
        "(64,500,101,'pipe',1)",
    });
}

// The caller is fixed as 64-141-101, the subscriber that Statement reads. The table argument lets
// archive cases write to a year's own table instead of the current one.
void Call(const QString& time, const QString& dialled, int country, int zone, int ind, int duration,
          const QString& table = QStringLiteral("tivar.connection"))
{
    TestDb::Exec(
        QStringLiteral("insert into %1 (in_country, in_zone, in_ind, incomingCallTime, calledNumber, "
                       "out_country, out_zone, out_ind, duration) values (64, 141, 101, '%2', '%3', %4, %5, %6, %7)")
            .arg(table, time, dialled)
            .arg(country)
            .arg(zone)
            .arg(ind)
            .arg(duration));
}

} // namespace

class RatingTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        PRICEL_REQUIRE_DB();
        m_db = TestDb::ProgramUser(QStringLiteral("rating"));
        QVERIFY(m_db.isOpen());
    }
    void init() { TariffFixture(); }

    void subscriberList()
    {
        const CSubscriberStatement statement(m_db, QStringLiteral("tivar"));
        // The numbers come from the ind rows, zone followed by index. The pipe row 500101 is
        // listed too.
        QCOMPARE(statement.Subscribers(), QStringList({"141101", "142105", "500101"}));
    }

    void tariffMinutes_data()
    {
        QTest::addColumn<int>("duration");
        QTest::addColumn<int>("minutes");
        // The first 5 seconds are free, and then each started minute counts. For example, 66 s
        // leaves 61 s past the free part, which is two started minutes, while 65 s leaves exactly
        // 60, which is one.
        for (const auto& [d, m] : QList<QPair<int, int>>{{0, 0}, {5, 0}, {6, 1}, {65, 1}, {66, 2}, {125, 2}, {126, 3}})
            QTest::addRow("%d s", d) << d << m;
    }
    void tariffMinutes()
    {
        QFETCH(int, duration);
        QFETCH(int, minutes);
        // A whole-zone binding with a NULL index puts every 7-495 number in G2.
        TestDb::Exec("insert into tivar_tarif.zone values (7, '495', NULL, 2)");
        Call(QStringLiteral("2026-11-10 12:00:00"), QStringLiteral("495123"), 7, 495, 123, duration);
        const QList<QStringList> rows = Statement();
        QCOMPARE(rows.size(), 1);
        const QStringList& r = rows.first();
        // For example, 126 s gives 3 minutes, which costs 6.00 Х/Р and 12.00 Г/Б and makes 6
        // impulses.
        QCOMPARE(r[2], QString::number(duration));
        QCOMPARE(r[3], QString::number(minutes));
        // G2: 2.00 Х/Р and 4.00 Г/Б per minute, 2 impulses; calls of 5 s and less cost zero.
        QCOMPARE(r[5].toDouble(), minutes * 2.0);
        QCOMPARE(r[6].toDouble(), minutes * 4.0);
        QCOMPARE(r[7].toInt(), minutes * 2);
        QCOMPARE(r[4], QStringLiteral("Россия"));
        QCOMPARE(r[8], QStringLiteral("G2"));
    }

    // Dialled 495123, routed by the switch to 7-999-100.
    void zonePrecedence_data()
    {
        QTest::addColumn<QStringList>("zones");
        QTest::addColumn<QString>("group");
        // The dialled number matches t1 exactly and t2 as a whole zone. The routed 7-999-100
        // matches t3 exactly and t4 as a whole zone. The rows show the order exact dialled, exact
        // routed, whole dialled, whole routed, with NULL and empty indexes treated alike.
        const QString t1 = "(7,'495','123',1)", t2null = "(7,'495',NULL,3)", t2empty = "(7,'495','',3)",
                      t3 = "(7,'999','100',2)", t4null = "(7,'999',NULL,4)", t4empty = "(7,'999','',4)";
        QTest::newRow("exact dialled wins") << QStringList{t1, t2null, t3, t4null} << "G1";
        QTest::newRow("exact routed beats whole dialled") << QStringList{t2null, t3, t4empty} << "G2";
        QTest::newRow("whole dialled (NULL) beats whole routed") << QStringList{t2null, t4empty} << "G3";
        QTest::newRow("whole dialled (empty) beats whole routed") << QStringList{t2empty, t4null} << "G3";
        QTest::newRow("whole routed, empty index") << QStringList{t4empty} << "G4";
        QTest::newRow("whole routed, NULL index") << QStringList{t4null} << "G4";
        // The exact dialled match has no group, so rating falls through to the next binding that
        // has one, the whole routed zone.
        QTest::newRow("a row without a group is passed over") << QStringList{"(7,'495','123',NULL)", t4null} << "G4";
        QTest::newRow("other country does not count") << QStringList{"(44,'495','123',1)"} << "";
        QTest::newRow("nothing bound") << QStringList{} << "";
    }
    void zonePrecedence()
    {
        QFETCH(QStringList, zones);
        QFETCH(QString, group);
        for (const QString& z : zones)
            TestDb::Exec("insert into tivar_tarif.zone (country, zone, ind, id_tariff) values " + z);
        // 70 s is 2 minutes. Since Gn costs n per minute, the expected Х/Р price is 2 × n.
        Call(QStringLiteral("2026-11-10 12:00:00"), QStringLiteral("495123"), 7, 999, 100, 70);
        const QList<QStringList> rows = Statement();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0][8], group);
        if (group.isEmpty()) {
            QCOMPARE(rows[0][5], QString()); // no group, no prices
            QCOMPARE(rows[0][7], QString());
        } else {
            // mid(1) takes the digit after "G". For G3 that gives 3, and 2 × 3 = 6.0.
            QCOMPARE(rows[0][5].toDouble(), 2.0 * group.mid(1).toInt()); // 2 minutes
        }
    }

    // A group without a period for the call's time: its name, no prices.
    void noPricePeriod()
    {
        // Group 5 has no price rows at all. Country 81 is bound to G1, whose periods cover only
        // 2012 and 2026, so its 2025 call finds no period.
        TestDb::Exec("insert into tivar_tarif.zone values (7, '495', NULL, 5), (81, '300', NULL, 1)");
        Call(QStringLiteral("2026-11-10 12:00:00"), QStringLiteral("495123"), 7, 495, 123, 70);
        Call(QStringLiteral("2025-05-10 12:00:00"), QStringLiteral("300123"), 81, 300, 123,
             70); // G1 has no 2025 period
        // The range spans both calls' years, so both rows come back, each with a group name and
        // minutes but empty prices.
        const QList<QStringList> rows = Statement(QDate(2025, 1, 1), QDate(2026, 12, 31));
        QCOMPARE(rows.size(), 2);
        for (const QStringList& r : rows) {
            QVERIFY(!r[8].isEmpty());
            QCOMPARE(r[3], QStringLiteral("2"));
            QCOMPARE(r[5], QString());
            QCOMPARE(r[6], QString());
            QCOMPARE(r[7], QString());
        }
        // 81 is not in the tariff country list. The statement has no order of
        // its own: the row is found by its number.
        for (const QStringList& r : rows)
            QCOMPARE(r[4], r[1] == QStringLiteral("300123") ? QString() : QStringLiteral("Россия"));
    }

    // The end day's last second is in, the next day's first is not.
    void periodBounds()
    {
        // The two outer calls fall one second outside November 2026 on either side, and only the
        // two inside are expected.
        Call(QStringLiteral("2026-10-31 23:59:59"), QStringLiteral("495123"), 7, 495, 123, 10);
        Call(QStringLiteral("2026-11-01 00:00:00"), QStringLiteral("495123"), 7, 495, 123, 11);
        Call(QStringLiteral("2026-11-30 23:59:59"), QStringLiteral("495123"), 7, 495, 123, 12);
        Call(QStringLiteral("2026-12-01 00:00:00"), QStringLiteral("495123"), 7, 495, 123, 13);
        QStringList durations;
        for (const QStringList& r : Statement())
            durations << r[2];
        durations.sort();
        QCOMPARE(durations, QStringList({"11", "12"}));
    }

    void successfulOnly()
    {
        // Successful means a non-zero duration, not a chargeable one. The 1 s and 5 s calls stay
        // even though they cost nothing.
        for (int d : {0, 1, 5, 6})
            Call(QStringLiteral("2026-11-10 12:00:00"), QStringLiteral("495123"), 7, 495, 123, d);
        QCOMPARE(Statement().size(), 4);
        QStringList durations;
        for (const QStringList& r : Statement(QDate(2026, 11, 1), QDate(2026, 11, 30), 0, true))
            durations << r[2];
        durations.sort();
        QCOMPARE(durations, QStringList({"1", "5", "6"}));
    }

    // An archive year reads its own table, priced by the periods of that time.
    void archiveYear()
    {
        // Each of the three tables gets a 2012 call. Only the 2012 archive table is read, so one
        // row comes back.
        TestDb::Exec("insert into tivar_tarif.zone values (7, '495', NULL, 1)");
        Call(QStringLiteral("2012-06-01 08:00:00"), QStringLiteral("495123"), 7, 495, 123, 120,
             QStringLiteral("tivar_archive.connection_2012"));
        Call(QStringLiteral("2012-06-02 08:00:00"), QStringLiteral("495123"), 7, 495, 123, 60,
             QStringLiteral("tivar_archive.connection_2013"));
        Call(QStringLiteral("2012-06-03 08:00:00"), QStringLiteral("495123"), 7, 495, 123, 30);
        const QList<QStringList> rows = Statement(QDate(2012, 1, 1), QDate(2013, 12, 31), 2012);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0][2], QStringLiteral("120"));
        // 120 s is 2 minutes, priced at the 2012 period's 1.50, not at 2026's 1.00.
        QCOMPARE(rows[0][5].toDouble(), 3.0); // 2 minutes at 1.50
        // A five-digit year is refused before any statement is built.
        QVERIFY_THROWS_EXCEPTION(CDbError, CRatingStatements(QStringLiteral("tivar")).SourceTable(20120));
        QVERIFY_THROWS_EXCEPTION(CDbError, Statement(QDate(2016, 1, 1), QDate(2016, 12, 31), 2016)); // no such table
    }

    // The years offered are the archive tables the server has and the
    // program's user can read, newest first; other tables do not count.
    void archiveYearsOnTheServer_data()
    {
        QTest::addColumn<QStringList>("tables");
        QTest::addColumn<bool>("granted");
        QTest::addColumn<QList<int>>("years");
        // Only "connection_" followed by exactly four digits counts. The bare name, a two-digit or
        // five-digit year, a suffix after the year and another prefix are all left out.
        const QStringList mixed{"connection_2016",  "connection_2025",     "connection", "connection_16",
                                "connection_20250", "connection_2017_old", "calls_2018"};
        QTest::newRow("2016 and 2025 among others") << mixed << true << QList<int>{2025, 2016};
        QTest::newRow("no tables") << QStringList() << true << QList<int>();
        QTest::newRow("tables the user may not read") << mixed << false << QList<int>();
    }
    void archiveYearsOnTheServer()
    {
        QFETCH(QStringList, tables);
        QFETCH(bool, granted);
        QFETCH(QList<int>, years);
        const QString database = QStringLiteral("pricel_archive_years");
        // A database of its own, rebuilt on every row, keeps the schema's archive tables out of
        // the count.
        TestDb::ExecAll({QStringLiteral("drop database if exists %1").arg(database),
                         QStringLiteral("create database %1").arg(database)});
        for (const QString& table : tables)
            TestDb::Exec(QStringLiteral("create table %1.%2 like tivar.connection").arg(database, table));
        // The grant names both host forms the program's user may connect from.
        const QString users = QStringLiteral("'%1'@'localhost', '%1'@'127.0.0.1'").arg(TestDb::User());
        if (granted)
            TestDb::Exec(QStringLiteral("grant select on %1.* to %2").arg(database, users));
        // The guard revokes and drops even when QCOMPARE fails, because a failing QCOMPARE returns
        // early from the slot.
        const auto cleanup = qScopeGuard([&] {
            if (granted)
                TestDb::Exec(QStringLiteral("revoke select on %1.* from %2").arg(database, users));
            TestDb::Exec(QStringLiteral("drop database if exists %1").arg(database));
        });
        QCOMPARE(CArchiveYears::List(m_db, nullptr, database), years);
    }
    void archiveYearsOfTheProgram()
    {
        // The schema's archive database, as the statement window lists it.
        QCOMPARE(CArchiveYears::List(m_db, nullptr), (QList<int>{2015, 2014, 2013, 2012, 2011, 2010, 2009}));
        // A name that would need quoting is refused before anything is sent.
        QVERIFY_THROWS_EXCEPTION(CDbError, CArchiveYears::List(m_db, nullptr, QStringLiteral("tivar_archive' or '1")));
        // A server that cannot be reached is an error the window catches (and logs).
        {
            // Port 1 on the local host is expected to refuse the connection, and the 2-second
            // timeout bounds the wait.
            QSqlDatabase nowhere = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), QStringLiteral("nowhere"));
            nowhere.setHostName(QStringLiteral("127.0.0.1"));
            nowhere.setPort(1);
            nowhere.setUserName(TestDb::User());
            nowhere.setConnectOptions(QStringLiteral("MYSQL_OPT_CONNECT_TIMEOUT=2"));
            QVERIFY_THROWS_EXCEPTION(CDbError, CArchiveYears::List(nowhere, nullptr));
        }
        // The removal comes after the block because the handle in it must be gone first, or Qt
        // reports the connection as still in use.
        QSqlDatabase::removeDatabase(QStringLiteral("nowhere"));
        QCOMPARE(CArchiveYears::YearOf(QStringLiteral("connection_2014")), 2014);
        // A year that is not all digits gives 0.
        QCOMPARE(CArchiveYears::YearOf(QStringLiteral("connection_x014")), 0);
    }

    // The summary's statements run with the program's rights: minutes added
    // per subscriber, group and period before pricing; listed subscribers
    // without calls appear with 0; unlisted callers are left out.
    void summaryStatements()
    {
        // Only the channel subscribers 141101 and 142105 are listed. The 600 s call from 143999
        // must not appear.
        TestDb::ExecAll({
            "insert into tivar.channel (country, zone, ind, ac, point) values (64,141,101,1,1), (64,142,105,1,2)",
            "insert into tivar_tarif.zone values (7, '495', NULL, 3)",
        });
        // The minutes 1 + 2 + 0 are summed first and then priced once at G3's 3.00, which gives
        // 9.00.
        Call(QStringLiteral("2026-11-10 12:00:00"), QStringLiteral("495123"), 7, 495, 123, 61); // 1 min
        Call(QStringLiteral("2026-11-11 12:00:00"), QStringLiteral("495123"), 7, 495, 123, 66); // 2 min
        Call(QStringLiteral("2026-11-11 13:00:00"), QStringLiteral("495123"), 7, 495, 123, 5); // not chargeable
        TestDb::Exec("insert into tivar.connection (in_country, in_zone, in_ind, incomingCallTime, calledNumber, "
                     "out_country, out_zone, out_ind, duration) values (64, 143, 999, '2026-11-10 12:00:00', '495123', "
                     "7, 495, 123, 600)");
        const CRatingStatements statements(QStringLiteral("tivar"));
        CSqlRunner runner(m_db, nullptr);
        for (const CStatement& s : statements.SummaryPreparation(QDate(2026, 11, 1), QDate(2026, 11, 30), 0))
            runner.Execute(s);
        QSqlQuery q = runner.Open(CRatingStatements::SummarySelect(false));
        QMap<QString, QStringList> byAbonent;
        while (q.next())
            byAbonent[q.value(0).toString()] = {q.value(1).toString(), q.value(2).toString(), q.value(5).toString()};
        QCOMPARE(byAbonent.keys(), QStringList({"141101", "142105"}));
        QCOMPARE(byAbonent["141101"][0], QStringLiteral("3"));
        QCOMPARE(byAbonent["141101"][1].toDouble(), 9.0); // 3 minutes at 3.00
        QCOMPARE(byAbonent["141101"][2], QStringLiteral("---"));
        // 142105 has no calls but is listed in the channel table, so it appears with 0 minutes.
        QCOMPARE(byAbonent["142105"][0], QStringLiteral("0"));
    }

private:
    // The defaults cover November 2026 in the current table with every call included. The
    // subscriber is always 141101, matching Call.
    QList<QStringList> Statement(QDate from = QDate(2026, 11, 1), QDate to = QDate(2026, 11, 30), int archive = 0,
                                 bool successful = false)
    {
        const CSubscriberStatement statement(m_db, QStringLiteral("tivar"));
        // The braces fill the request in its field order: subscriber, start, end, archive year,
        // successful only.
        QSqlQuery q = statement.Open({QStringLiteral("141101"), from, to, archive, successful});
        return CSubscriberStatement::ReadRows(q);
    }

    QSqlDatabase m_db;
};

QTEST_GUILESS_MAIN(RatingTest)
#include "rating-test.moc"
