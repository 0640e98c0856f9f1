#include "export/C2Excel.h"
#include "CallRecordVariant.h"
#include "stats/CCallPager.h"
#include "stats/CCallRecordModel.h"
#include "stats/CCallStatements.h"
#include "shell/CLogFile.h"
#include "shell/db/CSqlRunner.h"
#include "shell/FieldText.h"
#include "TestDb.h"
#include "XlsxDump.h"

#include <QScopeGuard>
#include <QBuffer>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Calls 1 to 6 between zones 141 and 142 of country 64 and zone 495 of 7.
void Fixture()
{
    TestDb::Clear();
    TestDb::ExecAll({
        "insert into tivar.country (country, comment, type) values (64,'Россия',2), (7,'Казахстан',1)",
        "insert into tivar.zone (country, zone, comment) values (64,'141','Север'), (64,'142','Юг'), "
        "(7,'495','Алматы')",
        "insert into tivar.ind (country, zone, ind, comment, ispipe) values (64,'141','101','a',0), "
        "(64,'141','102','b',0), (64,'142','105','c',0)",
        "insert into tivar.con_close_reason (id_reas, description) values (1,'Норма'), (4,'OCC'), (5,'DER')",
        "insert into tivar.connection (id, in_country, in_zone, in_ind, in_channel, incomingCallTime, calledNumber, "
        "out_country, out_zone, out_ind, out_channel, establishconnectiontime, disconnecttime, duration, closereason) "
        "values "
        "(1,64,'141','101',11,'2026-11-01 00:00:00','142105',64,'142','105',21,'2026-11-01 00:00:05','2026-11-01 "
        "00:01:05',60,1), "
        "(2,64,'141','102',12,'2026-11-30 23:59:59','495123',7,'495','123',22,NULL,NULL,0,4), "
        "(3,64,'142','105',13,'2026-12-01 00:00:00','141101',64,'141','101',23,NULL,NULL,0,5), "
        "(4,7,'495','123',14,'2026-10-31 23:59:59','141101',64,'141','101',24,NULL,NULL,0,9), "
        "(5,64,'141','101',15,'2026-11-15 10:00:00','141102',64,'141','102',25,NULL,NULL,0,4), "
        "(6,64,'142','105',16,'2026-11-16 10:00:00','142105',64,'142','105',26,NULL,NULL,3,1)",
    });
}

CCallFilter::Side Side(bool c, QVariant country, bool z, QVariant zone, bool i, QVariant index)
{
    return {c, std::move(country), z, std::move(zone), i, std::move(index)};
}

// The ids of the matching records, read page by page.
QList<qint64> Ids(QSqlDatabase db, const CCallFilter& filter, int pageSize, qint64* count)
{
    CCallPager pager(db, QStringLiteral("tivar"), filter, nullptr);
    const CCallPager::Extent extent = pager.Count();
    QList<qint64> ids;
    // The id is not among the 14 fields: the channel of the calling side tells the record here.
    while (pager.ReadPage(pageSize, [&](const QVariantList& v) { ids << v.at(3).toLongLong() - 10; }) > 0) {}
    *count = extent.count;
    return ids;
}

} // namespace

Q_DECLARE_METATYPE(CCallFilter)

class CallsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        PRICEL_REQUIRE_DB();
        m_db = TestDb::ProgramUser(QStringLiteral("calls"));
        QVERIFY(m_db.isOpen());
        Fixture();
    }

    // The nested filters: a zone counts only while its side's country does,
    // an index only while its zone does, a ticked box without a choice adds
    // nothing; every key is bound.
    void filters_data()
    {
        QTest::addColumn<CCallFilter>("filter");
        QTest::addColumn<QString>("conditions");
        QTest::addColumn<QVariantList>("values");
        QTest::addColumn<QList<qint64>>("ids");
        const QVariant none;
        CCallFilter f;
        QTest::newRow("nothing ticked") << f << QString() << QVariantList() << QList<qint64>({1, 2, 3, 4, 5, 6});

        f = {};
        f.in = Side(true, 64, true, "141", true, "101");
        QTest::newRow("calling index") << f << " and in_country=? and in_zone=? and in_ind=?"
                                       << QVariantList({64, "141", "101"}) << QList<qint64>({1, 5});
        f.in = Side(false, 64, true, "141", true, "101");
        QTest::newRow("zone without its country")
            << f << QString() << QVariantList() << QList<qint64>({1, 2, 3, 4, 5, 6});
        f.in = Side(true, none, true, "141", false, none);
        QTest::newRow("country ticked, none chosen")
            << f << QString() << QVariantList() << QList<qint64>({1, 2, 3, 4, 5, 6});
        f.in = Side(true, 64, false, "141", true, "101");
        QTest::newRow("index without its zone")
            << f << " and in_country=?" << QVariantList({64}) << QList<qint64>({1, 2, 3, 5, 6});
        f.in = Side(true, 64, true, none, true, "105");
        QTest::newRow("zone ticked, none chosen")
            << f << " and in_country=?" << QVariantList({64}) << QList<qint64>({1, 2, 3, 5, 6});
        f.in = Side(true, 64, true, "142", true, none);
        QTest::newRow("index ticked, none chosen")
            << f << " and in_country=? and in_zone=?" << QVariantList({64, "142"}) << QList<qint64>({3, 6});

        f = {};
        f.out = Side(true, 64, true, "141", false, none);
        QTest::newRow("called zone") << f << " and out_country=? and out_zone=?" << QVariantList({64, "141"})
                                     << QList<qint64>({3, 4, 5});
        f.out = Side(false, none, true, "141", true, "101");
        QTest::newRow("called zone without country")
            << f << QString() << QVariantList() << QList<qint64>({1, 2, 3, 4, 5, 6});

        f = {};
        f.useReason = true;
        f.reason = 4;
        QTest::newRow("close reason") << f << " and t1.closereason=?" << QVariantList({4}) << QList<qint64>({2, 5});
        f.reason = QVariant();
        QTest::newRow("close reason ticked, none chosen")
            << f << QString() << QVariantList() << QList<qint64>({1, 2, 3, 4, 5, 6});

        // Whole days: the first second of the first day and the last of the
        // last day are in, the seconds beside them out.
        f = {};
        f.usePeriod = true;
        f.from = QDate(2026, 11, 1);
        f.to = QDate(2026, 11, 30);
        QTest::newRow("period") << f << " and incomingcalltime >= ? and incomingcalltime <=? "
                                << QVariantList({"2026-11-01 00:00:00", "2026-11-30 23:59:59"})
                                << QList<qint64>({1, 2, 5, 6});
        f.usePeriod = false;
        QTest::newRow("pickers without their box")
            << f << QString() << QVariantList() << QList<qint64>({1, 2, 3, 4, 5, 6});

        f = {};
        f.in = Side(true, 64, false, none, false, none);
        f.out = Side(true, 64, true, "142", true, "105");
        f.useReason = true;
        f.reason = 1;
        f.usePeriod = true;
        f.from = QDate(2026, 11, 1);
        f.to = QDate(2026, 11, 1);
        QTest::newRow("everything")
            << f
            << " and in_country=? and out_country=? and out_zone=? and out_ind=? and t1.closereason=? "
               "and incomingcalltime >= ? and incomingcalltime <=? "
            << QVariantList({64, 64, "142", "105", 1, "2026-11-01 00:00:00", "2026-11-01 23:59:59"})
            << QList<qint64>({1});
    }
    void filters()
    {
        QFETCH(CCallFilter, filter);
        QFETCH(QString, conditions);
        QFETCH(QVariantList, values);
        QFETCH(QList<qint64>, ids);
        const CStatement c = CCallStatements::Conditions(filter);
        QCOMPARE(c.text, conditions);
        QCOMPARE(c.values, values);
        const CStatement select = CCallStatements(QStringLiteral("tivar")).Select(filter);
        QVERIFY(select.text.endsWith(QStringLiteral("on t1.closereason = t2.id_reas where id>0 ") + conditions));
        // On the server, page by page, and all at once as the statement stands.
        for (int pageSize : {1, 2, 500}) {
            qint64 count = -1;
            QList<qint64> paged = Ids(m_db, filter, pageSize, &count);
            std::sort(paged.begin(), paged.end());
            QCOMPARE(paged, ids);
            QCOMPARE(count, qint64(ids.size()));
        }
        QSqlQuery all = CSqlRunner(m_db, nullptr).Open(select);
        QList<qint64> allIds;
        while (all.next())
            allIds << all.value(3).toLongLong() - 10;
        std::sort(allIds.begin(), allIds.end());
        QCOMPARE(allIds, ids);
    }

    // Titles, texts and the close reason's description, date-times to the second.
    void fieldsAndTitles()
    {
        QSqlQuery q = CSqlRunner(m_db, nullptr).Open(CCallStatements(QStringLiteral("tivar")).Select({}));
        QStringList names;
        for (int i = 0; i < q.record().count(); ++i)
            names << q.record().fieldName(i);
        QCOMPARE(names, CCallStatements::kTitles);
        CCallPager pager(m_db, QStringLiteral("tivar"), {}, nullptr);
        QVariantList first; // the second in time: call 1
        pager.ReadPage(2, [&](const QVariantList& v) { first = v; });
        QCOMPARE(first.size(), 14);
        QCOMPARE(first.at(0).toInt(), 64);
        QCOMPARE(first.at(4).toDateTime(), QDateTime(QDate(2026, 11, 1), QTime(0, 0, 0)));
        QCOMPARE(first.at(5).toString(), QStringLiteral("142105"));
        QCOMPARE(first.at(13).toString(), QStringLiteral("Норма"));
    }

    // The count and the pages stop at the highest id counted: records the
    // switch writes meanwhile wait for the next run.
    void pagesStopAtTheCountedRecords()
    {
        CCallPager pager(m_db, QStringLiteral("tivar"), {}, nullptr);
        const CCallPager::Extent extent = pager.Count();
        QCOMPARE(extent.count, 6);
        QCOMPARE(extent.lastId, 6);
        TestDb::Exec(QStringLiteral("insert into tivar.connection (id, in_country, in_zone, in_ind, incomingCallTime) "
                                    "values (7, 64, '141', '101', '2026-11-02 00:00:00')"));
        int rows = 0;
        while (pager.ReadPage(4, [&](const QVariantList&) { ++rows; }) > 0) {}
        QCOMPARE(rows, 6);
        QVERIFY(pager.AtEnd());
        TestDb::Exec(QStringLiteral("delete from tivar.connection where id=7"));

        CCallFilter none;
        none.useReason = true;
        none.reason = 77;
        CCallPager empty(m_db, QStringLiteral("tivar"), none, nullptr);
        QCOMPARE(empty.Count().lastId, -1);
        QCOMPARE(empty.ReadPage(10, [](const QVariantList&) {}), 0);

        // The window bounds its run by the newest record before its first
        // page: a record written before the count is not counted either.
        CCallPager bounded(m_db, QStringLiteral("tivar"), {}, nullptr);
        QCOMPARE(bounded.Newest(), 6);
        TestDb::Exec(QStringLiteral("insert into tivar.connection (id, in_country, in_zone, in_ind, incomingCallTime) "
                                    "values (7, 64, '141', '101', '2026-11-02 00:00:00')"));
        QCOMPARE(bounded.Count().count, 6);
        rows = 0;
        while (bounded.ReadPage(4, [&](const QVariantList&) { ++rows; }) > 0) {}
        QCOMPARE(rows, 6);
        TestDb::Exec(QStringLiteral("delete from tivar.connection where id=7"));
    }

    // A switch that keeps fractions of a second and NULL times: the pages
    // give every record exactly once, in the server's own unpaged order (NULL
    // times first, then by time to the last fraction, then by id), whatever
    // the page size, and the count agrees. A page ends among the NULL times,
    // between them and the first time, and among records of one second.
    void fractionalAndNullTimes_data()
    {
        QTest::addColumn<QString>("timeType");
        QTest::addColumn<bool>("period");
        QTest::newRow("DATETIME(3) NULL") << "DATETIME(3) NULL" << false;
        QTest::newRow("DATETIME(6) NULL") << "DATETIME(6) NULL" << false;
        QTest::newRow("DATETIME NULL") << "DATETIME NULL" << false;
        QTest::newRow("DATETIME(3) NOT NULL") << "DATETIME(3) NOT NULL" << false;
        QTest::newRow("DATETIME(3) NULL, a period") << "DATETIME(3) NULL" << true;
    }
    void fractionalAndNullTimes()
    {
        QFETCH(QString, timeType);
        QFETCH(bool, period);
        const QString database = QStringLiteral("pricel_calls_frac");
        const int records = 1200;
        CallRecordVariant::Create(database, timeType, records);
        const auto drop = qScopeGuard([&] { CallRecordVariant::Drop(database); });
        CCallFilter filter;
        QString where = QStringLiteral("id>0");
        if (period) {
            filter.usePeriod = true;
            filter.from = QDate(2026, 11, 15);
            filter.to = QDate(2026, 11, 16);
            where += QStringLiteral(
                " and incomingCallTime >= '2026-11-15 00:00:00' and incomingCallTime <= '2026-11-16 23:59:59'");
        }
        const QStringList expected = TestDb::Rows(
            QStringLiteral("select id from %1.connection where %2 order by incomingCallTime, id").arg(database, where));
        // The period: the odd records of 15 November that are no zero date; 16 November only up to 23:59:59.000.
        QCOMPARE(expected.size(), period ? 395 : records);
        if (!period && !timeType.contains(QStringLiteral("NOT"))) {
            QCOMPARE(
                TestDb::Rows(
                    QStringLiteral("select count(*) from %1.connection where incomingCallTime is null").arg(database)),
                QStringList({QString::number(records / 2)}));
        }
        for (int pageSize : {1, 7, 100, 5000}) {
            CCallPager pager(m_db, database, filter, nullptr);
            const qint64 count = pager.Count().count;
            QStringList ids;
            while (pager.ReadPage(pageSize, [&](const QVariantList& v) { ids << v.at(3).toString(); }) > 0) {}
            QCOMPARE(ids, expected);
            QCOMPARE(count, qint64(expected.size()));
        }
    }

    // Pages come in the order of the incoming call's time, records of the
    // same second by id, and none is lost or repeated at a page's edge.
    void pageOrder()
    {
        TestDb::Exec(QStringLiteral(
            "insert into tivar.connection (id, in_country, in_zone, in_ind, in_channel, incomingCallTime) "
            "values (9, 64, '141', '101', 19, '2026-11-15 10:00:00'), "
            "(8, 64, '141', '101', 18, '2026-11-15 10:00:00')"));
        for (int pageSize : {1, 2, 3, 100}) {
            qint64 count = 0;
            QCOMPARE(Ids(m_db, {}, pageSize, &count), QList<qint64>({4, 1, 5, 8, 9, 6, 2, 3}));
            QCOMPARE(count, 8);
        }
        const CCallStatements statements(QStringLiteral("tivar"));
        const CStatement next = statements.Page({}, {true, false, QStringLiteral("2026-11-15 10:00:00.125"), 8}, 9, 2);
        QVERIFY(next.text.endsWith(
            QStringLiteral(" and t1.incomingcalltime >= ? and (t1.incomingcalltime > ? or t1.id > ?) "
                           "and t1.id<=? order by t1.incomingcalltime, t1.id limit 2")));
        QCOMPARE(next.values, QVariantList({"2026-11-15 10:00:00.125", "2026-11-15 10:00:00.125", 8, 9}));
        // After a NULL time: the NULL times after its id, then all the others.
        const CStatement afterNull = statements.Page({}, {true, true, QString(), 8}, -1, 2);
        QVERIFY(afterNull.text.endsWith(QStringLiteral(" and ((t1.incomingcalltime is null and t1.id > ?) or "
                                                       "t1.incomingcalltime is not null) order by "
                                                       "t1.incomingcalltime, t1.id limit 2")));
        QCOMPARE(afterNull.values, QVariantList({8}));
        TestDb::Exec(QStringLiteral("delete from tivar.connection where id in (8, 9)"));
    }

    // The lookup lists on the server: countries by type, zones of a country,
    // indexes of a zone; a key that could change a statement stays a value.
    void lookups()
    {
        const CCallStatements s(QStringLiteral("tivar"));
        auto rows = [this](const CStatement& st) {
            QSqlQuery q = CSqlRunner(m_db, nullptr).Open(st);
            QStringList out;
            while (q.next())
                out << q.value(0).toString() + QLatin1Char('=') + q.value(1).toString();
            return out;
        };
        QCOMPARE(rows(CCallStatements::CloseReasons()), QStringList({"1=Норма", "4=OCC", "5=DER"}));
        QCOMPARE(rows(CCallStatements::Countries()), QStringList({"7=Казахстан (7)", "64=Россия (64)"}));
        QStringList zones = rows(s.Zones(64));
        zones.sort();
        QCOMPARE(zones, QStringList({"141=Север (141)", "142=Юг (142)"}));
        QCOMPARE(rows(CCallStatements::CallingIndexes(64, "141")), QStringList({"101=a (101)", "102=b (102)"}));
        QCOMPARE(rows(s.CalledIndexes(64, "142")), QStringList({"105=c (105)"}));
        // Bound, the text is only a value the server reads as 64; pasted in,
        // it would list the zones of every country.
        QCOMPARE(rows(s.Zones(QStringLiteral("64 or 1=1"))).size(), 2);
    }

    // The grid's rows: numbers, date-times, texts and NULLs as read; a text
    // that repeats is kept once. Once counted, every record has its row: a
    // row not read yet reads empty and asks for its block, newest wish first.
    void modelKeepsValues()
    {
        CCallRecordModel model;
        model.Reset(CCallStatements::kTitles, 3);
        QSignalSpy wanted(&model, &CCallRecordModel::RowsWanted);
        CCallPager pager(m_db, QStringLiteral("tivar"), {}, nullptr);
        QList<QVariantList> rows;
        pager.ReadPage(6, [&](const QVariantList& v) { rows << v; });
        model.SetRows(0, rows.mid(0, 3));
        QCOMPARE(model.rowCount(), 3);
        model.SetTotal(9);
        QCOMPARE(model.rowCount(), 9);
        QVERIFY(!model.IsRead(3));
        QCOMPARE(model.data(model.index(7, 4)).toString(), QString()); // block 2 wished for
        QCOMPARE(model.data(model.index(4, 4)).toString(), QString()); // then block 1
        QCOMPARE(model.data(model.index(5, 4)).toString(), QString());
        QVERIFY(wanted.wait(1000));
        QCOMPARE(wanted.size(), 1); // once for the wishes of one turn
        QCOMPARE(model.NextWanted(), 1);
        QCOMPARE(model.NextWanted(), 2);
        QCOMPARE(model.NextWanted(), -1);
        model.Unrequest(2); // failed: asked for again when shown
        model.data(model.index(8, 0));
        QCOMPARE(model.NextWanted(), 2);
        model.SetRows(3, rows.mid(3));
        QVERIFY(model.IsRead(5) && !model.IsRead(6));
        model.data(model.index(4, 0));
        QCOMPARE(model.NextWanted(), -1); // read: not asked for
        QCOMPARE(model.columnCount(), 14);
        QCOMPARE(model.headerData(13, Qt::Horizontal).toString(), QStringLiteral("Причина разъединения"));
        QCOMPARE(model.headerData(2, Qt::Horizontal, Qt::ToolTipRole).toString(), CCallRecordModel::kNoSortHint);
        for (int r = 0; r < 6; ++r)
            for (int c = 0; c < 14; ++c)
                QCOMPARE(FieldText(model.Value(r, c)), FieldText(rows[r][c]));
        QCOMPARE(model.data(model.index(0, 4)).toString(), QStringLiteral("2026-10-31 23:59:59"));
        QCOMPARE(model.data(model.index(2, 10)).toString(), QString());
        QCOMPARE(model.data(model.index(1, 12)).toString(), QStringLiteral("60"));
        QCOMPARE(model.data(model.index(0, 13)).toString(), QString()); // a reason without a description
        QVERIFY(model.TextCount() < 6 * 6);
        QSignalSpy total(&model, &CCallRecordModel::TotalChanged);
        model.SetTotal(6);
        QCOMPARE(total.size(), 1);
    }

    // The CSV holds every matching record under the titles, read page by page.
    void csvStreamsEveryRecord()
    {
        CCallPager counter(m_db, QStringLiteral("tivar"), {}, nullptr);
        const qint64 n = counter.Count().count;
        CCallPager pager(m_db, QStringLiteral("tivar"), {}, nullptr);
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        qint64 written = 0;
        QVERIFY(CCallCsv::Write(pager, buffer, 2, [&](qint64 k) { written = k; }));
        QCOMPARE(written, n);
        const QList<QByteArray> lines = buffer.data().split('\n');
        QCOMPARE(lines.size(), n + 2); // titles, records, and the empty piece after the last CRLF
        QVERIFY(QString::fromUtf8(lines.first()).startsWith(QStringLiteral("Исх. страна,Исх. зона,")));
        QVERIFY(lines.at(1).contains("2026-10-31 23:59:59"));
    }

    // The workbook gets every record streamed from row 4 (n - 2 rows inserted at row 5).
    void workbook()
    {
        QTemporaryDir dir;
        auto pager = std::make_shared<CCallPager>(m_db, QStringLiteral("tivar"), CCallFilter{}, nullptr);
        const qint64 n = pager->Count().count;
        C2Excel excel;
        QVERIFY(excel.OpenTemplate(QStringLiteral(PRICEL_BUILD_DIR "/ConStat.xltx")));
        CCallExport::Fill(excel, std::make_shared<CCallRowSource>(pager, 4), int(n));
        const QString path = dir.filePath(QStringLiteral("calls.xlsx"));
        excel.SaveAs(path);
        const XlsxDump dump = XlsxDump::Read(path);
        QVERIFY2(dump.error.isEmpty(), qPrintable(dump.error));
        QCOMPARE(dump.Value("A3").toString(), QStringLiteral("Исх. страна"));
        // In the order of the calls' times: call 4 first, call 3 last.
        QCOMPARE(dump.Value("A4").toDouble(), 7.0);
        QCOMPARE(dump.Value("F5").toDouble(), 142105.0);
        QCOMPARE(dump.Value("N5").toString(), QStringLiteral("Норма"));
        QVERIFY(dump.Empty("N4"));
        QCOMPARE(dump.Value("D9").toDouble(), 13.0);
        QVERIFY(dump.Value("E9").toString().startsWith(QStringLiteral("2026-12-01")));
        QVERIFY(dump.Empty("A10"));
    }

private:
    QSqlDatabase m_db;
};

QTEST_GUILESS_MAIN(CallsTest)
#include "calls-test.moc"
