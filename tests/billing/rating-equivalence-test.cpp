#include "shell/db/CWorkTables.h"
#include "shell/CLogFile.h"
#include "billing/CRatingStatements.h"
#include "shell/CSettings.h"
#include "billing/CSummaryStatement.h"
#include "CallRecordVariant.h"
#include "TestDb.h"
#include "TestMain.h"

#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <thread>

// The summary through the destination map against the literal joins per
// call: the same work table `duration` (columns, rows and their order) and
// the same summary rows, plain and split, field for field as the server
// sends them.
namespace {

using Kind = CRatingStatements::Kind;

QList<QStringList> Texts(QSqlQuery& q)
{
    QList<QStringList> rows;
    while (q.next()) {
        QStringList row;
        for (int i = 0; i < q.record().count(); ++i)
            row << (q.isNull(i) ? QStringLiteral("\\N") : q.value(i).toString());
        rows << row;
    }
    return rows;
}

struct Outcome {
    QString columns; // the work table's definition
    QList<QStringList> duration; // in the order the table holds them
    QList<QStringList> rows;
};

// Subscribers 141101, 141102, 141103 (listed; 141103 without calls), an
// unlisted caller 143999. Zones of two countries share the code 495.
// Group 1: t1 exact dialled 500/101 and a whole zone 500 with both NULL and
// empty index (two rows: such calls count twice); group 2: exact routed
// 7/495/123; group 3: whole zone 7/495 (NULL index); group 4: whole zone
// 49/495 (the other country's 495); group 5 has a zone row without a group
// (64/600/100 with id_tariff NULL, so 64/600 whole zone decides); group 6 has
// no period at all. Periods: group 1 from 2026-11-10 12:00:00 (none before);
// group 2 until 2026-11-20 23:59:59 (none after); group 3 two overlapping
// periods in 11-05..11-15; group 4 the whole year; group 5 a gap 11-11..11-19.
void Fixture()
{
    TestDb::Clear();
    // An older site's zone list, which may name a whole zone twice (NULL and
    // empty index): the two forms must rate such rows alike too.
    TestDb::DropUniqueKeys();
    TestDb::ExecAll({
        "insert into tivar.channel (country, zone, ind, ac, point) values (64,'141','101',1,1), (64,'141','102',1,2), "
        "(64,'141','103',1,3), (7,'495','101',9,1)",
        "insert into tivar_tarif.group_tariff (id, date, tariff_xr, tariff_gb, imp_cnt, name) values "
        "(1, now(), '1', '1', 1, 'Один'), (2, now(), '2', '2', 2, 'Два'), (3, now(), '3', '3', 3, 'Три'), "
        "(4, now(), '4', '4', 4, 'Четыре'), (5, now(), '5', '5', 5, 'Пять'), (6, now(), '6', '6', 6, 'Шесть')",
        "insert into tivar_tarif.group_tariff_data (id_tariff, tariff_xr, tariff_gb, imp_cnt, period_start, "
        "period_end) values "
        "(1, 150, 160, 1, '2026-11-10 12:00:00', '2026-12-31 23:59:59'), "
        "(2, 250, 260, 2, '2026-01-01 00:00:00', '2026-11-20 23:59:59'), "
        "(3, 350, 360, 3, '2026-11-05 00:00:00', '2026-11-15 23:59:59'), "
        "(3, 333, 366, 3, '2026-11-10 00:00:00', '2026-11-12 10:00:00'), "
        "(4, 450, 460, 4, '2026-01-01 00:00:00', '2026-12-31 23:59:59'), "
        "(5, 550, 560, 5, '2026-01-01 00:00:00', '2026-11-10 23:59:59'), "
        "(5, 570, 580, 5, '2026-11-20 00:00:00', '2026-12-31 23:59:59')",
        "insert into tivar_tarif.zone values (64,'500','101',1), (64,'500',NULL,2), (64,'500','',2), "
        "(7,'495','123',2), (7,'495',NULL,3), (49,'495','',4), (64,'600','100',NULL), (64,'600','',5), "
        "(64,'700','',6)",
    });
    // Every destination on several days: before, on and after the period edges.
    QStringList values;
    const QStringList times{"2026-11-01 00:00:00", "2026-11-05 00:00:00", "2026-11-10 11:59:59", "2026-11-10 12:00:00",
                            "2026-11-11 08:00:00", "2026-11-12 10:00:00", "2026-11-12 10:00:01", "2026-11-15 23:59:59",
                            "2026-11-16 00:00:00", "2026-11-20 23:59:59", "2026-11-21 00:00:00", "2026-11-30 23:59:59",
                            "2026-12-01 00:00:00"};
    // dialled, country, routed zone, routed index
    const QList<QStringList> destinations{
        {"500101", "64", "500", "101"}, // t1 (group 1) over t2 (group 2, two rows)
        {"500777", "64", "500", "777"}, // t2: the whole zone twice
        {"999999", "7", "495", "123"}, // t3 exact routed (group 2)
        {"495555", "7", "495", "555"}, // t2 dialled whole zone (group 3) over t4
        {"123456", "7", "495", "555"}, // t4 routed whole zone (group 3)
        {"495555", "49", "495", "555"}, // the other country's 495 (group 4)
        {"600100", "64", "600", "100"}, // a zone row without a group: the whole zone's
        {"700100", "64", "700", "100"}, // a group without periods
        {"800100", "64", "800", "100"}, // no zone
    };
    const QStringList callers{"'141','101'", "'141','102'", "'143','999'"};
    int n = 0;
    for (const QString& at : times)
        for (const QStringList& d : destinations)
            for (const QString& caller : callers) {
                const int duration = 4 + (n++ * 37) % 200; // some not chargeable
                values << QStringLiteral("(64,%1,'%2','%3',%4,'%5','%6',%7)")
                              .arg(caller, at, d[0], d[1], d[2], d[3])
                              .arg(duration);
            }
    TestDb::Exec(QStringLiteral("insert into tivar.connection (in_country, in_zone, in_ind, incomingCallTime, "
                                "calledNumber, out_country, out_zone, out_ind, duration) values ") +
                 values.join(QLatin1Char(',')));
}

} // namespace

// The checks that need no server; they run also where the class below skips.
class RatingSettingTest : public QObject {
    Q_OBJECT
private slots:
    // The setting: the literal joins for audits, the map by default, and a
    // value that is neither named with its key.
    void setting_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("literal");
        QTest::addColumn<bool>("problem");
        QTest::newRow("absent") << QString() << true << false;
        QTest::newRow("literal") << "ratingStatements=literal" << true << false;
        QTest::newRow("any case, blanks") << "ratingStatements = Literal " << true << false;
        QTest::newRow("destinations") << "ratingStatements=destinations" << false << false;
        QTest::newRow("misspelt") << "ratingStatements=literall" << false << true;
    }
    void setting()
    {
        QFETCH(QString, line);
        QFETCH(bool, literal);
        QFETCH(bool, problem);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("pricel.ini"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("[Application]\ndebug=0\n%1\n").arg(line).toUtf8());
        file.close();
        const CSettings settings = CSettings::Read(path);
        QCOMPARE(settings.literalRating, literal);
        QCOMPARE(settings.problems.join(QLatin1Char('\n')).contains(QStringLiteral("ratingStatements")), problem);
    }
};

class RatingEquivalenceTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        PRICEL_REQUIRE_DB();
        m_db = TestDb::ProgramUser(QStringLiteral("equivalence"));
        QVERIFY(m_db.isOpen());
    }

    // Dates that cut the periods in every way: starts, ends and gaps inside
    // them, boundaries on their first and last second, none inside.
    void lookUpsAndPeriods_data()
    {
        QTest::addColumn<QDate>("from");
        QTest::addColumn<QDate>("to");
        QTest::newRow("month") << QDate(2026, 11, 1) << QDate(2026, 11, 30);
        QTest::newRow("start and end inside") << QDate(2026, 11, 10) << QDate(2026, 11, 21);
        QTest::newRow("one day, a period ends at 10:00") << QDate(2026, 11, 12) << QDate(2026, 11, 12);
        QTest::newRow("no boundary inside") << QDate(2026, 11, 1) << QDate(2026, 11, 4);
        QTest::newRow("starts on a period's first day") << QDate(2026, 11, 5) << QDate(2026, 11, 5);
        QTest::newRow("into the next month") << QDate(2026, 11, 15) << QDate(2026, 12, 31);
    }
    void lookUpsAndPeriods()
    {
        QFETCH(QDate, from);
        QFETCH(QDate, to);
        Fixture();
        CompareBoth(from, to, 0);
    }

    // Codes the switch left NULL (an archive table that takes them): they
    // match no zone, and calls with them must still count as the joins count them.
    void nullCodes()
    {
        Fixture();
        const QString table = QStringLiteral("tivar_archive.connection_2014");
        TestDb::ExecAll({
            QStringLiteral("delete from %1").arg(table),
            QStringLiteral("alter table %1 modify calledNumber varchar(32) null, modify out_country int null, "
                           "modify out_zone varchar(8) null, modify out_ind varchar(8) null")
                .arg(table),
            QStringLiteral("insert into %1 (in_country, in_zone, in_ind, incomingCallTime, calledNumber, "
                           "out_country, out_zone, out_ind, duration) values "
                           "(64,'141','101','2014-03-01 10:00:00','500101',64,'500',NULL,70), "
                           "(64,'141','101','2014-03-01 11:00:00','500101',64,NULL,NULL,70), "
                           "(64,'141','101','2014-03-01 12:00:00',NULL,7,'495','123',130), "
                           "(64,'141','102','2014-03-02 12:00:00',NULL,NULL,NULL,NULL,190), "
                           "(64,'141','102','2014-03-02 13:00:00',NULL,NULL,NULL,NULL,20), "
                           "(64,'141','102','2014-03-03 13:00:00','495555',7,'495',NULL,66)")
                .arg(table),
            "insert into tivar_tarif.group_tariff_data (id_tariff, tariff_xr, tariff_gb, imp_cnt, period_start, "
            "period_end) values (1, 10, 10, 1, '2014-01-01 00:00:00', '2014-03-01 10:30:00'), "
            "(2, 20, 20, 1, '2014-01-01 00:00:00', '2014-12-31 23:59:59'), "
            "(3, 30, 30, 1, '2014-03-02 00:00:00', '2014-12-31 23:59:59')",
        });
        auto restore = qScopeGuard([&] {
            TestDb::ExecAll({QStringLiteral("delete from %1").arg(table),
                             QStringLiteral("alter table %1 modify calledNumber varchar(32) not null default '', "
                                            "modify out_country int not null default 0, modify out_zone varchar(8) "
                                            "not null default '', modify out_ind varchar(8) not null default ''")
                                 .arg(table)});
        });
        CompareBoth(QDate(2014, 1, 1), QDate(2014, 12, 31), 2014);
        CompareBoth(QDate(2014, 3, 1), QDate(2014, 3, 2), 2014);
    }

    // A generated year of calls with prices that change in the middle of
    // every month (on another day for each group), a month without a period
    // for one group and an overlap for another: every month, and the year.
    void generatedYear()
    {
        TestDb::Clear();
        QTemporaryDir dir;
        QProcess gen;
        gen.start(QStringLiteral(PRICEL_BUILD_DIR "/pricel-demogen"),
                  {QStringLiteral("--out"), dir.path(), QStringLiteral("--calls"), QStringLiteral("30000"),
                   QStringLiteral("--seed"), QStringLiteral("5"), QStringLiteral("--end"),
                   QStringLiteral("2026-11-30")});
        QVERIFY(gen.waitForFinished(120000));
        QCOMPARE(gen.exitCode(), 0);
        QProcess load;
        load.setStandardInputFile(dir.filePath(QStringLiteral("load.sql")));
        load.start(QStringLiteral("mariadb"),
                   {QStringLiteral("--no-defaults"), QStringLiteral("--local-infile=1"),
                    QStringLiteral("-u") + TestDb::RootUser(),
                    QStringLiteral("--socket=") + qEnvironmentVariable("PRICEL_TEST_ROOT_SOCKET")});
        QVERIFY(load.waitForFinished(180000));
        QVERIFY2(load.exitCode() == 0, load.readAllStandardError().constData());

        QStringList periods;
        for (int group = 1; group <= 6; ++group) {
            QDate start(2025, 10, 1);
            QString startAt = QStringLiteral("2025-01-01 00:00:00");
            for (int month = 0; month < 14; ++month) {
                const QDate change = start.addMonths(month).addDays(8 + group * 2); // the 11th to the 21st
                const QString at = change.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 12:00:00");
                const QString end = change.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 11:59:59");
                if (!(group == 3 && month == 5)) // a month of group 3 without a price
                    periods << QStringLiteral("(%1, %2, %3, %1, '%4', '%5')")
                                   .arg(group)
                                   .arg(100 * group + month)
                                   .arg(110 * group + month)
                                   .arg(startAt, end);
                startAt = at;
            }
            periods << QStringLiteral("(%1, 1, 1, 1, '%2', '2035-12-31 23:59:59')").arg(group).arg(startAt);
        }
        periods << QStringLiteral("(4, 7, 7, 7, '2026-03-01 00:00:00', '2026-03-31 23:59:59')"); // overlap
        TestDb::ExecAll({"delete from tivar_tarif.group_tariff_data",
                         QStringLiteral("insert into tivar_tarif.group_tariff_data (id_tariff, tariff_xr, tariff_gb, "
                                        "imp_cnt, period_start, period_end) values ") +
                             periods.join(QLatin1Char(','))});
        QVERIFY(TestDb::Rows("select count(*) from tivar.connection where duration > 5").value(0).toInt() > 20000);

        for (QDate month(2025, 12, 1); month <= QDate(2026, 11, 1); month = month.addMonths(1))
            CompareBoth(month, month.addMonths(1).addDays(-1), 0);
        CompareBoth(QDate(2025, 12, 1), QDate(2026, 11, 30), 0);
    }

    // The log holds the statements actually sent: the map and the sums with
    // the setting's default, the literal joins with `literal`.
    void logging()
    {
        Fixture();
        QTemporaryDir dir;
        for (const Kind kind : {Kind::Destinations, Kind::Literal}) {
            const QString path = dir.filePath(kind == Kind::Literal ? "literal.txt" : "map.txt");
            {
                CLogFile log;
                QVERIFY(log.Open(path.toLocal8Bit().constData()));
                CSummaryStatement summary(m_db, QStringLiteral("tivar"), &log);
                summary.SetKind(kind);
                summary.Run(QDate(2026, 11, 1), QDate(2026, 11, 30), 0, false);
                summary.DropWorkTables();
            }
            const QString text = QString::fromUtf8(TestDb::ReadFile(path));
            const bool literal = kind == Kind::Literal;
            QCOMPARE(text.contains(CWorkTables::CreateAs(QStringLiteral("duration")) + QStringLiteral("select")), literal);
            QCOMPARE(text.contains(CWorkTables::CreateAs(QStringLiteral("rating_calls")) + QStringLiteral("select")), !literal);
            QCOMPARE(text.contains(QStringLiteral("insert into duration select")), !literal);
            // The boundaries inside November as the server was sent them.
            QCOMPARE(text.contains(QStringLiteral("(connection.incomingCallTime >= cast('2026-11-10 12:00:00' as "
                                                  "datetime))")),
                     !literal);
            QCOMPARE(text.contains(QStringLiteral("(connection.incomingCallTime > cast('2026-11-20 23:59:59' as "
                                                  "datetime))")),
                     !literal);
        }
    }

    // Call and zone tables whose columns compare otherwise than the demo's:
    // every call must meet the zone rows and the period it meets in the
    // literal joins, whatever the collations, widths and types.
    void schemaVariants_data()
    {
        QTest::addColumn<QStringList>("alter"); // on the variant's own call table `V.connection`
        QTest::addColumn<QString>("zoneCollation"); // empty: the schema's
        QTest::addColumn<QStringList>("zones");
        QTest::addColumn<QStringList>("calls"); // time, dialled, country, routed zone, routed index
        const QStringList common{"2026-11-11 08:00:00|500101|64|500|101", "2026-11-12 10:00:00|495555|7|495|555"};
        QTest::newRow("index without padding") << QStringList{"modify out_ind varchar(8) collate utf8mb4_nopad_bin "
                                                              "not null default ''"}
                                               << QString() << QStringList{}
                                               << (common + QStringList{"2026-11-11 09:00:00|999999|7|495|123",
                                                                        "2026-11-11 09:10:00|999999|7|495|123 ",
                                                                        "2026-11-11 09:20:00|999999|7|495|123 "});
        QTest::newRow("zones compared by bytes")
            << QStringList{} << QStringLiteral("utf8mb4_bin") << QStringList{"(64,'abc','101',1)", "(64,'ABD','',5)"}
            << (common + QStringList{"2026-11-11 09:00:00|abc101|64|900|1", "2026-11-11 09:10:00|ABC101|64|900|1",
                                     "2026-11-11 09:20:00|abd777|64|ABD|777", "2026-11-11 09:30:00|ABD777|64|abd|777"});
        QTest::newRow("latin1 calls") << QStringList{"convert to character set latin1"} << QString()
                                      << QStringList{"(64,'Ü12','345',1)", "(64,'U12','',4)"}
                                      << (common + QStringList{"2026-11-11 09:00:00|Y12345|64|900|1",
                                                               "2026-11-11 09:10:00|Ü12345|64|900|1",
                                                               "2026-11-11 09:20:00|U12345|64|900|1",
                                                               "2026-11-11 09:30:00|u12999|64|900|1"});
        const QString wide(390, QLatin1Char('7'));
        QTest::newRow("wide and text codes")
            << QStringList{"drop index ix_rating", "modify out_zone varchar(400) not null default ''",
                           "modify out_ind text null"}
            << QString()
            << QStringList{}
            << (common + QStringList{QStringLiteral("2026-11-11 09:00:00|999999|7|495|%1").arg(wide),
                                     "2026-11-11 09:10:00|999999|7|495|123",
                                     QStringLiteral("2026-11-11 09:20:00|999999|7|%1|123").arg(wide)});
        QTest::newRow("time kept as text")
            << QStringList{"modify incomingCallTime varchar(19) not null"} << QString() << QStringList{}
            << (common + QStringList{"2026-11-10 9:30:00|500101|64|500|101", "2026-11-10 13:00:00|500101|64|500|101",
                                     "2026-11-10 11:59:59|500101|64|500|101", "2026-11-20 9:00:00|999999|7|495|123",
                                     "2026-11-21 00:00:00|999999|7|495|123"});
    }
    void schemaVariants()
    {
        QFETCH(QStringList, alter);
        QFETCH(QString, zoneCollation);
        QFETCH(QStringList, zones);
        QFETCH(QStringList, calls);
        Fixture();
        const QString db = QStringLiteral("tivar_variant");
        CallRecordVariant::Drop(db);
        TestDb::ExecAll({
            QStringLiteral("create database %1 character set utf8mb4").arg(db),
            QStringLiteral("create table %1.connection like tivar.connection").arg(db),
            QStringLiteral("create table %1.channel like tivar.channel").arg(db),
            QStringLiteral("insert into %1.channel select * from tivar.channel").arg(db),
            QStringLiteral("grant select on %1.* to %2").arg(db, CallRecordVariant::Users()),
        });
        auto cleanup = qScopeGuard([&] {
            m_records = QStringLiteral("tivar");
            try {
                CallRecordVariant::Drop(db);
                TestDb::Exec(QStringLiteral("alter table tivar_tarif.zone convert to character set utf8mb4 collate "
                                            "utf8mb4_general_ci"));
            } catch (const std::exception& e) {
                qWarning("clean-up: %s", e.what());
            }
        });
        for (const QString& a : alter)
            TestDb::Exec(QStringLiteral("alter table %1.connection %2").arg(db, a));
        if (!zoneCollation.isEmpty())
            TestDb::Exec(QStringLiteral("alter table tivar_tarif.zone convert to character set utf8mb4 collate %1")
                             .arg(zoneCollation));
        if (!zones.isEmpty())
            TestDb::Exec(QStringLiteral("insert into tivar_tarif.zone values ") + zones.join(QLatin1Char(',')));
        QStringList values;
        int n = 0;
        for (const QString& call : calls) {
            const QStringList f = call.split(QLatin1Char('|'));
            for (const char* caller : {"'141','101'", "'141','102'"})
                values << QStringLiteral("(64,%1,'%2','%3',%4,'%5','%6',%7)")
                              .arg(QLatin1String(caller), f[0], f[1], f[2], f[3], f[4])
                              .arg(30 + 40 * (n++ % 4));
        }
        TestDb::Exec(QStringLiteral("insert into %1.connection (in_country, in_zone, in_ind, incomingCallTime, "
                                    "calledNumber, out_country, out_zone, out_ind, duration) values ")
                         .arg(db) +
                     values.join(QLatin1Char(',')));
        m_records = db;
        CompareBoth(QDate(2026, 11, 1), QDate(2026, 11, 30), 0);
        CompareBoth(QDate(2026, 11, 10), QDate(2026, 11, 11), 0);
    }

    // The switch writes calls all day: an insert into the month being summed
    // must not wait for the summary's read of it.
    void insertDuringSummaryDoesNotWait_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("literal") << int(Kind::Literal);
        QTest::newRow("destinations") << int(Kind::Destinations);
    }
    void insertDuringSummaryDoesNotWait()
    {
        QFETCH(int, kind);
        Fixture();
        // Enough calls for the read to last well past the insert below.
        TestDb::Exec(QStringLiteral("insert into tivar.connection (in_country, in_zone, in_ind, incomingCallTime, "
                                    "calledNumber, out_country, out_zone, out_ind, duration) select 64, '141', "
                                    "lpad(100 + seq % 3, 3, '0'), '2026-11-02 00:00:00' + interval seq second, "
                                    "concat(lpad(seq % 997, 3, '0'), lpad(seq % 1000, 3, '0')), 64, '500', "
                                    "lpad(seq % 1000, 3, '0'), 10 + seq % 300 from tivar.seq_1_to_600000"));
        std::atomic<bool> done{false};
        QString failure;
        std::thread summary([&] {
            {
                QSqlDatabase db = TestDb::ProgramUser(QStringLiteral("long-summary"));
                try {
                    CSummaryStatement s(db, QStringLiteral("tivar"), nullptr);
                    s.SetKind(Kind(kind));
                    s.Run(QDate(2026, 11, 1), QDate(2026, 11, 30), 0, false);
                    s.DropWorkTables();
                } catch (const std::exception& e) {
                    failure = QString::fromUtf8(e.what());
                }
                db.close();
            }
            QSqlDatabase::removeDatabase(QStringLiteral("long-summary"));
            done = true;
        });
        auto join = qScopeGuard([&] { summary.join(); });
        const QString reading = QStringLiteral(
            "select count(*) from information_schema.processlist where info like 'create temporary table duration (%) "
            "as select%' or info like 'create temporary table rating_calls (%) as select%'");
        QElapsedTimer waited;
        waited.start();
        while (!done && TestDb::Rows(reading).value(0) == QLatin1String("0") && waited.elapsed() < 60000)
            QTest::qWait(5);
        QVERIFY2(!done, "the summary ended before its read of the calls could be seen");
        // The server counts every wait of a row lock: none may come from the insert.
        const QString lockWaits = QStringLiteral(
            "select variable_value from information_schema.global_status where variable_name = 'INNODB_ROW_LOCK_WAITS'");
        const QString waitsBefore = TestDb::Rows(lockWaits).value(0);
        TestDb::Exec(QStringLiteral("set session innodb_lock_wait_timeout = 1"));
        auto timeout = qScopeGuard([] { TestDb::Exec(QStringLiteral("set session innodb_lock_wait_timeout = default")); });
        // Would fail with a lock wait time-out while a locking read holds the month.
        TestDb::Exec(QStringLiteral("insert into tivar.connection (in_country, in_zone, in_ind, incomingCallTime, "
                                    "calledNumber, out_country, out_zone, out_ind, duration) values (64, '141', "
                                    "'101', '2026-11-01 12:00:00', '500101', 64, '500', '101', 70)"));
        const QString waitsAfter = TestDb::Rows(lockWaits).value(0);
        join.dismiss();
        summary.join();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QCOMPARE(waitsAfter, waitsBefore);
    }

    // More boundaries than the map is worth: the literal joins are sent.
    void manyBoundaries()
    {
        Fixture();
        QStringList periods;
        for (int i = 0; i <= CRatingStatements::kMaxBoundaries; ++i)
            periods << QStringLiteral("(6, 1, 1, 1, '2026-11-02 00:00:00' + interval %1 minute, "
                                      "'2026-11-02 00:00:00' + interval %1 minute)")
                           .arg(i);
        TestDb::Exec(QStringLiteral("insert into tivar_tarif.group_tariff_data (id_tariff, tariff_xr, tariff_gb, "
                                    "imp_cnt, period_start, period_end) values ") +
                     periods.join(QLatin1Char(',')));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("log.txt"));
        {
            CLogFile log;
            QVERIFY(log.Open(path.toLocal8Bit().constData()));
            QCOMPARE(Run(Kind::Destinations, QDate(2026, 11, 1), QDate(2026, 11, 30), 0, false, &log).rows,
                     Run(Kind::Literal, QDate(2026, 11, 1), QDate(2026, 11, 30), 0, false).rows);
        }
        const QString text = QString::fromUtf8(TestDb::ReadFile(path));
        QVERIFY(text.contains(CWorkTables::CreateAs(QStringLiteral("duration")) + QStringLiteral("select")));
        QVERIFY(!text.contains(QStringLiteral("create temporary table rating_calls")));
    }

private:
    void CompareBoth(const QDate& from, const QDate& to, int year)
    {
        for (const bool split : {false, true}) {
            const Outcome literal = Run(Kind::Literal, from, to, year, split);
            const Outcome map = Run(Kind::Destinations, from, to, year, split);
            const QString what = QStringLiteral("%1..%2 %3")
                                     .arg(from.toString(Qt::ISODate), to.toString(Qt::ISODate),
                                          split ? QStringLiteral("split") : QStringLiteral("plain"));
            QVERIFY2(!literal.duration.isEmpty(), qPrintable(what));
            QVERIFY2(map.columns == literal.columns, qPrintable(what + QLatin1Char('\n') + map.columns));
            QVERIFY2(map.duration == literal.duration, qPrintable(what));
            QVERIFY2(map.rows == literal.rows, qPrintable(what));
        }
    }

    Outcome Run(Kind kind, const QDate& from, const QDate& to, int year, bool split, CLogFile* log = nullptr)
    {
        CSummaryStatement summary(m_db, m_records, log);
        summary.SetKind(kind);
        Outcome out;
        QSqlQuery rows = summary.Run(from, to, year, split);
        out.rows = Texts(rows);
        QSqlQuery q(m_db);
        if (!q.exec(QStringLiteral("show create table duration")) || !q.next())
            qFatal("show create table: %s", qPrintable(q.lastError().text()));
        out.columns = q.value(1).toString();
        if (!q.exec(QStringLiteral("select * from duration")))
            qFatal("duration: %s", qPrintable(q.lastError().text()));
        out.duration = Texts(q);
        summary.DropWorkTables();
        return out;
    }

    QSqlDatabase m_db;
    QString m_records = QStringLiteral("tivar");
};

PRICEL_TEST_MAIN(QCoreApplication, RatingSettingTest, RatingEquivalenceTest)
#include "rating-equivalence-test.moc"
