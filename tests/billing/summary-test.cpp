#include "CLogFile.h"
#include "CSubscriberStatement.h"
#include "CSummaryStatement.h"
#include "DbfDump.h"
#include "TestDb.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Subscribers 141101 (calls in three groups), 141102 (none), 142105 (one
// call of 5 s); an unlisted caller 143999.
void Fixture()
{
    TestDb::Clear();
    TestDb::ExecAll({
        "insert into tivar.channel (country, zone, ind, ac, point) values (64,'141','101',1,1), (64,'141','101',1,2), "
        "(64,'141','102',1,3), (64,'142','105',1,4), (7,'495','101',9,1)",
        "insert into tivar_tarif.group_tariff (id, date, tariff_xr, tariff_gb, imp_cnt, name) values "
        "(1, now(), '1', '2', 1, 'Местная'), (2, now(), '2', '4', 2, 'СНГ'), (3, now(), '3', '6', 3, 'Европа')",
        "insert into tivar_tarif.group_tariff_data (id_tariff, tariff_xr, tariff_gb, imp_cnt, period_start, period_end) values "
        "(1, 50, 60, 1, '2026-01-01 00:00:00', '2026-12-31 23:59:59'), "
        "(2, 400, 480, 6, '2026-01-01 00:00:00', '2026-12-31 23:59:59'), "
        "(3, 900, 1000, 12, '2026-01-01 00:00:00', '2026-12-31 23:59:59')",
        // Whole zones with an empty and a NULL index; the routed side compared as text.
        "insert into tivar_tarif.zone values (64, '142', '', 1), (7, '495', NULL, 2), (49, '301', '', 3)",
        "insert into tivar.connection (in_country, in_zone, in_ind, incomingCallTime, calledNumber, out_country, out_zone, "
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
    return QString::fromLatin1(TestDb::ReadFile(path));
}

} // namespace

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
        m_dir = std::make_unique<QTemporaryDir>();
    }

    void onePerSubscriber()
    {
        const QList<QStringList> rows = Summary(false);
        QCOMPARE(rows.size(), 3);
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
        std::sort(rows.begin(), rows.end());
        QCOMPARE(rows.size(), 5);
        QCOMPARE(rows[0], QStringList({"141101", "1", "9.0000", "10.0000", "12", "Европа"}));
        QCOMPARE(rows[1], QStringList({"141101", "3", "1.5000", "1.8000", "3", "Местная"}));
        QCOMPARE(rows[2], QStringList({"141101", "3", "12.0000", "14.4000", "18", "СНГ"}));
        QCOMPARE(rows[3][0], QStringLiteral("141102"));
        QCOMPARE(rows[3][5], QString());

        // Three positive amounts of one subscriber: three records.
        const QString path = m_dir->filePath(QStringLiteral("split.dbf"));
        QString error;
        QVERIFY(CSummaryDbf::Write(path, CSummaryDbf::Entries(rows, {}), &error));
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
            CLogFile log;
            QVERIFY(log.Open(path.toLocal8Bit().constData()));
            CSummaryStatement summary(m_db, QStringLiteral("tivar"), &log);
            summary.DropWorkTables();
            summary.Run(QDate(2026, 11, 1), QDate(2026, 11, 30), 0, false);
        }
        QString text = LogText(path);
        QVERIFY(text.contains(QStringLiteral("create table duration as select")));
        QVERIFY(text.contains(QStringLiteral("between '2026-11-01 00:00:00' and '2026-11-30 23:59:59'")));
        QVERIFY(!text.contains(QStringLiteral("create table abonents")));
        QVERIFY(!text.contains(QStringLiteral("\r\n")));

        QFile::remove(path);
        {
            CLogFile log;
            QVERIFY(log.Open(path.toLocal8Bit().constData()));
            log.SetTraceEnabled(true);
            CSummaryStatement summary(m_db, QStringLiteral("tivar"), &log);
            summary.DropWorkTables();
            summary.Run(QDate(2026, 11, 1), QDate(2026, 11, 30), 0, false);
        }
        text = LogText(path);
        QVERIFY(text.contains(QStringLiteral("drop table if exists abonents\r\n")));
        QVERIFY(text.contains(QStringLiteral("create table abonents as select")));
        QCOMPARE(text.count(QStringLiteral("create table duration as select")), 2); // message and trace
        QVERIFY(!text.contains(QStringLiteral("select a.abonent"))); // the final select is not traced
    }

    // Positive amounts only; the selected rows in their order when some are selected.
    void dbfRows()
    {
        const QList<QStringList> rows {{"141101", "6", "1234.5", "", "", "---"}, {"141102", "0", "", "", "", "---"},
                                       {"141103", "1", "0.00", "", "", "---"}, {"141104", "1", "-2", "", "", "---"},
                                       {"141105", "1", "0.5", "", "", "---"}};
        QList<CSummaryDbf::Entry> all = CSummaryDbf::Entries(rows, {});
        QCOMPARE(all.size(), 2);
        QCOMPARE(all[0].abonent, QStringLiteral("141101"));
        QCOMPARE(all[0].amount, QStringLiteral(" 1234.50"));
        QCOMPARE(all[1].amount, QStringLiteral("    0.50"));
        const QList<CSummaryDbf::Entry> chosen = CSummaryDbf::Entries(rows, {4, 1, 0});
        QCOMPARE(chosen.size(), 2);
        QCOMPARE(chosen[0].abonent, QStringLiteral("141105"));
        QCOMPARE(chosen[1].abonent, QStringLiteral("141101"));

        const QString path = m_dir->filePath(QStringLiteral("all.dbf"));
        QString error;
        QVERIFY(CSummaryDbf::Write(path, all, &error));
        const QByteArray bytes = TestDb::ReadFile(path);
        QCOMPARE(bytes.size(), 97 + 2 * 19 + 1);
        QCOMPARE(bytes.mid(97, 19), QByteArray(" 141101     1234.50"));
    }

    void amountTooLarge()
    {
        const QList<CSummaryDbf::Entry> entries
            = CSummaryDbf::Entries({{"141101", "9", "99999.99"}, {"141107", "9", "100000.5"}}, {});
        const QString problem = CSummaryDbf::CheckAmounts(entries);
        QVERIFY(problem.contains(QStringLiteral("141107")));
        QVERIFY(problem.contains(QStringLiteral("100000.50")));
        QVERIFY(CSummaryDbf::CheckAmounts(entries.mid(0, 1)).isEmpty());
    }

    void dbfFailures()
    {
        QString error;
        const QString missing = m_dir->filePath(QStringLiteral("gone/s.dbf"));
        QVERIFY(!CSummaryDbf::Write(missing, {{"141101", "    1.00"}}, &error));
        QVERIFY(error.contains(missing));
        QVERIFY(!QFile::exists(missing));

        // A disk that fills up while the records go out: a file size limit in
        // a child process stands in for it. No half-written table remains.
        const QString full = m_dir->filePath(QStringLiteral("full.dbf"));
        QList<CSummaryDbf::Entry> many;
        for (int i = 0; i < 500; ++i)
            many.append({QString::number(141000 + i), QStringLiteral("    1.00")});
        const pid_t child = fork();
        if (child == 0) {
            std::signal(SIGXFSZ, SIG_IGN);
            struct rlimit limit {2000, 2000};
            setrlimit(RLIMIT_FSIZE, &limit);
            QString childError;
            const bool ok = CSummaryDbf::Write(full, many, &childError);
            _exit(!ok && childError.contains(full) ? 0 : 1);
        }
        int status = 0;
        QCOMPARE(waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);
        QVERIFY(!QFile::exists(full));
    }

    void archiveYear()
    {
        TestDb::Exec("insert into tivar_tarif.group_tariff_data (id_tariff, tariff_xr, tariff_gb, imp_cnt, period_start, "
                     "period_end) values (2, 100, 100, 1, '2014-01-01 00:00:00', '2014-12-31 23:59:59')");
        TestDb::Exec("insert into tivar_archive.connection_2014 (in_country, in_zone, in_ind, incomingCallTime, "
                     "calledNumber, out_country, out_zone, out_ind, duration) values "
                     "(64,'142','105','2014-03-01 10:00:00','495123',7,'495','123',300)");
        CSummaryStatement summary(m_db, QStringLiteral("tivar"), nullptr);
        summary.DropWorkTables();
        QSqlQuery q = summary.Run(QDate(2014, 1, 1), QDate(2014, 12, 31), 2014, false);
        const QList<QStringList> rows = CSubscriberStatement::ReadRows(q);
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows[2], QStringList({"142105", "5", "5.0000", "5.0000", "5", "---"}));
        QCOMPARE(rows[0][1], QStringLiteral("0"));
    }

private:
    QList<QStringList> Summary(bool split)
    {
        CSummaryStatement summary(m_db, QStringLiteral("tivar"), nullptr);
        summary.DropWorkTables();
        QSqlQuery q = summary.Run(QDate(2026, 11, 1), QDate(2026, 11, 30), 0, split);
        return CSubscriberStatement::ReadRows(q);
    }

    QSqlDatabase m_db;
    std::unique_ptr<QTemporaryDir> m_dir;
};

QTEST_GUILESS_MAIN(SummaryTest)
#include "summary-test.moc"
