#include "shell/db/CDbError.h"
#include "billing/CRatingStatements.h"
#include "shell/db/CSessionSettings.h"
#include "billing/CSubscriberStatement.h"
#include "billing/CSummaryStatement.h"
#include "shell/db/CWorkTables.h"
#include "TestDb.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

// The rating indexes and the minute-sum statement's session settings change
// how the server finds the rows, never which rows come back nor their order.

namespace {

const QStringList kDropIndexes{
    "alter table tivar.connection drop index ix_rating",
    "alter table tivar_tarif.zone drop index ix_zone_rating",
};
const QStringList kAddIndexes{
    "alter table tivar.connection add index ix_rating (incomingCallTime, id, duration, in_zone, in_ind, out_country, "
    "out_zone, out_ind, calledNumber)",
    "alter table tivar_tarif.zone add index ix_zone_rating (country, zone, id_tariff, ind)",
};

// Subscribers, tariff groups and zones shared by both data sets: exact
// bindings, whole zones with an empty and with a NULL index, a zone bound
// only exactly, and numbers bound nowhere.
void Tariffs()
{
    TestDb::Clear();
    TestDb::ExecAll({
        "insert into tivar.channel (country, zone, ind, ac, point) values (64,'141','101',1,1), (64,'141','101',1,2), "
        "(64,'141','102',1,3), (64,'142','105',1,4), (7,'495','101',9,1)",
        "insert into tivar_tarif.group_tariff (id, date, tariff_xr, tariff_gb, imp_cnt, name) values "
        "(1, now(), '1', '2', 1, 'Местная'), (2, now(), '2', '4', 2, 'СНГ'), (3, now(), '3', '6', 3, 'Европа')",
        "insert into tivar_tarif.zone values (64, '142', '', 1), (7, '495', NULL, 2), (49, '301', '', 3), "
        "(7, '495', '123', 3), (64, '141', '101', 2), (49, '302', '555', 1)",
        // Other countries' zones, as a real list has them: on a handful of
        // rows the server would read the whole list through a join buffer
        // instead of an index, and the statement (without an order of its
        // own) would come back in another order whatever the indexes.
        "insert into tivar_tarif.zone select 100 + seq % 40, lpad(seq, 3, '0'), if(seq % 3 = 0, '', "
        "lpad(seq % 1000, 3, '0')), 1 + seq % 3 from tivar_tarif.seq_1_to_300",
        "analyze table tivar_tarif.zone",
    });
}

// The summary test's calls, in November.
void Fixture()
{
    Tariffs();
    TestDb::ExecAll({
        "insert into tivar_tarif.group_tariff_data (id_tariff, tariff_xr, tariff_gb, imp_cnt, period_start, "
        "period_end) "
        "values (1, 50, 60, 1, '2026-01-01 00:00:00', '2026-12-31 23:59:59'), "
        "(2, 400, 480, 6, '2026-01-01 00:00:00', '2026-12-31 23:59:59'), "
        "(3, 900, 1000, 12, '2026-01-01 00:00:00', '2026-12-31 23:59:59')",
        "insert into tivar.connection (in_country, in_zone, in_ind, incomingCallTime, calledNumber, out_country, "
        "out_zone, "
        "out_ind, duration) values "
        "(64,'141','101','2026-11-02 10:00:00','142105',64,'142','105',61), "
        "(64,'141','101','2026-11-03 10:00:00','142105',64,'142','105',66), "
        "(64,'141','101','2026-11-04 10:00:00','495123',7,'495','123',126), "
        "(64,'141','101','2026-11-05 10:00:00','301555',49,'301','555',6), "
        "(64,'142','105','2026-11-05 10:00:00','141101',64,'141','101',5), "
        "(64,'143','999','2026-11-05 10:00:00','495123',7,'495','123',600), "
        "(64,'141','101','2026-12-01 00:00:00','495123',7,'495','123',600), "
        // Two calls of one second, the longer recorded first: an index ordered
        // by duration after the time would give them the other way round.
        "(64,'141','101','2026-11-06 10:00:00','495123',7,'495','123',200), "
        "(64,'141','101','2026-11-06 10:00:00','142105',64,'142','105',70)",
    });
}

// A generated month of calls (every 15 minutes or so, some at the same
// second) in periods that change prices mid-month, dialled and routed
// numbers that differ, short and unanswered calls among them.
void GeneratedMonth()
{
    Tariffs();
    TestDb::ExecAll({
        "insert into tivar_tarif.group_tariff_data (id_tariff, tariff_xr, tariff_gb, imp_cnt, period_start, "
        "period_end) "
        "values (1, 50, 60, 1, '2025-12-01 00:00:00', '2026-01-15 11:59:59'), "
        "(1, 70, 80, 2, '2026-01-15 12:00:00', '2026-12-31 23:59:59'), "
        "(2, 400, 480, 6, '2025-12-01 00:00:00', '2026-01-20 23:59:59'), "
        "(2, 450, 500, 7, '2026-01-21 00:00:00', '2026-12-31 23:59:59'), "
        "(3, 900, 1000, 12, '2025-12-01 00:00:00', '2026-12-31 23:59:59')",
        "insert into tivar.connection (in_country, in_zone, in_ind, incomingCallTime, calledNumber, out_country, "
        "out_zone, "
        "out_ind, duration) "
        "select 64, left(caller, 3), right(caller, 3), "
        "  '2025-12-31 22:00:00' + interval (s.seq - s.seq % 7) * 840 second, dialled, "
        "  elt(1 + s.seq % 4, 64, 7, 49, 7), "
        "  if(s.seq % 5 = 0, '495', left(dialled, 3)), if(s.seq % 5 = 0, '123', right(dialled, 3)), "
        "  (s.seq * 37) % 400 "
        "from (select seq, elt(1 + seq % 5, '141101', '141102', '142105', '143999', '141101') as caller, "
        "  elt(1 + (seq * 7) % 8, '142105', '495123', '301555', '777001', '142333', '141101', '302555', '495777') as "
        "dialled "
        "  from tivar.seq_1_to_3200) as s",
    });
}

QList<QStringList> Rows(QSqlQuery& q)
{
    return CSubscriberStatement::ReadRows(q);
}

// The summary's statements as they are, run without any session setting.
QList<QStringList> PlainSummary(QSqlDatabase db, const QDate& from, const QDate& to, bool split)
{
    const CRatingStatements statements(QStringLiteral("tivar"));
    CWorkTables tables(db, CRatingStatements::kSummaryWorkTables, nullptr);
    tables.Begin();
    for (const CStatement& step : statements.SummaryPreparation(from, to, 0))
        tables.Execute(step);
    QSqlQuery q = tables.Open(CRatingStatements::SummarySelect(split));
    return Rows(q);
}

QList<QStringList> Summary(QSqlDatabase db, const QDate& from, const QDate& to, bool split)
{
    CSummaryStatement summary(db, QStringLiteral("tivar"), nullptr);
    QSqlQuery q = summary.Run(from, to, 0, split);
    return Rows(q);
}

QList<QStringList> Statement(QSqlDatabase db, const QString& abonent, const QDate& from, const QDate& to,
                             bool successful)
{
    CRatingStatements::Request r;
    r.abonent = abonent;
    r.from = from;
    r.to = to;
    r.successfulOnly = successful;
    QSqlQuery q = CSubscriberStatement(db, QStringLiteral("tivar")).Open(r);
    return Rows(q);
}

// Everything the statements give for a period, as one comparable list.
struct Result {
    QList<QStringList> plain, split, plainRaw, splitRaw;
    QList<QList<QStringList>> statements;
};

Result Collect(QSqlDatabase db, const QDate& from, const QDate& to)
{
    Result r;
    r.plain = Summary(db, from, to, false);
    r.split = Summary(db, from, to, true);
    r.plainRaw = PlainSummary(db, from, to, false);
    r.splitRaw = PlainSummary(db, from, to, true);
    for (const char* abonent : {"141101", "141102", "142105", "143999"}) {
        for (bool successful : {false, true})
            r.statements << Statement(db, QString::fromLatin1(abonent), from, to, successful);
    }
    return r;
}

int JoinCacheLevel(QSqlDatabase db)
{
    return CSessionSettings::Value(db, QStringLiteral("join_cache_level")).toInt();
}

} // namespace

class RatingIndexesTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        PRICEL_REQUIRE_DB();
        m_db = TestDb::ProgramUser(QStringLiteral("rating-indexes"));
        QVERIFY(m_db.isOpen());
    }
    void cleanup()
    {
        // Whatever a case left, the schema's indexes are back.
        for (int i = 0; i < kAddIndexes.size(); ++i) {
            const QString table = i == 0 ? "tivar.connection" : "tivar_tarif.zone";
            const QString name = i == 0 ? "ix_rating" : "ix_zone_rating";
            QSqlQuery has(TestDb::Root());
            QVERIFY(has.exec(QStringLiteral("show index from %1 where key_name = '%2'").arg(table, name)));
            if (!has.next())
                TestDb::Exec(kAddIndexes[i]);
        }
    }

    void sameRows_data()
    {
        QTest::addColumn<int>("set");
        QTest::addColumn<QDate>("from");
        QTest::addColumn<QDate>("to");
        QTest::addColumn<int>("chargeable");
        QTest::newRow("fixture") << 0 << QDate(2026, 11, 1) << QDate(2026, 11, 30) << 6;
        QTest::newRow("generated month") << 1 << QDate(2026, 1, 1) << QDate(2026, 1, 31) << 0;
        QTest::newRow("across the new year") << 1 << QDate(2025, 12, 31) << QDate(2026, 1, 2) << 0;
    }
    void sameRows()
    {
        QFETCH(int, set);
        QFETCH(QDate, from);
        QFETCH(QDate, to);
        QFETCH(int, chargeable);
        if (set == 0)
            Fixture();
        else
            GeneratedMonth();

        const Result with = Collect(m_db, from, to);
        // The data set is not trivial: calls in the summary, in more than one
        // price period where the month has two.
        QVERIFY(with.plain.size() == 3);
        QVERIFY(with.split.size() > 3);
        if (chargeable > 0) {
            QCOMPARE(with.statements[0].size(), chargeable);
        } else {
            QStringList periods = TestDb::Rows(
                "select count(distinct gtd.id) from tivar.connection c join tivar_tarif.group_tariff_data gtd on "
                "gtd.id_tariff = 1 and c.incomingCallTime between gtd.period_start and gtd.period_end where "
                "c.incomingCallTime between '" +
                from.toString(Qt::ISODate) + " 00:00:00' and '" + to.toString(Qt::ISODate) + " 23:59:59'");
            if (from.month() == 1)
                QCOMPARE(periods, QStringList{"2"});
            QVERIFY(with.statements[0].size() > 10);
        }
        // The settings are the statements' own and left the rows alone.
        QCOMPARE(with.plain, with.plainRaw);
        QCOMPARE(with.split, with.splitRaw);

        TestDb::ExecAll(kDropIndexes);
        const Result without = Collect(m_db, from, to);
        QCOMPARE(without.plain, with.plain);
        QCOMPARE(without.split, with.split);
        QCOMPARE(without.plainRaw, with.plain);
        QCOMPARE(without.splitRaw, with.split);
        QCOMPARE(without.statements.size(), with.statements.size());
        for (int i = 0; i < with.statements.size(); ++i)
            QCOMPARE(without.statements[i], with.statements[i]);
    }

    // The minute-sum statement runs with its settings; the session has its
    // own values back afterwards, also when the statement failed.
    void settingPutBack()
    {
        Fixture();
        QSqlQuery set(m_db);
        QVERIFY(set.exec("set session join_cache_level = 1"));

        CSummaryStatement summary(m_db, QStringLiteral("tivar"), nullptr);
        QSqlQuery rows = summary.Run(QDate(2026, 11, 1), QDate(2026, 11, 30), 0, true);
        QVERIFY(rows.next());
        QCOMPARE(JoinCacheLevel(m_db), 1);

        // An archive year the server has no table of: the minute sums fail.
        QVERIFY_THROWS_EXCEPTION(CDbError, summary.Run(QDate(1999, 11, 1), QDate(1999, 11, 30), 1999, false));
        QCOMPARE(JoinCacheLevel(m_db), 1);
        QVERIFY(summary.DropWorkTables());
        QVERIFY(set.exec("set session join_cache_level = default"));
    }

    void sessionSettings()
    {
        QSqlQuery set(m_db);
        QVERIFY(set.exec("set session join_cache_level = 2"));
        const QList<CSessionSettings::Setting> settings{{QStringLiteral("join_cache_level"), 5}};

        int inside = -1;
        CSessionSettings(m_db, settings, nullptr).Around([&] { inside = JoinCacheLevel(m_db); });
        QCOMPARE(inside, 5);
        QCOMPARE(JoinCacheLevel(m_db), 2);

        // The work's own failure comes through, after the value is back.
        bool thrown = false;
        try {
            CSessionSettings(m_db, settings, nullptr).Around([&] {
                QSqlQuery q(m_db);
                if (!q.exec("select * from tivar.no_such_table"))
                    throw CDbError(q.lastError().text());
            });
        } catch (const CDbError& e) {
            thrown = e.Text().contains("no_such_table");
        }
        QVERIFY(thrown);
        QCOMPARE(JoinCacheLevel(m_db), 2);

        // A variable the server does not know, a value it refuses after
        // another was set: the work never runs, nothing stays changed.
        const QList<QList<CSessionSettings::Setting>> refused{
            {{QStringLiteral("join_cache_level"), 5}, {QStringLiteral("no_such_variable"), 1}},
            {{QStringLiteral("join_cache_level"), 5},
             {QStringLiteral("optimizer_switch"), QStringLiteral("no_such_switch=on")}},
        };
        for (const auto& bad : refused) {
            bool ran = false;
            QVERIFY_THROWS_EXCEPTION(CDbError, CSessionSettings(m_db, bad, nullptr).Around([&] { ran = true; }));
            QVERIFY(!ran);
            QCOMPARE(JoinCacheLevel(m_db), 2);
        }

        // A name is pasted into the text, so only a plain one is taken.
        QVERIFY_THROWS_EXCEPTION(CDbError, CSessionSettings::Value(m_db, QStringLiteral("x; drop table y")));
        QVERIFY(set.exec("set session join_cache_level = default"));
    }

private:
    QSqlDatabase m_db;
};

QTEST_GUILESS_MAIN(RatingIndexesTest)
#include "rating-indexes-test.moc"
