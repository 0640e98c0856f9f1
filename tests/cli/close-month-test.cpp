/*
 * Runs the tool's close-month command against a seeded database and checks the month folder it
 * writes: the set of files, MANIFEST.csv and MANIFEST.sha256 matching the files, the refusal of a
 * second close, --force keeping the earlier close under a new name, and that a run which fails
 * midway leaves no part of the month. CloseMonthArgumentsTest only sends arguments that must be
 * refused. CloseMonthTest reseeds the tables through Fixture before each of its tests, and most of
 * them run the tool with CliResult::Run; diskFullMidway starts it directly through QProcess so
 * that it can limit the file size of the child.
 */
#include "CliRunner.h"
#include "DbfDump.h"
#include "TestDb.h"
#include "TestMain.h"
#include "XlsxDump.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>

namespace {

// Two months of calls of 141101 and 141102, one unpriced call, one centre.
void Fixture()
{
    // Cleared first, so that each test starts from exactly these rows whatever an earlier test
    // changed.
    TestDb::Clear();
    // Gives 141101 a 120 s call in October and a 600 s call in November, and 141102 a priced 60 s
    // call and a 120 s call to country 33, zone 999, which has no zone row.
    // closesRefusesAndReplaces expects 141101 to show 10 minutes for 10.0000 and 141102 to show 3
    // minutes (60 + 120 s) for 1.0000, one priced minute at the same rate.
    TestDb::ExecAll({
        "insert into tivar.channel (country, zone, ind, ac, point) values (64,'141','101',1,1), (64,'141','102',1,2)",
        "insert into tivar_tarif.group_tariff (id, date, tariff_xr, tariff_gb, imp_cnt, name) values (1, now(), '1', "
        "'1', 1, 'Местная')",
        "insert into tivar_tarif.group_tariff_data (id_tariff, tariff_xr, tariff_gb, imp_cnt, period_start, "
        "period_end) "
        "values (1, 100, 100, 1, '2026-01-01 00:00:00', '2026-12-31 23:59:59')",
        "insert into tivar_tarif.zone values (64, '142', '', 1)",
        "insert into tivar.cues (id, description, destindex) values (1, 'Север', '141100')",
        "insert into tivar.cues_index (id_cues, ind) values (1, '141101')",
        "insert into tivar.connection (in_country, in_zone, in_ind, incomingCallTime, calledNumber, out_country, "
        "out_zone, out_ind, duration) values "
        "(64,'141','101','2026-10-05 10:00:00','142105',64,'142','105',120), "
        "(64,'141','101','2026-11-05 10:00:00','142105',64,'142','105',600), "
        "(64,'141','102','2026-11-06 10:00:00','142105',64,'142','105',60), "
        "(64,'141','102','2026-11-07 10:00:00','999123',33,'999','123',120)",
    });
}

// Sorted by name and including hidden entries, so that a hidden folder left over from a failed run
// would be counted.
QStringList Entries(const QString& dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// Drops empty lines, so the trailing newline of a file does not add an empty last line.
QStringList Lines(const QString& path)
{
    return QString::fromUtf8(TestDb::ReadFile(path)).split('\n', Qt::SkipEmptyParts);
}

} // namespace

// The checks that need no server; they run also where the class below skips.
class CloseMonthArgumentsTest : public QObject {
    Q_OBJECT
private slots:
    // Refused before any connection: the configuration names the test
    // server, which need not run.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // The configuration names the test server, and these rows are refused before any
        // connection is made.
        m_ini = TestDb::WriteIni(m_dir.path());
    }
    // A folder standing where the month should go: refused before anything runs.
    void badArguments_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("no month") << QStringList{"close-month", "--out", "x"};
        QTest::newRow("bad month") << QStringList{"close-month", "--month", "2026-13", "--out", "x"};
        QTest::newRow("no out") << QStringList{"close-month", "--month", "2026-11"};
        // A relative path, taken from m_dir, the working folder of the run.
        QTest::newRow("out is a file") << QStringList{"close-month", "--month", "2026-11", "--out", "pricel.ini"};
    }
    void badArguments()
    {
        QFETCH(QStringList, args);
        // The configuration always comes first, ahead of the row's own arguments.
        const CliResult r = CliResult::Run(QStringList{"--config", m_ini} + args, m_dir.path());
        QCOMPARE(r.status, 2);
    }

private:
    QTemporaryDir m_dir;
    QString m_ini;
};

class CloseMonthTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Placed in initTestCase, so it applies to the whole class and not to a single test.
        PRICEL_REQUIRE_DB();
        // Removed from this process's environment, which QProcess passes on to the tool it starts.
        qunsetenv("DISPLAY");
        QVERIFY(m_dir.isValid());
        m_ini = TestDb::WriteIni(m_dir.path());
    }
    // Qt Test calls init before every test, so each one starts from the rows of Fixture.
    void init() { Fixture(); }

    // A closed month: every file, the manifest true to them (checked by
    // sha256sum and by reading each file back), a second close refused.
    void closesRefusesAndReplaces()
    {
        const QString out = m_dir.filePath(QStringLiteral("months"));
        const CliResult r =
            CliResult::Run({"--config", m_ini, "close-month", "--month", "2026-11", "--out", out}, m_dir.path());
        // Closed, with an unpriced call and a jump to look at: status 9.
        QVERIFY2(r.status == 9, qPrintable(r.err));
        // Only the month folder remains: nothing hidden or temporary is left next to it.
        QCOMPARE(Entries(out), QStringList({"2026-11"}));
        const QString month = out + QStringLiteral("/2026-11");

        QProcess sha;
        sha.setWorkingDirectory(month);
        // --strict makes a badly formatted line fail as well, and -c checks every file that
        // MANIFEST.sha256 lists against its sum.
        sha.start(QStringLiteral("sha256sum"),
                  {QStringLiteral("--strict"), QStringLiteral("-c"), QStringLiteral("MANIFEST.sha256")});
        QVERIFY(sha.waitForFinished(30000));
        QVERIFY2(sha.exitCode() == 0, sha.readAll().constData());

        // The first line is the header; each following line gives file, rows and bytes, and the
        // bytes are compared with the size on disk. Rows are checked as the CSV lines after the
        // header or as the DBF records; a workbook only has to be readable.
        const QStringList manifest = Lines(month + QStringLiteral("/MANIFEST.csv"));
        QCOMPARE(manifest.first(), QStringLiteral("file,rows,bytes"));
        QStringList names;
        for (const QString& line : manifest.mid(1)) {
            const QStringList f = line.split(',');
            names << f[0];
            const QString path = month + '/' + f[0];
            QCOMPARE(QFileInfo(path).size(), f[2].toLongLong());
            if (f[0].endsWith(QLatin1String(".csv")))
                QCOMPARE(Lines(path).size() - 1, f[1].toInt());
            if (f[0].endsWith(QLatin1String(".dbf"))) {
                const DbfDump d = DbfDump::Read(path);
                QVERIFY2(d.error.isEmpty(), qPrintable(d.error));
                QCOMPARE(d.records.size(), f[1].toInt());
            }
            if (f[0].endsWith(QLatin1String(".xlsx")))
                QVERIFY2(XlsxDump::Read(path).error.isEmpty(), qPrintable(path));
        }
        // The order matters: the manifest has to list the files in exactly this order.
        QCOMPARE(names, QStringList({"summary.csv", "summary.xlsx", "summary.dbf", "summary-split.csv",
                                     "summary-split.xlsx", "directions-station.csv", "directions-station.xlsx",
                                     "directions-down.csv", "directions-down.xlsx", "unpriced.csv", "unpriced.xlsx",
                                     "compare.csv", "reconciliation.csv", "reconciliation-subscribers.csv",
                                     "reconciliation-multiple.csv", "tariffs-groups.csv", "tariffs-periods.csv",
                                     "tariffs-zones.csv", "tariffs-countries.csv", "close-info.csv",
                                     "letters/centre-1.txt"}));
        // Every file of the folder is in the checksums, and nothing else is there.
        QStringList all = names;
        all << QStringLiteral("MANIFEST.csv") << QStringLiteral("MANIFEST.sha256");
        QStringList sums;
        // A sha256sum line holds 64 hex digits and then two characters before the file name, so
        // mid(66) leaves the name alone.
        for (const QString& line : Lines(month + QStringLiteral("/MANIFEST.sha256")))
            sums << line.mid(66);
        // MANIFEST.sha256 covers MANIFEST.csv, but not itself.
        QCOMPARE(sums, names + QStringList{QStringLiteral("MANIFEST.csv")});
        // 20 files, the letters folder and the two manifests make 23 entries, and letters holds 1
        // file; subtracting the folder entry gives 23 + 1 - 1 = 23, the size of all.
        QCOMPARE(Entries(month).size() + Entries(month + QStringLiteral("/letters")).size() - 1, all.size());

        QCOMPARE(Lines(month + QStringLiteral("/summary.csv")),
                 QStringList({"abonent,duration_min,xr_price,gb_price,imp_price,tariff_name",
                              "141101,10,10.0000,10.0000,10,---", "141102,3,1.0000,1.0000,1,---"}));
        // The unpriced call to country 33, zone 999, number 123 is reported as having no tariff
        // zone.
        QVERIFY(Lines(month + QStringLiteral("/unpriced.csv"))
                    .at(1)
                    .startsWith(QStringLiteral("33,999,123,,нет тарифной зоны,,1,2,1,")));
        // From 2 minutes in October to 10 in November: (10 - 2) / 2 gives the 400.0 percent, which
        // is marked as a jump.
        QVERIFY(Lines(month + QStringLiteral("/compare.csv"))
                    .contains(QStringLiteral("141101,2,2.00,10,10.00,400.0,скачок")));
        QVERIFY(QString::fromUtf8(TestDb::ReadFile(month + QStringLiteral("/letters/centre-1.txt")))
                    .contains(QStringLiteral("Север")));
        // Standard output repeats the manifest with full paths, starting with summary.csv and its
        // 2 rows.
        QVERIFY(r.out.startsWith(QStringLiteral("file,rows,bytes\n") + month + QStringLiteral("/summary.csv,2,")));

        // Closed already: refused, the folder as it was.
        const QByteArray sumsBefore = TestDb::ReadFile(month + QStringLiteral("/MANIFEST.sha256"));
        // The checksums are kept so that the close moved aside by --force can be matched against
        // them later.
        const CliResult again =
            CliResult::Run({"--config", m_ini, "close-month", "--month", "2026-11", "--out", out}, m_dir.path());
        // Exit 6 for a month that is already closed, and the folder keeps only the earlier close.
        QCOMPARE(again.status, 6);
        QVERIFY2(again.err.contains(QStringLiteral("уже закрыт")), qPrintable(again.err));
        QCOMPARE(Entries(out), QStringList({"2026-11"}));

        // --force: a new close, the old one kept under a dated name.
        const CliResult forced = CliResult::Run(
            {"--config", m_ini, "close-month", "--month", "2026-11", "--out", out, "--force"}, m_dir.path());
        QVERIFY2(forced.status == 9, qPrintable(forced.err));
        const QStringList after = Entries(out);
        QCOMPARE(after.size(), 2);
        QCOMPARE(after[0], QStringLiteral("2026-11"));
        // Sorted by name, "2026-11" comes before "2026-11.replaced-", so the new close is first
        // and the earlier one second.
        QVERIFY(after[1].startsWith(QStringLiteral("2026-11.replaced-")));
        // The earlier close was moved whole, its checksums unchanged.
        QCOMPARE(TestDb::ReadFile(out + '/' + after[1] + QStringLiteral("/MANIFEST.sha256")), sumsBefore);
    }

    // A failure midway (an amount the DBF cannot hold, found after the first
    // files were written): nothing of the month is left, an earlier close stays.
    void failureLeavesNoHalfMonth()
    {
        const QString out = m_dir.filePath(QStringLiteral("failing"));
        QVERIFY(CliResult::Run({"--config", m_ini, "close-month", "--month", "2026-11", "--out", out}, m_dir.path())
                    .status == 9);
        const QByteArray sumsBefore = TestDb::ReadFile(out + QStringLiteral("/2026-11/MANIFEST.sha256"));
        // Raises the tariff far enough that an amount no longer fits the DBF's SUMMA field, which
        // happens only after the first files of the month are written.
        TestDb::Exec("update tivar_tarif.group_tariff_data set tariff_xr = 100000000");

        const CliResult forced = CliResult::Run(
            {"--config", m_ini, "close-month", "--month", "2026-11", "--out", out, "--force"}, m_dir.path());
        QCOMPARE(forced.status, 4);
        QVERIFY2(forced.err.contains(QStringLiteral("SUMMA")), qPrintable(forced.err));
        // No replaced- folder appears and the earlier close is still there, so a failed --force
        // undoes its move.
        QCOMPARE(Entries(out), QStringList({"2026-11"}));
        QCOMPARE(TestDb::ReadFile(out + QStringLiteral("/2026-11/MANIFEST.sha256")), sumsBefore);

        // A folder with no earlier close: the failed run has to leave it with no entries, and
        // Entries gives an empty list for a folder that is absent or empty.
        const QString fresh = m_dir.filePath(QStringLiteral("fresh"));
        const CliResult first =
            CliResult::Run({"--config", m_ini, "close-month", "--month", "2026-11", "--out", fresh}, m_dir.path());
        QCOMPARE(first.status, 4);
        QVERIFY(first.out.isEmpty());
        QCOMPARE(Entries(fresh), QStringList());
    }

    // A disk that fills up after the first files (a file size limit of the
    // child stands in for it): the run fails, and neither the month nor its
    // hidden folder remains.
    void diskFullMidway()
    {
        // A separate working folder keeps the child's Log.txt away from m_dir.
        QTemporaryDir cwd; // a log of its own, far below the limit
        const QString ini = TestDb::WriteIni(cwd.path());
        const QString out = m_dir.filePath(QStringLiteral("full"));
        // QProcess is used directly because the child's environment has to change before the tool
        // starts.
        QProcess p;
        p.setWorkingDirectory(cwd.path());
        // The modifier runs in the child between fork and exec, so the limit applies only to the
        // tool.
        p.setChildProcessModifier([] {
            // With SIGXFSZ ignored, a write past the limit fails with an error instead of killing
            // the process, so the tool can report it and exit 4.
            std::signal(SIGXFSZ, SIG_IGN);
            // 4000 bytes for both the soft and the hard limit: enough for the summary's CSV but
            // not for the workbook that follows it.
            struct rlimit limit {
                4000, 4000
            };
            setrlimit(RLIMIT_FSIZE, &limit);
        });
        // PRICEL_CLI is the program path that the test starts.
        p.start(QStringLiteral(PRICEL_CLI), {"--config", ini, "close-month", "--month", "2026-11", "--out", out});
        QVERIFY(p.waitForFinished(60000));
        const QString err = QString::fromUtf8(p.readAllStandardError());
        QCOMPARE(p.exitCode(), 4);
        QVERIFY2(err.contains(QStringLiteral("не закрыт")), qPrintable(err));
        // The summary's CSV was written; a workbook after it was not.
        QVERIFY2(err.contains(QStringLiteral(".xlsx")), qPrintable(err));
        // Neither the month nor its hidden folder is left behind.
        QCOMPARE(Entries(out), QStringList());
    }

    // --send hands each letter to the dialer once the month is in place.
    void sendsTheLetters()
    {
        QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("dialer/out")));
        QFile dialerIni(m_dir.filePath(QStringLiteral("dialer/Dialer.ini")));
        QVERIFY(dialerIni.open(QIODevice::WriteOnly));
        // A Dialer.ini with CRLF line ends and a single value under [Other].
        dialerIni.write("[Other]\r\nEditNumber=5\r\n");
        dialerIni.close();
        QTemporaryDir sendDir;
        // Application/dialerini points the tool at that Dialer.ini.
        const QString ini = TestDb::WriteIni(sendDir.path(), {{"Application/dialerini", dialerIni.fileName()}});
        const CliResult r = CliResult::Run(
            {"--config", ini, "close-month", "--month", "2026-11", "--out", m_dir.filePath("sent"), "--send"},
            sendDir.path());
        QVERIFY2(r.status == 9, qPrintable(r.err));
        // Fixture has one centre, so exactly one letter has to arrive in dialer/out.
        QCOMPARE(QDir(m_dir.filePath(QStringLiteral("dialer/out"))).entryList(QDir::Files).size(), 1);
        // The month has to be closed as well, not merely the letter sent.
        QVERIFY(QFileInfo::exists(m_dir.filePath(QStringLiteral("sent/2026-11/MANIFEST.sha256"))));
    }

private:
    // Shared by every test of the class; each one writes to its own folder name inside it.
    QTemporaryDir m_dir;
    QString m_ini;
};

PRICEL_TEST_MAIN(QCoreApplication, CloseMonthArgumentsTest, CloseMonthTest)
#include "close-month-test.moc"
