/*
 * Tests the subscriber summary: its rows per subscriber and per tariff group, the DBF table
 * written from those rows, the log it leaves, archive years, concurrent runs on separate
 * connections, and integer code columns. SummaryDbfTest checks the DBF checks and write failures
 * without a server. SummaryTest needs the database: before each slot, init reloads the fixture and
 * gives it a fresh temporary directory, and after each slot, cleanup turns the code columns back
 * to text. Most slots go through the Summary helper, which drops the work tables, runs the
 * statement for a date range and reads back the rows as text.
 */
#include "shell/db/CDbConnections.h"
#include "shell/db/CDbError.h"
#include "shell/jobs/CJobContext.h"
#include "shell/CLogFile.h"
#include "billing/CRatingStatements.h"
#include "billing/CSubscriberStatement.h"
#include "billing/CSummaryStatement.h"
#include "DbfDump.h"
#include "DbfWrite.h"
#include "shell/db/CWorkTables.h"
#include "TestDb.h"
#include "TestMain.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <thread>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Subscribers 141101 (calls in three groups), 141102 (none), 142105 (one
// call of 5 s); an unlisted caller 143999.
void Fixture()
{
    // Subscriber 141101 has two channel rows, yet it yields one summary row. The call from 143999
    // and the call on 2026-12-01 fall outside the summary, by caller and by date.
    TestDb::Clear();
    TestDb::ExecAll({
        "insert into tivar.channel (country, zone, ind, ac, point) values (64,'141','101',1,1), (64,'141','101',1,2), "
        "(64,'141','102',1,3), (64,'142','105',1,4), (7,'495','101',9,1)",
        "insert into tivar_tarif.group_tariff (id, date, tariff_xr, tariff_gb, imp_cnt, name) values "
        "(1, now(), '1', '2', 1, 'Местная'), (2, now(), '2', '4', 2, 'СНГ'), (3, now(), '3', '6', 3, 'Европа')",
        "insert into tivar_tarif.group_tariff_data (id_tariff, tariff_xr, tariff_gb, imp_cnt, period_start, "
        "period_end) values "
        "(1, 50, 60, 1, '2026-01-01 00:00:00', '2026-12-31 23:59:59'), "
        "(2, 400, 480, 6, '2026-01-01 00:00:00', '2026-12-31 23:59:59'), "
        "(3, 900, 1000, 12, '2026-01-01 00:00:00', '2026-12-31 23:59:59')",
        // Whole zones with an empty and a NULL index; the routed side compared as text.
        "insert into tivar_tarif.zone values (64, '142', '', 1), (7, '495', NULL, 2), (49, '301', '', 3)",
        "insert into tivar.connection (in_country, in_zone, in_ind, incomingCallTime, calledNumber, out_country, "
        "out_zone, "
        "out_ind, duration) values "
        "(64,'141','101','2026-11-02 10:00:00','142105',64,'142','105',61), "
        "(64,'141','101','2026-11-03 10:00:00','142105',64,'142','105',66), "
        "(64,'141','101','2026-11-04 10:00:00','495123',7,'495','123',126), "
        "(64,'141','101','2026-11-05 10:00:00','301555',49,'301','555',6), "
        "(64,'142','105','2026-11-05 10:00:00','141101',64,'141','101',5), "
        "(64,'143','999','2026-11-05 10:00:00','495123',7,'495','123',600), "
        "(64,'141','101','2026-12-01 00:00:00','495123',7,'495','123',600)",
    });
}

QString LogText(const QString& path)
{
    // The strings the checks look for are ASCII, so reading the log as Latin-1 is enough for them.
    return QString::fromLatin1(TestDb::ReadFile(path));
}

} // namespace

// The checks that need no server; they run also where the class below skips.
class SummaryDbfTest : public QObject {
    Q_OBJECT
private slots:
    void amountTooLarge()
    {
        // 99999.99 fits the amount field, but 100000.5 comes out as 100000.50, which is nine
        // characters, so CheckFits names both the subscriber and the formatted amount.
        const QList<CSummaryDbf::Entry> entries =
            CSummaryDbf::Entries({{"141101", "9", "99999.99"}, {"141107", "9", "100000.5"}}, {});
        const QString problem = CSummaryDbf::CheckFits(entries);
        QVERIFY(problem.contains(QStringLiteral("141107")));
        QVERIFY(problem.contains(QStringLiteral("100000.50")));
        // Once the oversized entry is dropped, an empty string means every entry fits.
        QVERIFY(CSummaryDbf::CheckFits(entries.mid(0, 1)).isEmpty());
    }

    // A number is never cut to fit AUTO_OTV: 12345678901 and 12345678902
    // would both become 1234567890.
    void subscriberNumberTooLong()
    {
        // The ten-digit number fits AUTO_OTV and the two eleven-digit ones do not, so the problem
        // must name the first offender and the field.
        const QList<CSummaryDbf::Entry> entries = CSummaryDbf::Entries(
            {{"1234567890", "9", "1.00"}, {"12345678901", "9", "2.00"}, {"12345678902", "9", "3.00"}}, {});
        const QString problem = CSummaryDbf::CheckFits(entries);
        QVERIFY2(problem.contains(QStringLiteral("12345678901")) && problem.contains(QStringLiteral("AUTO_OTV")),
                 qPrintable(problem));
        QVERIFY(CSummaryDbf::CheckFits(entries.mid(0, 1)).isEmpty());
    }

    void dbfFailures()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // The directory "gone" does not exist, so the write fails before any record goes out.
        const QString missing = dir.filePath(QStringLiteral("gone/s.dbf"));
        const QString error = WriteDbf(missing, {{"141101", "    1.00"}});
        QVERIFY(!error.isEmpty());
        QVERIFY(error.contains(missing));
        QVERIFY(!QFile::exists(missing));

        // A disk that fills up while the records go out: a file size limit in
        // a child process stands in for it. No half-written table remains.
        const QString full = dir.filePath(QStringLiteral("full.dbf"));
        QList<CSummaryDbf::Entry> many;
        for (int i = 0; i < 500; ++i)
            many.append({QString::number(141000 + i), QStringLiteral("    1.00")});
        // The child's file size limit affects only the child, so the test process can still write
        // files afterwards.
        const pid_t child = fork();
        if (child == 0) {
            // Without this, exceeding RLIMIT_FSIZE would kill the child with SIGXFSZ; ignored, the
            // write fails with an error that WriteDbf has to report.
            std::signal(SIGXFSZ, SIG_IGN);
            // The limit is 2000 bytes, while 500 records of 19 bytes each need about 9500, so the
            // limit is hit in the middle of the records.
            struct rlimit limit {
                2000, 2000
            };
            setrlimit(RLIMIT_FSIZE, &limit);
            const QString childError = WriteDbf(full, many);
            // _exit skips the test framework's teardown in the forked copy. Exit code 0 means
            // WriteDbf returned an error that names the file.
            _exit(!childError.isEmpty() && childError.contains(full) ? 0 : 1);
        }
        int status = 0;
        QCOMPARE(waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);
        // The parent checks that the failed write removed its partial table.
        QVERIFY(!QFile::exists(full));
    }
};

class SummaryTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        PRICEL_REQUIRE_DB();
        m_db = TestDb::ProgramUser(QStringLiteral("summary"));
        QVERIFY(m_db.isOpen());
    }
    void init()
    {
        Fixture();
        // Each slot gets a new directory and the old one is deleted with its files, so the file
        // listing in dbfWithinAJob sees only that slot's output.
        m_dir = std::make_unique<QTemporaryDir>();
    }

    void onePerSubscriber()
    {
        const QList<QStringList> rows = Summary(false);
        QCOMPARE(rows.size(), 3);
        // The group rows sum up: Местная 1.5 + СНГ 12 + Европа 9 = 22.5, and likewise 1.8 + 14.4 +
        // 10 = 26.2 and 3 + 18 + 12 = 33 impulses.
        QCOMPARE(rows[0], QStringList({"141101", "7", "22.5000", "26.2000", "33", "---"})); // 3 + 3 + 1 minutes
        QCOMPARE(rows[1][0], QStringLiteral("141102"));
        QCOMPARE(rows[1][1], QStringLiteral("0"));
        QCOMPARE(rows[1][2], QString()); // no calls: no prices
        QCOMPARE(rows[2][0], QStringLiteral("142105"));
        QCOMPARE(rows[2][1], QStringLiteral("0")); // 5 s is not chargeable
    }

    void splitByZone()
    {
        QList<QStringList> rows = Summary(true);
        // The split rows come back in no fixed order, so they are sorted as string lists, first by
        // subscriber, then by minutes, then by amount.
        std::sort(rows.begin(), rows.end());
        QCOMPARE(rows.size(), 5);
        // The 6 s call to 49/301 matches the whole zone with an empty index and counts as 1
        // minute. As the expected values show, 900 / 100 × 1 = 9.0000, 1000 / 100 = 10.0000 and 12
        // impulses.
        QCOMPARE(rows[0], QStringList({"141101", "1", "9.0000", "10.0000", "12", "Европа"}));
        QCOMPARE(rows[1], QStringList({"141101", "3", "1.5000", "1.8000", "3", "Местная"}));
        // The 126 s call to 7/495 matches the zone whose index is NULL and counts as 3 minutes: 3
        // × 400 / 100 = 12.0000, 3 × 480 / 100 = 14.4000 and 3 × 6 = 18 impulses.
        QCOMPARE(rows[2], QStringList({"141101", "3", "12.0000", "14.4000", "18", "СНГ"}));
        QCOMPARE(rows[3][0], QStringLiteral("141102"));
        QCOMPARE(rows[3][5], QString());

        // Three positive amounts of one subscriber: three records.
        const QString path = m_dir->filePath(QStringLiteral("split.dbf"));
        // Only the three rows of 141101 carry a positive amount, so the other subscribers' rows
        // give no records.
        QCOMPARE(WriteDbf(path, CSummaryDbf::Entries(rows, {})), QString());
        const DbfDump dump = DbfDump::Read(path);
        QVERIFY2(dump.error.isEmpty(), qPrintable(dump.error));
        QCOMPARE(dump.records.size(), 3);
        for (const auto& r : dump.records)
            QCOMPARE(r.toArray().at(0).toString(), QStringLiteral("141101"));
    }

    // The minute-sum statement reaches the log even without debug; the trace
    // of the work-table statements only with it.
    void logging()
    {
        const QString path = m_dir->filePath(QStringLiteral("Log.txt"));
        {
            // The inner block destroys the CLogFile before the text is read, so everything it
            // logged is in the file by then.
            CLogFile log;
            QVERIFY(log.Open(path.toLocal8Bit().constData()));
            CSummaryStatement summary(m_db, QStringLiteral("tivar"), &log);
            summary.SetKind(
                CRatingStatements::Kind::Literal); // the literal statements' log; the map's: equivalence test
            summary.DropWorkTables();
            summary.Run(QDate(2026, 11, 1), QDate(2026, 11, 30), 0, false);
        }
        QString text = LogText(path);
        // The work table of minutes appears in the log with its create prefix followed by the
        // select; the full query is checked by prefix only.
        QVERIFY(text.contains(CWorkTables::CreateAs(QStringLiteral("duration")) + QStringLiteral("select")));
        // The dates are logged as literals spanning the whole of both days, from 00:00:00 to
        // 23:59:59.
        QVERIFY(text.contains(QStringLiteral("between '2026-11-01 00:00:00' and '2026-11-30 23:59:59'")));
        // Without trace the work-table statements do not reach the log, and the log contains no
        // CRLF line ends.
        QVERIFY(!text.contains(QStringLiteral("create temporary table abonents")));
        QVERIFY(!text.contains(QStringLiteral("\r\n")));

        // The file is removed so the second run's text holds only the traced run.
        QFile::remove(path);
        {
            CLogFile log;
            QVERIFY(log.Open(path.toLocal8Bit().constData()));
            log.SetTraceEnabled(true);
            CSummaryStatement summary(m_db, QStringLiteral("tivar"), &log);
            summary.SetKind(
                CRatingStatements::Kind::Literal); // the literal statements' log; the map's: equivalence test
            summary.DropWorkTables();
            summary.Run(QDate(2026, 11, 1), QDate(2026, 11, 30), 0, false);
        }
        text = LogText(path);
        // Trace lines end in CRLF, unlike the plain messages checked above.
        QVERIFY(text.contains(QStringLiteral("drop temporary table if exists abonents\r\n")));
        QVERIFY(text.contains(CWorkTables::CreateAs(QStringLiteral("abonents")) + QStringLiteral("select")));
        // With trace on, the minute-sum statement is logged twice, once as the ordinary message
        // and once as the trace line.
        QCOMPARE(text.count(CWorkTables::CreateAs(QStringLiteral("duration")) + QStringLiteral("select")), 2); // message and trace
        QVERIFY(!text.contains(QStringLiteral("select a.abonent"))); // the final select is not traced
    }

    // Positive amounts only; the selected rows in their order when some are selected.
    void dbfRows()
    {
        // Rows whose amount is empty, zero or negative produce no entry, so only 141101 and 141105
        // remain.
        const QList<QStringList> rows{{"141101", "6", "1234.5", "", "", "---"},
                                      {"141102", "0", "", "", "", "---"},
                                      {"141103", "1", "0.00", "", "", "---"},
                                      {"141104", "1", "-2", "", "", "---"},
                                      {"141105", "1", "0.5", "", "", "---"}};
        QList<CSummaryDbf::Entry> all = CSummaryDbf::Entries(rows, {});
        QCOMPARE(all.size(), 2);
        QCOMPARE(all[0].abonent, QStringLiteral("141101"));
        // Amounts are formatted with two decimals and right-aligned to eight characters.
        QCOMPARE(all[0].amount, QStringLiteral(" 1234.50"));
        QCOMPARE(all[1].amount, QStringLiteral("    0.50"));
        // The indexes are taken in the given order. Index 1 (141102) has no amount and is skipped,
        // which leaves 141105 and then 141101.
        const QList<CSummaryDbf::Entry> chosen = CSummaryDbf::Entries(rows, {4, 1, 0});
        QCOMPARE(chosen.size(), 2);
        QCOMPARE(chosen[0].abonent, QStringLiteral("141105"));
        QCOMPARE(chosen[1].abonent, QStringLiteral("141101"));

        const QString path = m_dir->filePath(QStringLiteral("all.dbf"));
        QCOMPARE(WriteDbf(path, all), QString());
        const QByteArray bytes = TestDb::ReadFile(path);
        // The size is a 97-byte header (32 bytes plus 32 per field for two fields, plus the
        // terminator), two 19-byte records and the end-of-file byte.
        QCOMPARE(bytes.size(), 97 + 2 * 19 + 1);
        // A record is the space deletion flag, the subscriber padded to ten characters, then the
        // eight-character amount: 1 + 10 + 8 = 19.
        QCOMPARE(bytes.mid(97, 19), QByteArray(" 141101     1234.50"));
    }

    // Written within a job: a cancel while the records go out or before the
    // table takes its name leaves the older file as it was and nothing beside it.
    void dbfWithinAJob_data()
    {
        QTest::addColumn<int>("records");
        QTest::addColumn<bool>("cancel"); // at the first record reported
        QTest::newRow("completed") << 10 << false;
        QTest::newRow("cancelled while records go out") << 10 << true;
        // With a single record, the first progress report comes after the last record, so the
        // cancel lands between writing and renaming.
        QTest::newRow("cancelled before it takes its name") << 1 << true;
    }
    void dbfWithinAJob()
    {
        QFETCH(int, records);
        QFETCH(bool, cancel);
        const QString path = m_dir->filePath(QStringLiteral("job.dbf"));
        // An existing file is written first, so a cancelled write can be compared against it byte
        // for byte.
        QCOMPARE(WriteDbf(path, {{"141101", "    1.00"}}), QString());
        const QByteArray older = TestDb::ReadFile(path);
        QList<CSummaryDbf::Entry> entries;
        for (int i = 0; i < records; ++i)
            entries.append({QString::number(142000 + i), QStringLiteral("    2.00")});
        auto control = std::make_shared<CJobControl>();
        qint64 reported = 0;
        // The progress callback cancels on its first call when the row asks for cancel, and
        // records the latest row count.
        CJobContext job(
            m_db,
            [&](const QString&, qint64 rows) {
                if (reported == 0 && cancel)
                    control->Cancel();
                reported = rows;
            },
            control);
        if (!cancel) {
            const QString error = WriteDbf(path, entries, &job);
            QVERIFY2(error.isEmpty(), qPrintable(error));
            const DbfDump dump = DbfDump::Read(path);
            QVERIFY2(dump.error.isEmpty(), qPrintable(dump.error));
            QCOMPARE(dump.records.size(), records);
        } else {
            QVERIFY_THROWS_EXCEPTION(CJobCancelled, CSummaryDbf::Write(path, entries, &job));
            QCOMPARE(TestDb::ReadFile(path), older);
        }
        // A cancel at the first report stops the writing there, so reported stays at that report's
        // count of 1.
        QVERIFY(cancel ? reported == 1 : reported >= 1);
        // Hidden files are listed too, so any temporary file left beside the table would fail the
        // comparison.
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("job.dbf")});
    }

    void archiveYear()
    {
        // Group 2 is priced at 100/100 with one impulse, but only in 2014. That is the only period
        // the archive call can use.
        TestDb::Exec(
            "insert into tivar_tarif.group_tariff_data (id_tariff, tariff_xr, tariff_gb, imp_cnt, period_start, "
            "period_end) values (2, 100, 100, 1, '2014-01-01 00:00:00', '2014-12-31 23:59:59')");
        TestDb::Exec("insert into tivar_archive.connection_2014 (in_country, in_zone, in_ind, incomingCallTime, "
                     "calledNumber, out_country, out_zone, out_ind, duration) values "
                     "(64,'142','105','2014-03-01 10:00:00','495123',7,'495','123',300)");
        CSummaryStatement summary(m_db, QStringLiteral("tivar"), nullptr);
        summary.DropWorkTables();
        // 2014 selects the archive year, so the calls are read from tivar_archive.connection_2014.
        QSqlQuery q = summary.Run(QDate(2014, 1, 1), QDate(2014, 12, 31), 2014, false);
        const QList<QStringList> rows = CSubscriberStatement::ReadRows(q);
        QCOMPARE(rows.size(), 3);
        // The 300 s call to 7/495 counts as 5 minutes: 5 × 100 / 100 = 5.0000 for each tariff and
        // 5 impulses.
        QCOMPARE(rows[2], QStringList({"142105", "5", "5.0000", "5.0000", "5", "---"}));
        QCOMPARE(rows[0][1], QStringLiteral("0"));
    }

    // Two runs at once (two operators, the window and a script) each read
    // their own work tables. Step by step first: one run has built its
    // tables when another builds and reads its own; then the first reads.
    void twoRunsAtOnce()
    {
        const QList<QStringList> november = Summary(false);
        const QList<QStringList> whole = Summary(false, m_db, QDate(2026, 1, 1), QDate(2026, 12, 31));
        // The two ranges must give different rows; otherwise reading the other run's tables could
        // not be noticed.
        QVERIFY(november != whole);

        CWorkTables first(m_db, CRatingStatements::kSummaryWorkTables, nullptr);
        // The first run builds its November work tables but does not read them yet.
        first.Begin();
        for (const CStatement& step :
             CRatingStatements(QStringLiteral("tivar")).SummaryPreparation(QDate(2026, 11, 1), QDate(2026, 11, 30), 0))
            first.Execute(step);
        QSqlDatabase other = TestDb::ProgramUser(QStringLiteral("summary-other"));
        // A second connection builds, reads and drops its own whole-year tables. The first run's
        // tables must survive this, because the work tables belong to each connection.
        QCOMPARE(Summary(false, other, QDate(2026, 1, 1), QDate(2026, 12, 31)), whole);
        QVERIFY(CSummaryStatement(other, QStringLiteral("tivar"), nullptr).DropWorkTables());
        // The first connection opens the final select only now, after the other run has finished,
        // and must still see November.
        QSqlQuery q = first.Open(CRatingStatements::SummarySelect(false));
        QCOMPARE(CSubscriberStatement::ReadRows(q), november);

        // Then truly at once: two threads, each with its own connection.
        QList<QStringList> got[2];
        QString errors[2];
        auto run = [&](int i) {
            const QString name = QStringLiteral("summary-thread-%1").arg(i);
            {
                // The connection lives in an inner block because removeDatabase must be called
                // only after no QSqlDatabase for that name remains in use.
                QSqlDatabase db = TestDb::ProgramUser(name);
                try {
                    // Each thread runs up to eight rounds; got[i] stays empty as long as every
                    // result matches its own range.
                    for (int round = 0; round < 8 && got[i].isEmpty(); ++round) {
                        const QList<QStringList> rows =
                            i == 0 ? Summary(false, db) : Summary(false, db, QDate(2026, 1, 1), QDate(2026, 12, 31));
                        if (rows != (i == 0 ? november : whole))
                            got[i] = rows; // a wrong result ends the thread's rounds
                    }
                } catch (const std::exception& e) {
                    errors[i] = QString::fromUtf8(e.what());
                }
            }
            QSqlDatabase::removeDatabase(name);
        };
        std::thread a(run, 0), b(run, 1);
        a.join();
        b.join();
        for (int i : {0, 1}) {
            QVERIFY2(errors[i].isEmpty(), qPrintable(errors[i]));
            // An error or a wrong result in either thread fails the test here, after both threads
            // have joined.
            QVERIFY2(got[i].isEmpty(), "a run read rows of the other");
        }
    }

    // A switch's database may keep zone and index codes as integers: the
    // statements, unchanged, give the same rows as on text codes.
    void integerCodes()
    {
        // The expected results are taken on text codes before the columns are changed.
        const QList<QStringList> summary = Summary(false);
        const QList<QStringList> split = Sorted(Summary(true));
        const QList<QStringList> statement = Statement();
        QCOMPARE(summary.size(), 3);
        QCOMPARE(statement.size(), 5);

        TestDb::ExecAll(kIntegerCodes);
        // This confirms the columns really are integers before the same statements are compared.
        QCOMPARE(TestDb::Rows("select data_type from information_schema.columns where table_schema='tivar' and "
                              "table_name='connection' and column_name='out_ind'"),
                 QStringList{"int"});
        QCOMPARE(Summary(false), summary);
        QCOMPARE(Sorted(Summary(true)), split);
        QCOMPARE(Statement(), statement);

        // The session's mode is what makes it work: under the server's strict
        // default the work table of minutes is refused.
        QSqlQuery strict(m_db);
        // Under STRICT_TRANS_TABLES the summary must throw CDbError.
        QVERIFY(strict.exec("set session sql_mode='STRICT_TRANS_TABLES'"));
        QVERIFY_THROWS_EXCEPTION(CDbError, Summary(false));
        // The program's session mode is restored, because later slots share this connection.
        QVERIFY(strict.exec(QStringLiteral("set session sql_mode='%1'").arg(CDbConnections::kSessionSqlMode)));
    }
    // Runs after every slot, so the schema is text again even when integerCodes failed halfway.
    void cleanup() { TestDb::ExecAll(kTextCodes); }

private:
    static const QStringList kIntegerCodes;
    static const QStringList kTextCodes;

    QList<QStringList> Summary(bool split) { return Summary(split, m_db); }
    // The default dates are November 2026. Any work tables left on the connection are dropped
    // before the run.
    static QList<QStringList> Summary(bool split, QSqlDatabase db, const QDate& from = QDate(2026, 11, 1),
                                      const QDate& to = QDate(2026, 11, 30))
    {
        CSummaryStatement summary(db, QStringLiteral("tivar"), nullptr);
        summary.DropWorkTables();
        QSqlQuery q = summary.Run(from, to, 0, split);
        return CSubscriberStatement::ReadRows(q);
    }
    // Lists the calls of 141101 from November to the end of December. It includes the 2026-12-01
    // call, giving five rows against the three summary rows.
    QList<QStringList> Statement()
    {
        CRatingStatements::Request request;
        request.abonent = QStringLiteral("141101");
        request.from = QDate(2026, 11, 1);
        request.to = QDate(2026, 12, 31);
        QSqlQuery q = CSubscriberStatement(m_db, QStringLiteral("tivar")).Open(request);
        return CSubscriberStatement::ReadRows(q);
    }
    static QList<QStringList> Sorted(QList<QStringList> rows)
    {
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    QSqlDatabase m_db;
    std::unique_ptr<QTemporaryDir> m_dir;
};

// The code columns as integers, and back as db/tivar.sql has them.
const QStringList SummaryTest::kIntegerCodes{
    "alter table tivar.connection modify in_zone INT NOT NULL, modify in_ind INT NOT NULL, "
    "modify out_zone INT NOT NULL DEFAULT 0, modify out_ind INT NOT NULL DEFAULT 0",
    "alter table tivar.channel modify zone INT NOT NULL, modify ind INT NOT NULL",
    "alter table tivar.ind modify zone INT NOT NULL, modify ind INT NOT NULL",
};
// Turns the same columns back to VARCHAR(8), with empty-string defaults on the routed side.
const QStringList SummaryTest::kTextCodes{
    "alter table tivar.connection modify in_zone VARCHAR(8) NOT NULL, modify in_ind VARCHAR(8) NOT NULL, "
    "modify out_zone VARCHAR(8) NOT NULL DEFAULT '', modify out_ind VARCHAR(8) NOT NULL DEFAULT ''",
    "alter table tivar.channel modify zone VARCHAR(8) NOT NULL, modify ind VARCHAR(8) NOT NULL",
    "alter table tivar.ind modify zone VARCHAR(8) NOT NULL, modify ind VARCHAR(8) NOT NULL",
};

PRICEL_TEST_MAIN(QCoreApplication, SummaryDbfTest, SummaryTest)
#include "summary-test.moc"
