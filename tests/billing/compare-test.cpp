/*
 * Checks the month-on-month call comparison in two ways. It feeds hand-made summary rows straight
 * to CBillComparison::Compare, and it runs the batch tool's compare command on a database that
 * TwoMonths fills. Input rows hold subscriber, minutes and amount. Output rows add the earlier
 * month's pair, the change per cent and a mark.
 */
#include "billing/CBillComparison.h"
#include "CliRunner.h"
#include "TestDb.h"

#include <QTemporaryDir>
#include <QTest>

namespace {

// One minute costs 1.00 in 2026. October and November of 141101..141105:
// 141101 2 -> 10 minutes (+400 %), 141102 1 -> 2 (+100 %), 141103 3 -> 0
// (vanishes), 141104 0 -> 5 (appears), 141105 none in either month.
void TwoMonths()
{
    // Each call becomes one row. For example, add("141101","2026-10-05",2) yields in_zone '141',
    // in_ind '101', a time of 10:00:00 on that day, dialled 142105 and a duration of 120 s.
    TestDb::Clear();
    QStringList calls;
    auto add = [&calls](const char* abonent, const char* day, int minutes) {
        calls << QStringLiteral("(64,'%1','%2','%3 10:00:00','142105',64,'142','105',%4)")
                     .arg(QLatin1String(abonent).left(3), QLatin1String(abonent).mid(3), QLatin1String(day))
                     .arg(minutes * 60);
    };
    add("141101", "2026-10-05", 2);
    add("141101", "2026-11-05", 4);
    add("141101", "2026-11-06", 6);
    add("141102", "2026-10-31", 1);
    add("141102", "2026-11-01", 2);
    add("141103", "2026-10-10", 3);
    add("141104", "2026-11-30", 5);
    // A single period covers all of 2026, and zone 142 is mapped as a whole zone with an empty
    // index to group 1, so every call is priced the same way.
    TestDb::ExecAll({
        "insert into tivar.channel (country, zone, ind, ac, point) values (64,'141','101',1,1), (64,'141','102',1,2), "
        "(64,'141','103',1,3), (64,'141','104',1,4), (64,'141','105',1,5)",
        "insert into tivar_tarif.group_tariff (id, date, tariff_xr, tariff_gb, imp_cnt, name) values (1, now(), '1', "
        "'1', 1, 'Местная')",
        "insert into tivar_tarif.group_tariff_data (id_tariff, tariff_xr, tariff_gb, imp_cnt, period_start, "
        "period_end) "
        "values (1, 100, 100, 1, '2026-01-01 00:00:00', '2026-12-31 23:59:59')",
        "insert into tivar_tarif.zone values (64, '142', '', 1)",
        QStringLiteral("insert into tivar.connection (in_country, in_zone, in_ind, incomingCallTime, calledNumber, "
                       "out_country, out_zone, out_ind, duration) values ") +
            calls.join(QStringLiteral(", ")),
    });
}

} // namespace

class CompareTest : public QObject {
    Q_OBJECT
private slots:
    // The join of two summaries, without a server.
    void compare_data()
    {
        QTest::addColumn<QList<QStringList>>("previous");
        QTest::addColumn<QList<QStringList>>("current");
        QTest::addColumn<int>("threshold");
        QTest::addColumn<QList<QStringList>>("expected");
        // The per cent is (4 − 1) / 1 = 300 %. That equals the threshold, so the mark stays empty;
        // only a change beyond the threshold is marked.
        QTest::newRow("jump at the threshold is no jump")
            << QList<QStringList>{{"141101", "1", "1.0000"}} << QList<QStringList>{{"141101", "4", "4.0000"}} << 300
            << QList<QStringList>{{"141101", "1", "1.00", "4", "4.00", "300.0", ""}};
        QTest::newRow("beyond it is") << QList<QStringList>{{"141101", "1", "1.0000"}}
                                      << QList<QStringList>{{"141101", "5", "5.0000"}} << 300
                                      << QList<QStringList>{{"141101", "1", "1.00", "5", "5.00", "400.0", "скачок"}};
        // The change is (1 − 10) / 10 = −90 %, which is past a threshold of 50, so the row is
        // marked.
        QTest::newRow("a fall past a low threshold")
            << QList<QStringList>{{"141101", "10", "10.0000"}} << QList<QStringList>{{"141101", "1", "1.0000"}} << 50
            << QList<QStringList>{{"141101", "10", "10.00", "1", "1.00", "-90.0", "скачок"}};
        // A fall can never pass -100 %: it has a threshold of its own (75 % by default).
        QTest::newRow("a fall past the default fall threshold")
            << QList<QStringList>{{"231119", "50", "50.0000"}} << QList<QStringList>{{"231119", "10", "9.8000"}}
            << 300 << QList<QStringList>{{"231119", "50", "50.00", "10", "9.80", "-80.4", "скачок"}};
        // The per cent comes from the amounts, not the minutes. Here 50.00 → 9.80 gives −80.4 %,
        // while the minutes alone (50 → 10) would give −80 %.
        QTest::newRow("a fall within it")
            << QList<QStringList>{{"141101", "10", "10.0000"}} << QList<QStringList>{{"141101", "3", "3.0000"}}
            << 300 << QList<QStringList>{{"141101", "10", "10.00", "3", "3.00", "-70.0", ""}};
        // Minutes without a price before, an amount now: no per cent, still a jump.
        QTest::newRow("from nothing to an amount")
            << QList<QStringList>{{"141106", "3", ""}} << QList<QStringList>{{"141106", "4", "4.0000"}} << 300
            << QList<QStringList>{{"141106", "3", "0.00", "4", "4.00", "", "скачок"}};
        // Split rows of one subscriber add up; unpriced minutes count, with no amount.
        QTest::newRow("split rows and no prices")
            << QList<QStringList>{{"141101", "2", "1.5000"}, {"141101", "3", ""}}
            << QList<QStringList>{{"141101", "0", ""}, {"141102", "0", ""}} << 300
            << QList<QStringList>{{"141101", "5", "1.50", "0", "0.00", "-100.0", "пропал"}};
        // The expected order puts +800 % first, then the new subscriber (which has no per cent),
        // then +100 %.
        QTest::newRow("largest change first")
            << QList<QStringList>{{"141101", "1", "1.0000"}, {"141102", "1", "1.0000"}}
            << QList<QStringList>{{"141101", "2", "2.0000"}, {"141102", "9", "9.0000"}, {"141103", "3", "3.0000"}}
            << 300
            << QList<QStringList>{{"141102", "1", "1.00", "9", "9.00", "800.0", "скачок"},
                                  {"141103", "0", "0.00", "3", "3.00", "", "новый"},
                                  {"141101", "1", "1.00", "2", "2.00", "100.0", ""}};
    }
    void compare()
    {
        QFETCH(QList<QStringList>, previous);
        QFETCH(QList<QStringList>, current);
        QFETCH(int, threshold);
        QFETCH(QList<QStringList>, expected);
        // Rows are compared whole as strings, so the number formatting must match too: two
        // decimals for amounts and one for per cents.
        QCOMPARE(CBillComparison::Compare(previous, current, threshold), expected);
    }

    // Two months of calls through the batch tool; the threshold from pricel.ini.
    void command()
    {
        PRICEL_REQUIRE_DB();
        TwoMonths();
        QTemporaryDir dir;
        // 141101 has 2 minutes in October and 4 + 6 in November: 2.00 → 10.00, which is +400 %.
        // 141102 goes 1 → 2, +100 %, unmarked at the ini's threshold. 141105 has no calls in
        // either month, so it is left out.
        const CliResult r =
            CliResult::Run({"--config", TestDb::WriteIni(dir.path()), "compare", "--month", "2026-11"}, dir.path());
        QVERIFY2(r.status == 0, qPrintable(r.err));
        QCOMPARE(r.out, QStringLiteral("abonent,prev_minutes,prev_xr_price,minutes,xr_price,change_percent,mark\n"
                                       "141101,2,2.00,10,10.00,400.0,скачок\n"
                                       "141104,0,0.00,5,5.00,,новый\n"
                                       "141103,3,3.00,0,0.00,-100.0,пропал\n"
                                       "141102,1,1.00,2,2.00,100.0,\n"));

        // The lowered threshold of 50 marks 141102's +100 %, while 141103's vanishing keeps its
        // own mark.
        const QString ini =
            TestDb::WriteIni(dir.path(), {{QStringLiteral("Application/compareThreshold"), QStringLiteral("50")}});
        const CliResult low = CliResult::Run({"--config", ini, "compare", "--month", "2026-11"}, dir.path());
        QVERIFY2(low.status == 0, qPrintable(low.err));
        QVERIFY(low.out.contains(QStringLiteral("141102,1,1.00,2,2.00,100.0,скачок\n")));
        QVERIFY(low.out.contains(QStringLiteral("141103,3,3.00,0,0.00,-100.0,пропал\n")));

        // An impossible month and a missing --month both end with status 2, not 0.
        QCOMPARE(CliResult::Run({"--config", ini, "compare", "--month", "2026-13"}, dir.path()).status, 2);
        QCOMPARE(CliResult::Run({"--config", ini, "compare"}, dir.path()).status, 2);
    }
};

// The class needs no widgets, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(CompareTest)
#include "compare-test.moc"
