/*
 * Runs the command-line program's summary command as a child process against a small seeded
 * database, then checks its CSV output, the DBF and workbook files it writes, and the ways it
 * fails. initTestCase seeds two subscribers, two tariff groups, two zones and two calls once for
 * the whole case. Each test writes its own ini into a temporary folder and reads the exit status,
 * standard output and error that CliResult::Run collects. Refused runs must leave an older file
 * byte for byte as it was and no stray files behind. Concurrent runs must share one log without
 * their lines running into each other.
 */
#include "shell/db/CWorkTables.h"
#include "DbfDump.h"
#include "CliRunner.h"
#include "SmallDisk.h"
#include "TestDb.h"
#include "XlsxDump.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

class CliSummaryTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        PRICEL_REQUIRE_DB();
        // Seeding happens once for the whole case; later tests only add rows and take them away
        // again, or change a tariff.
        TestDb::Clear();
        // Subscriber 141101 makes a 66-second call inside zone 141, which matches the zone row
        // with a NULL index and so tariff 1. Subscriber 141102 makes a 60-second call to 7/495,
        // the row with an empty index, which is tariff 2. Both calls fall in November 2026 and
        // inside the tariff periods.
        TestDb::ExecAll({
            "insert into tivar.channel (country, zone, ind, ac, point) values (64,'141','101',1,1), "
            "(64,'141','102',1,2)",
            "insert into tivar_tarif.group_tariff (id, date, tariff_xr, tariff_gb, imp_cnt, name) values "
            "(1, now(), '1', '2', 1, 'Местная'), (2, now(), '2', '4', 2, 'СНГ')",
            "insert into tivar_tarif.group_tariff_data (id_tariff, tariff_xr, tariff_gb, imp_cnt, period_start, "
            "period_end) "
            "values (1, 50, 60, 1, '2026-01-01 00:00:00', '2026-12-31 23:59:59'), "
            "(2, 123450, 0, 6, '2026-01-01 00:00:00', '2026-12-31 23:59:59')",
            "insert into tivar_tarif.zone values (64, '141', NULL, 1), (7, '495', '', 2)",
            "insert into tivar.connection (in_country, in_zone, in_ind, incomingCallTime, calledNumber, out_country, "
            "out_zone, out_ind, duration) values (64,'141','101','2026-11-02 10:00:00','141102',64,'141','102',66), "
            "(64,'141','102','2026-11-03 10:00:00','495100',7,'495','100',60)",
        });
    }

    void csvDbfAndWorkbook()
    {
        QTemporaryDir dir;
        const QString ini = TestDb::WriteIni(dir.path());
        const QString dbf = dir.filePath(QStringLiteral("s.dbf"));
        const QString xlsx = dir.filePath(QStringLiteral("s.xlsx"));
        const CliResult r = CliResult::Run(
            {"--config", ini, "summary", "--from", "2026-11-01", "--to", "2026-11-30", "--dbf", dbf, "--xlsx", xlsx},
            dir.path());
        QVERIFY2(r.status == 0, qPrintable(r.err));
        // 66 seconds count as 2 minutes and 60 as 1. Read as hundredths, 2 × 50 and 2 × 60 give
        // 1.0000 and 1.2000, and 1 × 123450 gives 1234.5000. The imp figure is minutes times
        // imp_cnt (2 × 1, 1 × 6). Without --split the name column shows ---.
        QCOMPARE(r.out, QStringLiteral("abonent,duration_min,xr_price,gb_price,imp_price,tariff_name\n"
                                       "141101,2,1.0000,1.2000,2,---\n"
                                       "141102,1,1234.5000,0.0000,6,---\n"));
        const DbfDump d = DbfDump::Read(dbf);
        QVERIFY2(d.error.isEmpty(), qPrintable(d.error));
        // The first field is the subscriber column AUTO_OTV, and the second is a numeric (N) field
        // that holds the xr amount of each record.
        QCOMPARE(d.fields.at(0).toArray().at(0).toString(), QStringLiteral("AUTO_OTV"));
        QCOMPARE(d.fields.at(1).toArray().at(1).toString(), QStringLiteral("N"));
        QCOMPARE(d.records.size(), 2);
        QCOMPARE(d.records.at(1).toArray().at(1).toDouble(), 1234.5);
        // The second record starts after 97 header bytes and one 19-byte record. Skipping its one
        // flag byte and the ten characters of AUTO_OTV gives the offset 11 to its amount, which is
        // 1234.5 right-aligned with two decimals in 8 characters.
        QCOMPARE(TestDb::ReadFile(dbf).mid(97 + 19 + 11, 8), QByteArray(" 1234.50"));
        const XlsxDump x = XlsxDump::Read(xlsx);
        QVERIFY2(x.error.isEmpty(), qPrintable(x.error));
        // The workbook holds the second subscriber in A5 and the sum of the two xr amounts, 1.0 +
        // 1234.5 = 1235.5, in D11.
        QCOMPARE(x.Value(QStringLiteral("A5")).toDouble(), 141102.0);
        QCOMPARE(x.Value(QStringLiteral("D11")).toDouble(), 1235.5);

        // The minute-sum statement sent (the literal one, the default) is in the
        // log; no work tables stay behind.
        QVERIFY(TestDb::ReadFile(dir.filePath(QStringLiteral("Log.txt"))).contains((CWorkTables::CreateAs(QStringLiteral("duration")) + QStringLiteral("select")).toUtf8()));
        // A root connection counts tables named abonents or duration in tivar_tarif after the run;
        // there must be none.
        QSqlQuery q(TestDb::Root());
        QVERIFY(q.exec("select count(*) from information_schema.tables where table_schema='tivar_tarif' and "
                       "table_name in ('abonents','duration')"));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), 0);

        // With --split the name column carries the tariff group's name instead of ---.
        const CliResult split = CliResult::Run(
            {"--config", ini, "summary", "--from", "2026-11-01", "--to", "2026-11-30", "--split"}, dir.path());
        QVERIFY(split.out.contains(QStringLiteral("141101,2,1.0000,1.2000,2,Местная\n")));
    }

    // Lines that never reach standard output make no finished run.
    void fullStandardOutput()
    {
        QTemporaryDir dir;
        // The third argument sends the child's standard output to /dev/full, where every write
        // fails for lack of space, so none of the three CSV lines arrives.
        const CliResult r = CliResult::Run(
            {"--config", TestDb::WriteIni(dir.path()), "summary", "--from", "2026-11-01", "--to", "2026-11-30"},
            dir.path(), QStringLiteral("/dev/full"));
        // Status 4 is the one these tests expect whenever a result is refused or cannot be
        // written.
        QCOMPARE(r.status, 4);
        QVERIFY2(r.err.contains(QStringLiteral("standard output could not be written completely")), qPrintable(r.err));
    }

    // A DBF over a good file on a full disk: the good file stays as it was
    // and nothing else is left on the disk.
    void dbfOnFullDisk()
    {
        SmallDisk disk;
        // Mounting the small file system needs root; without it the test is skipped rather than
        // failed.
        if (!disk.Mounted())
            QSKIP("a small file system needs root");
        QTemporaryDir dir;
        const QStringList args{
            "--config", TestDb::WriteIni(dir.path()),          "summary", "--from", "2026-11-01", "--to", "2026-11-30",
            "--dbf",    disk.FilePath(QStringLiteral("s.dbf"))};
        QCOMPARE(CliResult::Run(args, dir.path()).status, 0);
        const QByteArray good = TestDb::ReadFile(disk.FilePath(QStringLiteral("s.dbf")));
        // 97 header bytes, two 19-byte records and one end-of-file byte make the 136-byte file
        // that later runs must not touch.
        QCOMPARE(good.size(), 97 + 2 * 19 + 1);

        // Fill must take up some space, or the second run would not meet a full disk.
        QVERIFY(disk.Fill() > 0);
        const CliResult r = CliResult::Run(args, dir.path());
        QCOMPARE(r.status, 4);
        QVERIFY2(r.err.contains(QStringLiteral("нет места на диске")) &&
                     r.err.contains(QStringLiteral("Прежний файл не изменён")),
                 qPrintable(r.err));
        QVERIFY(r.out.isEmpty());
        // The earlier file comes back byte for byte. Only filler and s.dbf are on the disk, so no
        // half-written copy is left.
        QCOMPARE(TestDb::ReadFile(disk.FilePath(QStringLiteral("s.dbf"))), good);
        QCOMPARE(disk.Names(), (QStringList{QStringLiteral("filler"), QStringLiteral("s.dbf")}));
    }

    // Subscriber numbers longer than AUTO_OTV would both be cut to the same
    // ten characters: refused, naming the subscriber, the older file kept.
    void longSubscriberNumberRefused()
    {
        QTemporaryDir dir;
        const QString ini = TestDb::WriteIni(dir.path());
        const QString dbf = dir.filePath(QStringLiteral("s.dbf"));
        const QStringList args{"--config", ini, "summary", "--from", "2026-11-01", "--to", "2026-11-30", "--dbf", dbf};
        QCOMPARE(CliResult::Run(args, dir.path()).status, 0);
        const QByteArray older = TestDb::ReadFile(dbf);

        // Zone 12345 plus index 678901 and 678902 give the eleven-character subscribers
        // 12345678901 and 12345678902; cut to ten characters, both become 1234567890.
        TestDb::ExecAll({
            "insert into tivar.channel (country, zone, ind, ac, point) values (64,'12345','678901',1,3), "
            "(64,'12345','678902',1,4)",
            "insert into tivar.connection (in_country, in_zone, in_ind, incomingCallTime, calledNumber, out_country, "
            "out_zone, out_ind, duration) values (64,'12345','678901','2026-11-04 "
            "10:00:00','141102',64,'141','102',66), "
            "(64,'12345','678902','2026-11-05 10:00:00','141102',64,'141','102',66)",
        });
        const CliResult r = CliResult::Run(args, dir.path());
        // The rows go again before any check, so a failing comparison cannot leave them behind for
        // the later tests.
        TestDb::ExecAll(
            {"delete from tivar.channel where zone = '12345'", "delete from tivar.connection where in_zone = '12345'"});
        QCOMPARE(r.status, 4);
        QVERIFY2(r.err.contains(QStringLiteral("12345678901")) && r.err.contains(QStringLiteral("AUTO_OTV")),
                 qPrintable(r.err));
        QVERIFY(r.out.isEmpty());
        QCOMPARE(TestDb::ReadFile(dbf), older);
        // Hidden files are listed too, so a leftover dot-file from writing the DBF would show up
        // here.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                 (QStringList{QStringLiteral("Log.txt"), QStringLiteral("pricel.ini"), QStringLiteral("s.dbf")}));
        QVERIFY(TestDb::ReadFile(dir.filePath(QStringLiteral("Log.txt"))).contains("12345678901"));
    }

    void refusedAmountWritesNothing()
    {
        // Tariff 2 now rates 141102's single minute at 99999999. As hundredths that is 999999.99,
        // which does not fit the eight characters the DBF amount had above (' 1234.50').
        TestDb::Exec("update tivar_tarif.group_tariff_data set tariff_xr = 99999999 where id_tariff = 2");
        QTemporaryDir dir;
        const QString dbf = dir.filePath(QStringLiteral("s.dbf"));
        const CliResult r = CliResult::Run({"--config", TestDb::WriteIni(dir.path()), "summary", "--from", "2026-11-01",
                                            "--to", "2026-11-30", "--dbf", dbf},
                                           dir.path());
        QCOMPARE(r.status, 4);
        QVERIFY2(r.err.contains(QStringLiteral("141102")), qPrintable(r.err));
        // No DBF appears at all, and standard output stays empty, so the CSV lines are not printed
        // either.
        QVERIFY(!QFile::exists(dbf));
        QVERIFY(r.out.isEmpty());
    }

    // Three summaries at once in one folder, debug=1: every line of the
    // shared log is one entry of one process. The statement message of the
    // summary had no line end, so the next process's entry ran into it.
    void threeProcessesShareTheLog()
    {
        QTemporaryDir dir;
        // With debug on, the log receives the statements and Started/Stopped entries that the
        // checks below count.
        const QString ini = TestDb::WriteIni(dir.path(), {{QStringLiteral("Application/debug"), QStringLiteral("1")}});
        // Three rounds of three concurrent runs, the middle one with --split, all write to the
        // same Log.txt.
        for (int round = 0; round < 3; ++round) {
            std::vector<std::unique_ptr<QProcess>> runs;
            for (int i = 0; i < 3; ++i) {
                auto p = std::make_unique<QProcess>();
                p->setWorkingDirectory(dir.path());
                QStringList args{"--config", ini, "summary", "--from", "2026-11-01", "--to", "2026-11-30"};
                if (i == 1)
                    args << QStringLiteral("--split");
                p->start(QStringLiteral(PRICEL_CLI), args);
                runs.push_back(std::move(p));
            }
            for (auto& p : runs) {
                // Each run has a minute to finish and must exit with 0; its standard error becomes
                // the failure message.
                QVERIFY(p->waitForFinished(60000));
                QVERIFY2(p->exitCode() == 0, p->readAllStandardError().constData());
            }
        }
        // The log is read as Latin-1 so every byte maps to one character, and the patterns work on
        // the raw bytes whatever their encoding.
        const QString log = QString::fromLatin1(TestDb::ReadFile(dir.filePath(QStringLiteral("Log.txt"))));
        QVERIFY(log.endsWith(QLatin1Char('\n')));
        static const QRegularExpression stamp(QStringLiteral("[0-9]{2}\\.[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3} "));
        static const QRegularExpression starts(
            QStringLiteral("create temporary table|insert into |drop temporary table|-- values:|Started|Stopped"));
        int statements = 0;
        for (const QString& line : log.split(QLatin1Char('\n'))) {
            // Lines may end in \r\n, so the \r is dropped before matching.
            const QString bare = QString(line).remove(QLatin1Char('\r'));
            int count = 0;
            // More than one statement start in a line means two entries ran together. A timestamp
            // anywhere but at the start of the line means one entry began inside another.
            for (auto m = starts.globalMatch(bare); m.hasNext(); m.next())
                ++count;
            QVERIFY2(count <= 1, qPrintable(bare.left(300)));
            const QRegularExpressionMatch m = stamp.match(bare);
            QVERIFY2(!m.hasMatch() || m.capturedStart() == 0, qPrintable(bare.left(300)));
            statements += count;
        }
        // Nine runs must have logged more than 30 statement entries, so the check cannot pass on
        // an almost empty log.
        QVERIFY(statements > 30);
    }
};

// QTEST_GUILESS_MAIN supplies main without a GUI application. The .moc include is needed because
// the Q_OBJECT class is declared in this .cpp.
QTEST_GUILESS_MAIN(CliSummaryTest)
#include "summary-test.moc"
