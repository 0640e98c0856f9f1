/*
 * Runs the batch tool's "directions" and "calls" commands as separate processes and checks their
 * CSV output, their workbooks and their refusals. CliStatsArgumentsTest needs no server: each
 * refused call must end with status 2 and the usage before any connection is made. CliStatsTest
 * fills the test database once in initTestCase with two indexes, a channel, two close reasons and
 * three calls: one successful on 1 November, one failed at the last second of November, one failed
 * on 1 December. Most of its tests read these three calls. directionsExtended adds calls on
 * channel 9 and removes them again. callsFractionalAndNullTimes builds a separate database of
 * 12000 records and reads its workbook with Python's openpyxl. Both classes share a temporary
 * folder and a pricel.ini written into it.
 */
#include "CallRecordVariant.h"
#include "CliRunner.h"
#include "TestDb.h"
#include "TestMain.h"
#include "XlsxDump.h"

#include <QDir>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

// `directions` and `calls`: the windows' rows as CSV, the workbooks, the usage.
// The checks that need no server; they run also where the class below skips.
class CliStatsArgumentsTest : public QObject {
    Q_OBJECT
private slots:
    // Refused before any connection: the configuration names the test
    // server, which need not run.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // The ini names the test server; no test in this class connects to it.
        m_ini = TestDb::WriteIni(m_dir.path());
    }
    // Refused with the usage (exit 2) before anything reaches the server.
    void badArguments_data()
    {
        // Each row pairs the arguments with the exact message expected on standard error, as the
        // tool writes it.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        QTest::newRow("zone without country")
            << QStringList({"calls", "--in-zone", "141"}) << "--in-zone задаётся только вместе с --in-country";
        QTest::newRow("index without zone")
            << QStringList({"calls", "--out-country", "64", "--out-ind", "101"}) << "--out-ind задаётся только вместе с --out-zone";
        QTest::newRow("only --from") << QStringList({"calls", "--from", "2026-11-01"}) << "--from и --to задаются только вместе";
        QTest::newRow("only --to") << QStringList({"calls", "--to", "2026-11-01"}) << "--from и --to задаются только вместе";
        // A value such as "64 or 1=1" must be refused as not a number, so it never reaches a
        // query.
        QTest::newRow("country not a number")
            << QStringList({"calls", "--in-country", "64 or 1=1"}) << "--in-country: нужно число, а не «64 or 1=1»";
        QTest::newRow("inverted period") << QStringList({"calls", "--from", "2026-12-01", "--to", "2026-11-01"})
                                         << "период начинается после своего конца";
        QTest::newRow("no kind") << QStringList({"directions", "--from", "2026-11-01", "--to", "2026-11-30"})
                                 << "нужен параметр --kind";
        QTest::newRow("bad kind") << QStringList(
                                         {"directions", "--kind", "all", "--from", "2026-11-01", "--to", "2026-11-30"})
                                  << "--kind: нужно station или down";
        QTest::newRow("no period") << QStringList({"directions", "--kind", "down"}) << "нужен параметр --from";
    }
    void badArguments()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        // --config is put before the command's own arguments in every row.
        const CliResult r = CliResult::Run(QStringList({"--config", m_ini}) + args, m_dir.path());
        QCOMPARE(r.status, 2);
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
        QVERIFY(r.err.contains(QStringLiteral("usage: pricel-cli")));
        // Nothing may reach standard output when the arguments are refused.
        QVERIFY(r.out.isEmpty());
    }

private:
    QTemporaryDir m_dir;
    QString m_ini;
};

class CliStatsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        PRICEL_REQUIRE_DB();
        QVERIFY(m_dir.isValid());
        m_ini = TestDb::WriteIni(m_dir.path());
        TestDb::Clear();
        // Index 101 is a pipe and 102 has channel 1 on point 1. Two calls go from 101 to 102: one
        // of 60 s with reason 1 on 1 November, and one failed with reason 4 (OCC) at 2026-11-30
        // 23:59:59. The third call, from 102 to 101 on 1 December at 00:00:00, lies just past a
        // November period.
        TestDb::ExecAll({
            "insert into tivar.ind (country, zone, ind, comment, ispipe) values (64,'141','101','a',1), "
            "(64,'141','102','b',0)",
            "insert into tivar.point (ac, point, state) values (1,1,1)",
            "insert into tivar.channel (country, zone, ind, ac, point) values (64,'141','102',1,1)",
            "insert into tivar.con_close_reason (id_reas, description) values (1,'Норма, без сбоя'), (4,'OCC')",
            "insert into tivar.connection (in_country, in_zone, in_ind, in_channel, incomingCallTime, calledNumber, "
            "out_country, out_zone, out_ind, out_channel, establishconnectiontime, disconnecttime, duration, "
            "closereason) values "
            "(64,'141','101',1,'2026-11-01 00:00:00','141102',64,'141','102',2,'2026-11-01 00:00:04','2026-11-01 "
            "00:01:04',60,1), "
            "(64,'141','101',1,'2026-11-30 23:59:59','141102',64,'141','102',2,NULL,NULL,0,4), "
            "(64,'141','102',2,'2026-12-01 00:00:00','141101',64,'141','101',1,NULL,NULL,0,4)",
        });
    }

    void directions_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("rows");
        // In November only 101's two calls fall in the period, one of them failed, so the station
        // row for 141101 shows in_count 2, in_unsuccsessful 1 and 50.0000 per cent, with one OCC.
        // The down row for 141102 shows the same two calls as out_count 2 and out_unsuccsessful 1,
        // giving out_percent 50.0000.
        QTest::newRow("station") << "station"
                                 << "64-141101,2,1,50.0000,0,0,1,0,0.0000\n";
        QTest::newRow("down") << "down"
                              << "64-141102,0,0,0.0000,2,1,0,0,50.0000\n";
    }
    void directions()
    {
        QFETCH(QString, kind);
        QFETCH(QString, rows);
        const QString xlsx = m_dir.filePath(kind + QStringLiteral(".xlsx"));
        const CliResult r = CliResult::Run({"--config", m_ini, "directions", "--kind", kind, "--from", "2026-11-01",
                                            "--to", "2026-11-30", "--xlsx", xlsx},
                                           m_dir.path());
        QVERIFY2(r.status == 0, qPrintable(r.err));
        QCOMPARE(r.out, QStringLiteral("direct,in_count,in_unsuccsessful,in_percent,out_count,out_unsuccsessful,in_occ,"
                                       "in_der,out_percent\n") +
                            rows);
        const XlsxDump x = XlsxDump::Read(xlsx);
        QVERIFY2(x.error.isEmpty(), qPrintable(x.error));
        // C3 holds the period, A7 the direction from the first CSV field, and an empty A8 shows
        // that the workbook holds exactly one row.
        QCOMPARE(x.Value("C3").toString(), QStringLiteral("за период с 2026-11-01 по 2026-11-30"));
        QCOMPARE(x.Value("A7").toString(), rows.section(',', 0, 0));
        QVERIFY(x.Empty("A8"));
    }

    // `--extended` adds each side's answer-seizure ratio (successful of all
    // calls, per cent) and average duration of the successful calls; a side
    // without calls, or without a successful one, leaves its figure empty.
    // Expected figures worked out by hand from the calls of the period.
    void directionsExtended_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("figures");
        // 141101 calls 141102 six times: 60, 0, 31, 0, 20, 10 s; 141102
        // calls 141101 once, 100 s. ASR 4 of 6 = 66.67; (60+31+20+10)/4 = 30.25.
        QTest::newRow("November, station") << "2026-11-01"
                                           << "2026-11-30"
                                           << "station"
                                           << "66.67,100.00,30.3,100.0";
        // The same calls seen from 141102, so the two sides of each pair of figures are swapped.
        QTest::newRow("November, down") << "2026-11-01"
                                        << "2026-11-30"
                                        << "down"
                                        << "100.00,66.67,100.0,30.3";
        // December holds one failed call of 141102 to 141101 only.
        QTest::newRow("December, station") << "2026-12-01"
                                           << "2026-12-31"
                                           << "station"
                                           << ",0.00,,";
        QTest::newRow("December, down") << "2026-12-01"
                                        << "2026-12-31"
                                        << "down"
                                        << "0.00,,,";
    }
    void directionsExtended()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, kind);
        QFETCH(QString, figures);
        // The added calls are on channel 9 so that the guard below can delete exactly them. The 0
        // s call with reason 1 counts as unsuccessful in the expected 4 of 6, just like the 0 s
        // OCC call.
        TestDb::Exec("insert into tivar.connection (in_country, in_zone, in_ind, in_channel, incomingCallTime, "
                     "calledNumber, out_country, out_zone, out_ind, out_channel, duration, closereason) values "
                     "(64,'141','101',9,'2026-11-02 10:00:00','141102',64,'141','102',2,31,1), "
                     "(64,'141','101',9,'2026-11-03 10:00:00','141102',64,'141','102',2,0,1), "
                     "(64,'141','101',9,'2026-11-04 10:00:00','141102',64,'141','102',2,20,1), "
                     "(64,'141','101',9,'2026-11-05 10:00:00','141102',64,'141','102',2,10,1), "
                     "(64,'141','102',9,'2026-11-06 10:00:00','141101',64,'141','101',1,100,1)");
        // The guard deletes the added calls even when a check fails, so each row of this test and
        // every later test start from the three calls of initTestCase.
        const auto cleanup = qScopeGuard([] { TestDb::Exec("delete from tivar.connection where in_channel = 9"); });
        const CliResult r = CliResult::Run(
            {"--config", m_ini, "directions", "--kind", kind, "--from", from, "--to", to, "--extended"}, m_dir.path());
        QVERIFY2(r.status == 0, qPrintable(r.err));
        const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[0],
                 QStringLiteral("direct,in_count,in_unsuccsessful,in_percent,out_count,out_unsuccsessful,in_occ,"
                                "in_der,out_percent,in_asr,out_asr,in_avg_duration,out_avg_duration"));
        // The result's own fields stay as they are without --extended.
        const CliResult plain =
            CliResult::Run({"--config", m_ini, "directions", "--kind", kind, "--from", from, "--to", to}, m_dir.path());
        QVERIFY2(plain.status == 0, qPrintable(plain.err));
        // The extended line must equal the plain line followed by the figures, so --extended
        // changes no earlier field.
        QCOMPARE(lines[1], plain.out.split('\n', Qt::SkipEmptyParts).value(1) + ',' + figures);
    }

    // Every record with the browser's titles, date-times to the second, texts
    // quoted where they hold a comma; the nested options as the window nests them.
    void calls_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("rows");
        // Expected counts: 101 makes two of the three calls; all three go to zone 141; only the
        // December call goes to index 101; two calls have reason 4. A period ending on 30 November
        // takes the call at 23:59:59 and leaves out the one at 00:00:00 of 1 December.
        QTest::newRow("all") << QStringList() << 3;
        QTest::newRow("calling index") << QStringList({"--in-country", "64", "--in-zone", "141", "--in-ind", "101"})
                                       << 2;
        QTest::newRow("called zone") << QStringList({"--out-country", "64", "--out-zone", "141"}) << 3;
        QTest::newRow("called index") << QStringList({"--out-country", "64", "--out-zone", "141", "--out-ind", "101"})
                                      << 1;
        QTest::newRow("reason") << QStringList({"--reason", "4"}) << 2;
        QTest::newRow("whole days") << QStringList({"--from", "2026-11-01", "--to", "2026-11-30"}) << 2;
        QTest::newRow("last day only") << QStringList({"--from", "2026-11-30", "--to", "2026-11-30"}) << 1;
    }
    void calls()
    {
        QFETCH(QStringList, options);
        QFETCH(int, rows);
        const CliResult r = CliResult::Run(QStringList({"--config", m_ini, "calls"}) + options, m_dir.path());
        QVERIFY2(r.status == 0, qPrintable(r.err));
        const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
        // One line more than the rows, for the header of titles.
        QCOMPARE(lines.size(), rows + 1);
        QCOMPARE(lines.first(),
                 QStringLiteral("Исх. страна,Исх. зона,Исх. индекс,Исх. канал,Время исх. вызова,Набранный номер,"
                                "Выз. страна,Выз. зона,Выз. индекс,Выз. канал,Время подтверждения вызова,"
                                "Время разъединения,Продолжительность,Причина разъединения"));
        // The full texts are checked only without a filter. The first row has its times to the
        // second and its reason quoted for the comma, and the second row's NULL times are empty
        // fields.
        if (options.isEmpty()) {
            QCOMPARE(lines.at(1),
                     QStringLiteral("64,141,101,1,2026-11-01 00:00:00,141102,64,141,102,2,2026-11-01 00:00:04,"
                                    "2026-11-01 00:01:04,60,\"Норма, без сбоя\""));
            QCOMPARE(lines.at(2), QStringLiteral("64,141,101,1,2026-11-30 23:59:59,141102,64,141,102,2,,,0,OCC"));
        }
    }

    void callsWorkbook()
    {
        const QString xlsx = m_dir.filePath(QStringLiteral("calls.xlsx"));
        const CliResult r = CliResult::Run({"--config", m_ini, "calls", "--reason", "4", "--xlsx", xlsx}, m_dir.path());
        QVERIFY2(r.status == 0, qPrintable(r.err));
        // Three line ends: the header and the two calls with reason 4.
        QCOMPARE(r.out.count('\n'), 3);
        const XlsxDump x = XlsxDump::Read(xlsx);
        QVERIFY2(x.error.isEmpty(), qPrintable(x.error));
        // Row 4 is the first record. The calling index 102 of the second record is read back as
        // the number 102.0, and the empty A6 shows that only two records were written.
        QCOMPARE(x.Value("N4").toString(), QStringLiteral("OCC"));
        QCOMPARE(x.Value("C5").toDouble(), 102.0);
        QVERIFY(x.Empty("A6"));
    }

    // A switch that keeps fractions of a second and NULL times: the lines
    // and the workbook (read by openpyxl) hold every record exactly once, in
    // the server's order, across pages of 5 000 that end among the NULL
    // times, after them and among records of one second.
    void callsFractionalAndNullTimes()
    {
        const QString database = QStringLiteral("pricel_cli_frac");
        const int records = 12000;
        // incomingCallTime here keeps milliseconds and may be NULL. The guard drops the database
        // whatever the outcome.
        CallRecordVariant::Create(database, QStringLiteral("DATETIME(3) NULL"), records);
        const auto drop = qScopeGuard([&] { CallRecordVariant::Drop(database); });
        // The expected order is by time, then by id. The check further down expects a record with
        // a NULL time to come first in it.
        const QStringList order =
            TestDb::Rows(QStringLiteral("select id from %1.connection order by incomingCallTime, id").arg(database));
        QCOMPARE(order.size(), records);

        QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("frac"))); // beside the other tests' pricel.ini
        // The ini goes into its own folder and points db_country_name at the new database, so the
        // pricel.ini shared by the other tests stays as it is.
        const QString ini =
            TestDb::WriteIni(m_dir.filePath(QStringLiteral("frac")), {{"DataBase/db_country_name", database}});
        const QString xlsx = m_dir.filePath(QStringLiteral("frac.xlsx"));
        const CliResult r = CliResult::Run({"--config", ini, "calls", "--xlsx", xlsx}, m_dir.path());
        QVERIFY2(r.status == 0, qPrintable(r.err));
        QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), records + 1);
        lines.removeFirst();
        QStringList channels; // the calling channel tells the record
        for (const QString& line : lines)
            channels << line.section(QLatin1Char(','), 3, 3);
        // The calling channels in output order must equal the ids in the server's order, so no
        // record is lost or repeated across pages and every record stays in its place.
        QCOMPARE(channels, order);
        QCOMPARE(lines.first().section(QLatin1Char(','), 4, 4), QString()); // a NULL time, first

        QProcess reader;
        // Reads column D, the calling channel, from row 4 down and prints every non-empty cell as
        // an integer. This needs /usr/bin/python3 with openpyxl installed and allows it up to 120
        // s.
        reader.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral("-c"),
                      QStringLiteral("import sys, openpyxl\n"
                                     "ws = openpyxl.load_workbook(sys.argv[1], read_only=True).worksheets[0]\n"
                                     "for (v,) in ws.iter_rows(min_row=4, min_col=4, max_col=4, values_only=True):\n"
                                     "    if v is not None: print(int(v))\n"),
                      xlsx});
        QVERIFY(reader.waitForFinished(120000));
        QVERIFY2(reader.exitCode() == 0, reader.readAllStandardError().constData());
        QCOMPARE(QString::fromUtf8(reader.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts), order);
    }

    // A full standard output is reported, not passed off as done.
    void fullOutput()
    {
        // /dev/full as standard output makes every write fail, so the status must be 4 even though
        // the query succeeded.
        const CliResult r = CliResult::Run({"--config", m_ini, "calls"}, m_dir.path(), QStringLiteral("/dev/full"));
        QCOMPARE(r.status, 4);
        // Also when the lines go out with the workbook's rows (read once for both).
        const QString xlsx = m_dir.filePath(QStringLiteral("full-output.xlsx"));
        // With --xlsx the rows are read once and serve both the lines and the workbook. A failed
        // standard output must still give status 4.
        const CliResult w =
            CliResult::Run({"--config", m_ini, "calls", "--xlsx", xlsx}, m_dir.path(), QStringLiteral("/dev/full"));
        QCOMPARE(w.status, 4);
    }

private:
    QTemporaryDir m_dir;
    QString m_ini;
};

PRICEL_TEST_MAIN(QCoreApplication, CliStatsArgumentsTest, CliStatsTest)
#include "stats-test.moc"
