#include "shell/db/CQueryRows.h"
#include "billing/CSummaryStatement.h"
#include "billing/CUnpricedCalls.h"
#include "CliRunner.h"
#include "TestDb.h"
#include "XlsxDump.h"

#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Subscribers 141101 and 141102 (listed), an unlisted caller 143999.
// Priced: 141101 -> 64/142 (group 1, period 2026). Unpriced for want of a
// zone: 33/999 (no row for the country). Unpriced for want of a period:
// 44/171 (group 4 priced only in 2025). Two periods of group 2 overlap, so
// a call there counts twice in the summary: the sum must still hold.
void Fixture(const QString& table)
{
    TestDb::Clear();
    TestDb::ExecAll({
        "insert into tivar.channel (country, zone, ind, ac, point) values (64,'141','101',1,1), (64,'141','102',1,2)",
        "insert into tivar_tarif.group_tariff (id, date, tariff_xr, tariff_gb, imp_cnt, name) values "
        "(1, now(), '1', '2', 1, 'Местная'), (2, now(), '2', '4', 2, 'СНГ'), (4, now(), '1', '1', 1, 'Старый')",
        "insert into tivar_tarif.group_tariff_data (id_tariff, tariff_xr, tariff_gb, imp_cnt, period_start, "
        "period_end) values "
        "(1, 50, 60, 1, '2026-01-01 00:00:00', '2026-12-31 23:59:59'), "
        "(2, 400, 480, 6, '2026-01-01 00:00:00', '2026-12-31 23:59:59'), "
        "(2, 300, 300, 6, '2026-11-01 00:00:00', '2026-11-30 23:59:59'), "
        "(4, 100, 100, 1, '2025-01-01 00:00:00', '2025-12-31 23:59:59')",
        "insert into tivar_tarif.zone values (64, '142', '', 1), (7, '495', NULL, 2), (44, '171', '', 4)",
        "insert into tivar_tarif.country (country, name) values (44, 'Великобритания'), (64, 'Россия')",
        QStringLiteral("insert into %1 (in_country, in_zone, in_ind, incomingCallTime, calledNumber, out_country, "
                       "out_zone, out_ind, duration) values "
                       "(64,'141','101','2026-11-02 10:00:00','142105',64,'142','105',61), " // priced, 1 min
                       "(64,'141','101','2026-11-03 10:00:00','495123',7,'495','123',66), " // two periods, 2 min each
                       "(64,'141','101','2026-11-04 10:00:00','999123',33,'999','123',126), " // no zone, 3 min
                       "(64,'141','102','2026-11-20 10:00:00','999123',33,'999','123',70), " // no zone, 2 min
                       "(64,'141','102','2026-11-05 10:00:00','171555',44,'171','555',66), " // no period, 2 min
                       "(64,'141','102','2026-11-05 11:00:00','999123',33,'999','123',5), " // not chargeable
                       "(64,'143','999','2026-11-06 10:00:00','999123',33,'999','123',600), " // unlisted caller
                       "(64,'141','101','2026-12-01 00:00:00','999123',33,'999','123',600)") // after the period
            .arg(table),
    });
}

qint64 Minutes(const QList<QStringList>& rows, bool pricedOnly)
{
    qint64 sum = 0;
    for (const QStringList& row : rows)
        if (!pricedOnly || !row.value(2).isEmpty())
            sum += row.value(1).toLongLong();
    return sum;
}

} // namespace

class UnpricedTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        PRICEL_REQUIRE_DB();
        m_db = TestDb::ProgramUser(QStringLiteral("unpriced"));
        QVERIFY(m_db.isOpen());
    }

    // Each cause once, grouped by destination, most minutes first; callers
    // off the list, short calls and calls outside the period are not there.
    void causes_data()
    {
        QTest::addColumn<int>("archive");
        QTest::newRow("current") << 0;
        QTest::newRow("archive") << 2012;
    }
    void causes()
    {
        QFETCH(int, archive);
        Fixture(archive ? QStringLiteral("tivar_archive.connection_2012") : QStringLiteral("tivar.connection"));
        const QDate from = archive ? QDate(2012, 11, 1) : QDate(2026, 11, 1);
        if (archive) // the same calls in the archive of 2012
            TestDb::Exec(
                "update tivar_archive.connection_2012 set incomingCallTime = incomingCallTime - interval 14 year");
        CUnpricedCalls report(m_db, QStringLiteral("tivar"), nullptr);
        const CUnpricedCalls::Result r = report.Run(from, from.addMonths(1).addDays(-1), archive);
        if (archive) {
            // In 2012 no price period covers anything: every call is unpriced.
            QCOMPARE(r.minutes, 1 + 2 + 3 + 2 + 2);
            TestDb::Exec("delete from tivar_archive.connection_2012");
            return;
        }
        QCOMPARE(r.rows.size(), 2);
        QCOMPARE(r.rows[0], QStringList({"33", "999", "123", "", CUnpricedCalls::kNoZone, "", "2", "5", "2",
                                         "2026-11-04 10:00:00", "2026-11-20 10:00:00"}));
        QCOMPARE(r.rows[1], QStringList({"44", "171", "555", "Великобритания", CUnpricedCalls::kNoPeriod, "Старый", "1",
                                         "2", "1", "2026-11-05 10:00:00", "2026-11-05 10:00:00"}));
        QCOMPARE(r.calls, 3);
        QCOMPARE(r.minutes, 7);
    }

    // The report's minutes and the priced minutes make the summary's total,
    // plain and split; the summary's own hint counts the same minutes.
    void addsUpToTheSummary_data()
    {
        QTest::addColumn<bool>("split");
        QTest::newRow("plain") << false;
        QTest::newRow("split") << true;
    }
    void addsUpToTheSummary()
    {
        QFETCH(bool, split);
        Fixture(QStringLiteral("tivar.connection"));
        const QDate from(2026, 11, 1), to(2026, 11, 30);
        const qint64 unpriced = CUnpricedCalls(m_db, QStringLiteral("tivar"), nullptr).Run(from, to, 0).minutes;

        CSummaryStatement summary(m_db, QStringLiteral("tivar"), nullptr);
        QSqlQuery splitQuery = summary.Run(from, to, 0, true);
        const QList<QStringList> splitRows = CQueryTexts::Read(splitQuery).rows;
        splitQuery = QSqlQuery();
        const qint64 priced = Minutes(splitRows, true);
        QCOMPARE(priced, 1 + 2 + 2);

        QSqlQuery query = summary.Run(from, to, 0, split);
        const QList<QStringList> rows = CQueryTexts::Read(query).rows;
        query = QSqlQuery();
        QCOMPARE(unpriced + priced, Minutes(rows, false));
        QCOMPARE(Minutes(rows, false), 12);
        const CSummaryStatement::Unpriced hint = summary.UnpricedTotals();
        QCOMPARE(hint.minutes, unpriced);
        QCOMPARE(hint.subscribers, 2);
        QVERIFY(CUnpricedCalls::Hint(hint.minutes, hint.subscribers).contains(QStringLiteral("7 мин.")));
        QVERIFY(CUnpricedCalls::Hint(0, 0).isEmpty());
        summary.DropWorkTables();
    }

    // The batch command: CSV with a header, the workbook as openpyxl reads it.
    void command()
    {
        Fixture(QStringLiteral("tivar.connection"));
        QTemporaryDir dir;
        const QString ini = TestDb::WriteIni(dir.path());
        const QString xlsx = dir.filePath(QStringLiteral("u.xlsx"));
        const CliResult r = CliResult::Run(
            {"--config", ini, "unpriced", "--from", "2026-11-01", "--to", "2026-11-30", "--xlsx", xlsx}, dir.path());
        QVERIFY2(r.status == 0, qPrintable(r.err));
        const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines[0], CUnpricedCalls::kFields.join(','));
        QCOMPARE(lines[1],
                 QStringLiteral("33,999,123,,нет тарифной зоны,,2,5,2,2026-11-04 10:00:00,2026-11-20 10:00:00"));
        QVERIFY(lines[2].startsWith(QStringLiteral("44,171,555,Великобритания,нет периода цен на дату,Старый,1,2,1,")));

        const XlsxDump x = XlsxDump::Read(xlsx);
        QVERIFY2(x.error.isEmpty(), qPrintable(x.error));
        QCOMPARE(x.Value(QStringLiteral("A1")).toString(), CUnpricedCalls::kTitle);
        QCOMPARE(x.Value(QStringLiteral("E5")).toString(), CUnpricedCalls::kNoZone);
        QCOMPARE(x.Value(QStringLiteral("H5")).toDouble(), 5.0);
        QCOMPARE(x.Value(QStringLiteral("D6")).toString(), QStringLiteral("Великобритания"));
        QCOMPARE(x.Value(QStringLiteral("H8")).toDouble(), 7.0);

        const CliResult bad =
            CliResult::Run({"--config", ini, "unpriced", "--from", "2026-11-30", "--to", "2026-11-01"}, dir.path());
        QCOMPARE(bad.status, 2);
    }

private:
    QSqlDatabase m_db;
};

QTEST_GUILESS_MAIN(UnpricedTest)
#include "unpriced-test.moc"
