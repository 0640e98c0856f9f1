/*
 * Runs the batch tool's "statement" command as a separate process through CliResult::Run and
 * checks what it writes to standard output, standard error and to workbooks, reading the workbooks
 * back with XlsxDump. The argument checks need no server, since the tool must refuse before it
 * reads any configuration. csvAndWorkbook and streamedRowsAsRead each start from an emptied test
 * database (PRICEL_REQUIRE_DB, then TestDb::Clear) and insert their own tariffs, zones, countries
 * and calls. streamedRowsAsRead also opens the same statement in this process with
 * CSubscriberStatement and compares its rows, after CSV quoting, line by line with the tool's
 * output.
 */
#include "billing/CSubscriberStatement.h"
#include "CliRunner.h"
#include "TestDb.h"
#include "XlsxDump.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

class CliStatementTest : public QObject {
    Q_OBJECT
private slots:
    // Each row is one way of calling "statement" that must be refused: no subscriber, a five-digit
    // subscriber, a quote inside the subscriber, 30 February, a missing --to, a two-digit archive
    // year, and --split, which this command does not take.
    void badArguments_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("no subscriber") << QStringList{"statement", "--from", "2026-11-01", "--to", "2026-11-30"};
        QTest::newRow("short subscriber")
            << QStringList{"statement", "--abonent", "14110", "--from", "2026-11-01", "--to", "2026-11-30"};
        QTest::newRow("statement in subscriber")
            << QStringList{"statement", "--abonent", "1411'1", "--from", "2026-11-01", "--to", "2026-11-30"};
        QTest::newRow("bad date") << QStringList{"statement",  "--abonent", "141101",    "--from",
                                                 "2026-02-30", "--to",      "2026-11-30"};
        QTest::newRow("no end") << QStringList{"statement", "--abonent", "141101", "--from", "2026-11-01"};
        QTest::newRow("bad year") << QStringList{"statement", "--abonent",  "141101",    "--from", "2026-11-01",
                                                 "--to",      "2026-11-30", "--archive", "12"};
        QTest::newRow("summary option") << QStringList{"statement",  "--abonent", "141101",     "--from",
                                                       "2026-11-01", "--to",      "2026-11-30", "--split"};
    }
    void badArguments()
    {
        QFETCH(QStringList, args);
        // No --config and an empty working folder: the refusal with status 2 and the usage has to
        // come from the arguments alone.
        QTemporaryDir dir;
        const CliResult r = CliResult::Run(args, dir.path());
        QCOMPARE(r.status, 2);
        QVERIFY(r.err.contains(QStringLiteral("usage: pricel-cli")));
    }

    void csvAndWorkbook()
    {
        PRICEL_REQUIRE_DB();
        TestDb::Clear();
        // One tariff group whose name holds a comma, one priced zone 7/495, a country name holding
        // a quote and double quotes, and two calls of subscriber 141101: one of 61 s to the priced
        // zone and one of 0 s to 81/999, which has no zone or country row.
        TestDb::ExecAll({
            "insert into tivar_tarif.group_tariff (id, date, tariff_xr, tariff_gb, imp_cnt, name) values (1, now(), "
            "'1', '2', 1, 'Г,1')",
            "insert into tivar_tarif.group_tariff_data (id_tariff, tariff_xr, tariff_gb, imp_cnt, period_start, "
            "period_end) "
            "values (1, 150, 250, 2, '2026-01-01 00:00:00', '2026-12-31 23:59:59')",
            "insert into tivar_tarif.zone values (7, '495', NULL, 1)",
            "insert into tivar_tarif.country values (NULL, 7, 1, 'Кот-д\\'Ивуар \"Юг\"')",
            "insert into tivar.connection (in_country, in_zone, in_ind, incomingCallTime, calledNumber, out_country, "
            "out_zone, out_ind, duration) values (64,141,101,'2026-11-05 09:08:07','495123',7,495,123,61), "
            "(64,141,101,'2026-11-06 10:00:00','999999',81,999,999,0)",
        });
        QTemporaryDir dir;
        const QString ini = TestDb::WriteIni(dir.path());
        // The folder is the user's to make: a missing one is refused (outputsThatAreNoFiles).
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("out")));
        const QString xlsx = dir.filePath(QStringLiteral("out/st.xlsx"));
        const CliResult r = CliResult::Run({"--config", ini, "statement", "--abonent", "141101", "--from", "2026-11-01",
                                            "--to", "2026-11-30", "--xlsx", xlsx},
                                           dir.path());
        QVERIFY2(r.status == 0, qPrintable(r.err));
        // The 61 s call shows 1 in duration_min; the tariff data's 150 and 250 come out as 1.5000
        // and 2.5000. The country name is quoted with its double quotes doubled, and "Г,1" is
        // quoted for its comma. The call to 81 leaves every name and price field empty.
        QCOMPARE(r.out,
                 QStringLiteral(
                     "incomingCallTime,calledNumber,duration,duration_min,cname,xr_price,gb_price,imp_price,gtname\n"
                     "2026-11-05 09:08:07,495123,61,1,\"Кот-д'Ивуар \"\"Юг\"\"\",1.5000,2.5000,2,\"Г,1\"\n"
                     "2026-11-06 10:00:00,999999,0,0,,,,,\n"));

        const XlsxDump x = XlsxDump::Read(xlsx);
        QVERIFY2(x.error.isEmpty(), qPrintable(x.error));
        QCOMPARE(x.Value(QStringLiteral("A1")).toString(), QStringLiteral("Исходящие соединения для абонента 141101"));
        QCOMPARE(x.Value(QStringLiteral("A5")).toString(), QStringLiteral("2026-11-05 09:08:07"));
        // Row 9 is the number of calls plus 7: with 2 calls that is 9. Only the priced call adds
        // to the Х/Р sum in D11, so it is 1.5.
        QCOMPARE(x.Value(QStringLiteral("D9")).toDouble(), 2.0); // n + 7: two calls
        QCOMPARE(x.Value(QStringLiteral("D11")).toDouble(), 1.5); // Х/Р sum

        // A folder: the workbook named for what it holds, a second one beside
        // it (never over it), each told on standard error.
        const QString folder = dir.filePath(QStringLiteral("books"));
        QVERIFY(QDir().mkpath(folder));
        const QStringList toFolder{"--config",   ini,    "statement",  "--abonent", "141101", "--from",
                                   "2026-11-01", "--to", "2026-11-30", "--xlsx",    folder};
        // The name holds the subscriber and the month of the period. A second run adds "_2" to the
        // name instead of replacing the first file.
        const QString named = QDir(folder).filePath(QStringLiteral("Выписка_141101_2026-11.xlsx"));
        const QString beside = QDir(folder).filePath(QStringLiteral("Выписка_141101_2026-11_2.xlsx"));
        const CliResult first = CliResult::Run(toFolder, dir.path());
        QVERIFY2(first.status == 0, qPrintable(first.err));
        QVERIFY2(first.err.contains(named), qPrintable(first.err));
        QCOMPARE(first.out, r.out);
        // The first file's bytes are kept so that the check after the second run can show the file
        // was left untouched.
        const QByteArray firstBytes = TestDb::ReadFile(named);
        const CliResult second = CliResult::Run(toFolder, dir.path());
        QVERIFY2(second.status == 0, qPrintable(second.err));
        QVERIFY2(second.err.contains(beside), qPrintable(second.err));
        QCOMPARE(TestDb::ReadFile(named), firstBytes);
        QCOMPARE(XlsxDump::Read(beside).Value(QStringLiteral("D11")).toDouble(), 1.5);
        // Exactly these two files are in the folder, so no other file is left behind beside them.
        QCOMPARE(QDir(folder).entryList(QDir::Files),
                 (QStringList{QFileInfo(named).fileName(), QFileInfo(beside).fileName()}));

        const CliResult successful = CliResult::Run({"--config", ini, "statement", "--abonent", "141101", "--from",
                                                     "2026-11-01", "--to", "2026-11-30", "--successful"},
                                                    dir.path());
        // Two line ends mean the header and one row: the 0 s call is left out with --successful.
        QCOMPARE(successful.out.count(QLatin1Char('\n')), 2);

        // Standard output is /dev/full, so every write to it fails. The query succeeds, yet the
        // status must be 4, not 0.
        const CliResult full = CliResult::Run(
            {"--config", ini, "statement", "--abonent", "141101", "--from", "2026-11-01", "--to", "2026-11-30"},
            dir.path(), QStringLiteral("/dev/full"));
        QCOMPARE(full.status, 4);
        QVERIFY2(full.err.contains(QStringLiteral("standard output could not be written completely")),
                 qPrintable(full.err));

        // --archive 2016 reads the table connection_2016, which the test database does not have.
        // The status is 3, and the server's message naming the table is passed on.
        const CliResult archive = CliResult::Run({"--config", ini, "statement", "--abonent", "141101", "--from",
                                                  "2016-01-01", "--to", "2016-12-31", "--archive", "2016"},
                                                 dir.path());
        QCOMPARE(archive.status, 3); // no such archive table: the server's message
        QVERIFY2(archive.err.contains(QStringLiteral("connection_2016")), qPrintable(archive.err));
    }

    // The rows written straight from the result are the rows the statement
    // window reads: the same texts in the same order, also well past the
    // output's buffer, with and without a workbook (which reads them all first).
    void streamedRowsAsRead()
    {
        PRICEL_REQUIRE_DB();
        TestDb::Clear();
        // 1500 calls make the output much longer than one buffer, so the streamed lines are
        // written in several pieces.
        constexpr int kCalls = 1500;
        QStringList calls;
        // Example rows: i = 0 gives 495123 in country 7 at 2026-11-01 00:00:00 lasting 0 s. i = 1
        // gives 777001 in country 81 at 2026-11-02 01:01:00 lasting 6 s. The minute field (i % 60)
        // and the second field (i / 60 % 60) together fix i, so no two calls share a time.
        for (int i = 0; i < kCalls; ++i) {
            // Called numbers by turns in a zone with a price, in the quoted
            // country and nowhere; durations by turns 0 (no minutes) and more.
            const char* called[] = {"495123", "777001", "999999"};
            const int country[] = {7, 81, 81};
            const QString n = QString::fromLatin1(called[i % 3]);
            calls << QStringLiteral("(64,141,101,'2026-11-%1 %2:%3:%4','%5',%6,'%7','%8',%9)")
                         .arg(1 + i % 28, 2, 10, QLatin1Char('0'))
                         .arg(i % 24, 2, 10, QLatin1Char('0'))
                         .arg(i % 60, 2, 10, QLatin1Char('0'))
                         .arg(i / 60 % 60, 2, 10, QLatin1Char('0'))
                         .arg(n)
                         .arg(country[i % 3])
                         .arg(n.left(3), n.right(3))
                         .arg(i % 7 == 0 ? 0 : 5 + i % 400);
        }
        // The country name holds a quote, double quotes and a comma, so its field needs every
        // quoting rule of the CSV output.
        TestDb::ExecAll({
            "insert into tivar_tarif.group_tariff (id, date, tariff_xr, tariff_gb, imp_cnt, name) values (1, now(), "
            "'1', '2', 1, 'Г,1')",
            "insert into tivar_tarif.group_tariff_data (id_tariff, tariff_xr, tariff_gb, imp_cnt, period_start, "
            "period_end) "
            "values (1, 150, 250, 2, '2026-01-01 00:00:00', '2026-12-31 23:59:59')",
            "insert into tivar_tarif.zone values (7, '495', NULL, 1)",
            "insert into tivar_tarif.country values (NULL, 81, 1, 'Кот-д\\'Ивуар \"Юг\", Север')",
            QStringLiteral("insert into tivar.connection (in_country, in_zone, in_ind, incomingCallTime, calledNumber, "
                           "out_country, out_zone, out_ind, duration) values ") +
                calls.join(QLatin1Char(',')),
        });
        QTemporaryDir dir;
        const QString ini = TestDb::WriteIni(dir.path());
        const QStringList args{"--config", ini,          "statement", "--abonent", "141101",
                               "--from",   "2026-11-01", "--to",      "2026-11-30"};
        const CliResult streamed = CliResult::Run(args, dir.path());
        QVERIFY2(streamed.status == 0, qPrintable(streamed.err));
        const CliResult withWorkbook =
            CliResult::Run(args + QStringList{"--xlsx", dir.filePath(QStringLiteral("st.xlsx"))}, dir.path());
        QVERIFY2(withWorkbook.status == 0, qPrintable(withWorkbook.err));
        // With --xlsx every row is read before anything is written. The lines must still be
        // identical to the ones streamed without a workbook.
        QCOMPARE(streamed.out, withWorkbook.out);

        CRatingStatements::Request request;
        request.abonent = QStringLiteral("141101");
        request.from = QDate(2026, 11, 1);
        request.to = QDate(2026, 11, 30);
        // The statement is opened in this process for the same subscriber and period, so the
        // tool's lines can be compared with the rows the window reads.
        QSqlQuery query = CSubscriberStatement(TestDb::ProgramUser(QStringLiteral("streamed")), QStringLiteral("tivar"))
                              .Open(request);
        const QList<QStringList> rows = CSubscriberStatement::ReadRows(query);
        QCOMPARE(rows.size(), kCalls);
        QStringList lines = streamed.out.split(QLatin1Char('\n'));
        // The output ends with a line end, so splitting it leaves one empty last element.
        QCOMPARE(lines.takeLast(), QString()); // the last line ends too
        QCOMPARE(lines.takeFirst(), QStringLiteral("incomingCallTime,calledNumber,duration,duration_min,cname,xr_price,"
                                                   "gb_price,imp_price,gtname"));
        QCOMPARE(lines.size(), kCalls);
        // Rebuilds the tool's CSV quoting: a field holding a comma or a double quote is wrapped in
        // double quotes, and its own double quotes are doubled. For example, Кот-д'Ивуар "Юг",
        // Север becomes "Кот-д'Ивуар ""Юг"", Север". No other character makes this lambda quote a
        // field.
        auto csv = [](const QStringList& fields) {
            QStringList quoted;
            for (QString f : fields) {
                if (f.contains(QLatin1Char(',')) || f.contains(QLatin1Char('"')))
                    f = QLatin1Char('"') + f.replace(QLatin1String("\""), QLatin1String("\"\"")) + QLatin1Char('"');
                quoted << f;
            }
            return quoted.join(QLatin1Char(','));
        };
        for (int i = 0; i < kCalls; ++i)
            QCOMPARE(lines.at(i), csv(rows.at(i)));
        // Shows that the quoted country name really appears, so the line-by-line comparison above
        // checks the quoting and does not pass only on plain fields.
        QVERIFY(streamed.out.contains(QStringLiteral(",\"Кот-д'Ивуар \"\"Юг\"\", Север\",")));
    }
};

QTEST_GUILESS_MAIN(CliStatementTest)
#include "statement-test.moc"
