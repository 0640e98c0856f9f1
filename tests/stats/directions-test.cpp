#include "export/C2Excel.h"
#include "shell/db/CDbError.h"
#include "stats/CDirectionStatistics.h"
#include "shell/db/CWorkTables.h"
#include "TestDb.h"
#include "TestMain.h"
#include "XlsxDump.h"

#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

namespace {

// Indexes of zone 141 (the direction text is "64-141" and the index):
//   001 ispipe 1, no channel          station only
//   002 ispipe 0, a point in state 4  station only
//   003 ispipe 0, points in 4 and 1   both kinds
//   004 ispipe 0, no channel          neither
//   005 ispipe 0, a point in state 1  lower-level only
//   006 ispipe 1, a point in state 1  station only
//   007 ispipe 0, channel without its point: neither
void Fixture()
{
    TestDb::Clear();
    TestDb::ExecAll({
        "insert into tivar.ind (country, zone, ind, comment, ispipe) values (64,'141','001','a',1), "
        "(64,'141','002','b',0), (64,'141','003','c',0), (64,'141','004','d',0), (64,'141','005','e',0), "
        "(64,'141','006','f',1), (64,'141','007','g',0)",
        "insert into tivar.point (ac, point, state) values (1,2,4), (1,3,4), (1,4,1), (1,5,1), (1,6,1)",
        "insert into tivar.channel (country, zone, ind, ac, point) values (64,'141','002',1,2), "
        "(64,'141','003',1,3), (64,'141','003',1,4), (64,'141','005',1,5), (64,'141','006',1,6), "
        "(64,'141','007',9,9)",
        // 005 calls once and fails; 003 calls twice, one fails (OCC) and one is
        // released as DER after 3 s; 002 is called three times, all failing.
        // The period is November 2026: the edges are in, the seconds beside them out.
        "insert into tivar.connection (in_country, in_zone, in_ind, incomingCallTime, calledNumber, out_country, "
        "out_zone, out_ind, duration, closereason) values "
        "(64,'141','005','2026-11-01 00:00:00','141002',64,'141','002',0,1), "
        "(64,'141','003','2026-11-15 12:00:00','141002',64,'141','002',0,4), "
        "(64,'141','003','2026-11-30 23:59:59','141002',64,'141','002',3,5), "
        "(64,'141','005','2026-10-31 23:59:59','141003',64,'141','003',0,4), "
        "(64,'141','005','2026-12-01 00:00:00','141003',64,'141','003',0,4)",
    });
}

QList<QStringList> Sorted(QList<QStringList> rows)
{
    std::sort(rows.begin(), rows.end(),
              [](const QStringList& a, const QStringList& b) { return a.value(0) < b.value(0); });
    return rows;
}

const QDate kFrom(2026, 11, 1);
const QDate kTo(2026, 11, 30);

} // namespace

// The checks that need no server; they run also where the class below skips.
class DirectionsWorkbookTest : public QObject {
    Q_OBJECT
private slots:
    // The workbook: the period at C3, the block from row 7, n - 2 rows inserted.
    void workbook_data()
    {
        QTest::addColumn<int>("rows");
        QTest::newRow("one") << 1;
        QTest::newRow("two") << 2;
        QTest::newRow("five") << 5;
    }
    void workbook()
    {
        QFETCH(int, rows);
        QList<QStringList> data;
        for (int i = 0; i < rows; ++i)
            data << QStringList(
                {QStringLiteral("64-14100%1").arg(i), QString::number(i + 2), "1", "50.0000", "3", "0", "1", "0", "0"});
        QTemporaryDir dir;
        for (const CDirectionKind* kind :
             {&CDirectionKind::Get(CDirectionKind::Station), &CDirectionKind::Get(CDirectionKind::Down)}) {
            C2Excel excel;
            QVERIFY(excel.OpenTemplate(QStringLiteral(PRICEL_BUILD_DIR "/") + kind->templateFile));
            CDirectionExport::Fill(excel, std::make_shared<CListRowSource>(data), rows,
                                   CDirectionStatistics::PeriodText(kFrom, kTo));
            const QString path = dir.filePath(kind->templateFile + QStringLiteral(".xlsx"));
            excel.SaveAs(path);
            const XlsxDump dump = XlsxDump::Read(path);
            QVERIFY2(dump.error.isEmpty(), qPrintable(dump.error));
            QCOMPARE(dump.Value("C3").toString(), QStringLiteral("за период с 2026-11-01 по 2026-11-30"));
            for (int i = 0; i < rows; ++i) {
                QCOMPARE(dump.Value(QStringLiteral("A%1").arg(7 + i)).toString(), data[i][0]);
                QCOMPARE(dump.Value(QStringLiteral("B%1").arg(7 + i)).toDouble(), double(i + 2));
                QCOMPARE(dump.Value(QStringLiteral("D%1").arg(7 + i)).toDouble(), 50.0);
                QCOMPARE(dump.Value(QStringLiteral("I%1").arg(7 + i)).toDouble(), 0.0);
            }
            QVERIFY(dump.Empty(QStringLiteral("A%1").arg(7 + rows)));
            // The titles above the block stay where they were.
            QCOMPARE(dump.Value("A5").toString(), QStringLiteral("Направление"));
        }
    }
};

class DirectionsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        PRICEL_REQUIRE_DB();
        m_db = TestDb::ProgramUser(QStringLiteral("directions"));
        QVERIFY(m_db.isOpen());
    }
    void init() { Fixture(); }

    // The period is bound, never written into the text; the kinds differ only
    // in the directions kept and the final select's one blank.
    void statements()
    {
        const CDirectionStatistics statistics(m_db, QStringLiteral("tivar"), nullptr);
        const CDirectionKind& station = CDirectionKind::Get(CDirectionKind::Station);
        const CDirectionKind& down = CDirectionKind::Get(CDirectionKind::Down);
        const QList<CStatement> steps = statistics.Preparation(station, kFrom, kTo);
        QCOMPARE(steps.size(), 6);
        QCOMPARE(steps[0].text, QStringLiteral("drop temporary table if exists tempDirs"));
        QVERIFY(
            steps[3].text.startsWith(CWorkTables::CreateAs(QStringLiteral("tempDirs")) + QStringLiteral("select "
                                                    "concat(i.country,'-',i.zone,i.ind) as direct from `tivar`.ind")));
        QVERIFY(steps[3].text.endsWith(
            QStringLiteral("where p.state=4 or i.ispipe=1 group by concat(i.country,'-',i.zone,i.ind)")));
        for (int i : {4, 5}) {
            QVERIFY(!steps[i].text.contains(QStringLiteral("2026")));
            QCOMPARE(steps[i].values,
                     QVariantList({QStringLiteral("2026-11-01 00:00:00"), QStringLiteral("2026-11-30 23:59:59")}));
        }
        QVERIFY(statistics.Preparation(down, kFrom, kTo)[3].text.contains(
            QStringLiteral("where p.state<>4 and i.ispipe<>1 group by")));
        QString text = CDirectionStatistics::FinalSelect(down).text;
        QCOMPARE(text.remove(QStringLiteral(" ")),
                 CDirectionStatistics::FinalSelect(station).text.remove(QStringLiteral(" ")));
        QVERIFY(CDirectionStatistics::FinalSelect(down).text.contains(QStringLiteral("'in_der',   if(o.out_percent")));
        QVERIFY(
            CDirectionStatistics::FinalSelect(station).text.contains(QStringLiteral("'in_der',  if(o.out_percent")));
        QVERIFY_THROWS_EXCEPTION(CDbError, CDirectionStatistics(m_db, QStringLiteral("tivar; drop"), nullptr));
    }

    // Which indexes each kind lists, and what each shows: one failed call is
    // 0 per cent, two calls with one failure 50; a side without calls shows
    // zeros; the period's edges are in and the seconds beside them out.
    void rows_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QList<QStringList>>("expected");
        QTest::newRow("station") << int(CDirectionKind::Station)
                                 << QList<QStringList>{
                                        {"64-141001", "0", "0", "0.0000", "0", "0", "0", "0", "0.0000"},
                                        {"64-141002", "0", "0", "0.0000", "3", "2", "0", "0", "66.6667"},
                                        {"64-141003", "2", "1", "50.0000", "0", "0", "1", "1", "0.0000"},
                                        {"64-141006", "0", "0", "0.0000", "0", "0", "0", "0", "0.0000"},
                                    };
        QTest::newRow("down") << int(CDirectionKind::Down)
                              << QList<QStringList>{
                                     {"64-141003", "2", "1", "50.0000", "0", "0", "1", "1", "0.0000"},
                                     {"64-141005", "1", "1", "0.0000", "0", "0", "0", "0", "0.0000"},
                                 };
    }
    void rows()
    {
        QFETCH(int, kind);
        QFETCH(QList<QStringList>, expected);
        CDirectionStatistics statistics(m_db, QStringLiteral("tivar"), nullptr);
        QSqlQuery query = statistics.Run(CDirectionKind::Get(CDirectionKind::Id(kind)), kFrom, kTo);
        QCOMPARE(Sorted(CDirectionStatistics::ReadRows(query)), expected);
    }

    // A begin after the end selects no calls: every direction with zeros.
    void invertedPeriod()
    {
        CDirectionStatistics statistics(m_db, QStringLiteral("tivar"), nullptr);
        QSqlQuery query = statistics.Run(CDirectionKind::Get(CDirectionKind::Down), kTo, kFrom);
        const QList<QStringList> rows = Sorted(CDirectionStatistics::ReadRows(query));
        QCOMPARE(rows.size(), 2);
        for (const QStringList& row : rows)
            QCOMPARE(row.mid(1), QStringList({"0", "0", "0.0000", "0", "0", "0", "0", "0.0000"}));
    }

    // Two runs at once (two windows, two operators) each keep their own work
    // tables: the second run neither drops nor fills the first one's.
    void concurrentRunsKeepTheirRows()
    {
        QSqlDatabase other = TestDb::ProgramUser(QStringLiteral("directions-other"));
        CDirectionStatistics first(m_db, QStringLiteral("tivar"), nullptr);
        CDirectionStatistics second(other, QStringLiteral("tivar"), nullptr);
        const CDirectionKind& station = CDirectionKind::Get(CDirectionKind::Station);
        QSqlQuery a = first.Run(station, kFrom, kTo);
        QSqlQuery b = second.Run(CDirectionKind::Get(CDirectionKind::Down), QDate(2026, 12, 1), QDate(2026, 12, 31));
        const QList<QStringList> rowsB = Sorted(CDirectionStatistics::ReadRows(b));
        // The first session's tables read again after the second run.
        QSqlQuery again = CWorkTables(m_db, CDirectionStatistics::kWorkTables, nullptr)
                              .Open(CDirectionStatistics::FinalSelect(station));
        QCOMPARE(Sorted(CDirectionStatistics::ReadRows(again)).value(1),
                 QStringList({"64-141002", "0", "0", "0.0000", "3", "2", "0", "0", "66.6667"}));
        // December holds only the failed (OCC) call of 005 on its first second.
        QCOMPARE(rowsB.value(1), QStringList({"64-141005", "1", "1", "0.0000", "0", "0", "1", "0", "0.0000"}));
        QCOMPARE(TestDb::Rows(
                     QStringLiteral("select count(*) from information_schema.tables where table_schema='tivar_tarif' "
                                    "and table_name in ('tempDirs','inDir','outDir')")),
                 QStringList({"0"}));
        QVERIFY(first.DropWorkTables());
        QVERIFY(second.DropWorkTables());
        QVERIFY(!QSqlQuery(m_db).exec(QStringLiteral("select * from tempDirs")));
        other.close();
    }

    // A stop asked for between steps ends the run with its own message.
    void stopBetweenSteps()
    {
        CDirectionStatistics statistics(m_db, QStringLiteral("tivar"), nullptr);
        QList<int> seen;
        int total = 0;
        try {
            statistics.Run(CDirectionKind::Get(CDirectionKind::Station), kFrom, kTo, [&](int step, int steps) {
                seen << step;
                total = steps;
                return step < 4;
            });
            QFAIL("the run went on");
        } catch (const CDbError& e) {
            QCOMPARE(e.Text(), CDirectionStatistics::kStopped);
        }
        QCOMPARE(seen, QList<int>({0, 1, 2, 3, 4}));
        QCOMPARE(total, 7);
    }

private:
    QSqlDatabase m_db;
};

PRICEL_TEST_MAIN(QCoreApplication, DirectionsWorkbookTest, DirectionsTest)
#include "directions-test.moc"
