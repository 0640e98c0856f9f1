#include "CliRunner.h"
#include "TestDb.h"
#include "TestMain.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// November 2026 worked out by hand (minutes per call: over 5 s, then
// (seconds + 54) / 60 whole):
//  group 1 "Местная": 1.00/0.50/1 per minute to Nov 15, 2.00/1.00/2 from Nov 16;
//  group 2 "Межгород": 0.10/0.10/1 all year and 0.20/0.20/1 from Nov 20 (overlapping);
//  group 3 "Без цен": no period. Zones: 142 -> 1, 143 -> 2, 144 -> 3, 145 -> 1 twice.
//  id 1  141101 142105 Nov 05 120 s  2 min  A: 2.00 1.00 2
//  id 2  141101 142106 Nov 20  66 s  2 min  B: 4.00 2.00 4
//  id 3  141101 142107 Nov 10   5 s  not chargeable
//  id 4  141102 143100 Nov 25  60 s  1 min  C+D: counted twice, 0.10 + 0.20
//  id 5  141102 143100 Nov 10 180 s  3 min  C: 0.30 0.30 3
//  id 6  141102 144100 Nov 11 600 s 10 min  no period
//  id 7  141103 999123 Nov 12   6 s  1 min  no zone (country 33)
//  id 8  141103 145100 Nov 13 300 s  5 min  zone row twice: counted twice, 5.00 + 5.00
//  id 9  141160 142100 Nov 14 240 s  4 min  caller not in channel
//  id 10 33 999555 142100 Nov 14 61 s 1 min  caller of another country
//  id 11 141101 Oct 31 23:59:59 60 s (October: 1 min, 1.00), id 12 Dec 01 00:00:00 (December)
// November: 9 chargeable calls, 29 minutes. Billed 5 calls (1, 2, 4, 5, 8), 13
// minutes, counted by the summary as 19, Х/Р 16.60, ГБ 8.60, impulses 21.
void HandFixture()
{
    TestDb::Clear();
    // Zone 145 twice: an older site's table, without the key on the destination.
    TestDb::DropUniqueKeys();
    TestDb::ExecAll({
        "insert into tivar.channel (country, zone, ind, ac, point) values (64,'141','101',1,1), "
        "(64,'141','102',1,2), (64,'141','103',1,3)",
        "insert into tivar_tarif.group_tariff (id, date, tariff_xr, tariff_gb, imp_cnt, name) values "
        "(1, '2026-01-01', '1', '1', 1, 'Местная'), (2, '2026-01-01', '1', '1', 1, 'Межгород'), "
        "(3, '2026-01-01', '1', '1', 1, 'Без цен')",
        "insert into tivar_tarif.group_tariff_data (id, id_tariff, tariff_xr, tariff_gb, imp_cnt, period_start, "
        "period_end) values "
        "(1, 1, 100, 50, 1, '2026-01-01 00:00:00', '2026-11-15 23:59:59'), "
        "(2, 1, 200, 100, 2, '2026-11-16 00:00:00', '2026-12-31 23:59:59'), "
        "(3, 2, 10, 10, 1, '2026-01-01 00:00:00', '2026-12-31 23:59:59'), "
        "(4, 2, 20, 20, 1, '2026-11-20 00:00:00', '2026-11-30 23:59:59')",
        "insert into tivar_tarif.zone values (64, '142', '', 1), (64, '143', '', 2), (64, '144', '', 3), "
        "(64, '145', '', 1), (64, '145', '', 1)",
        "insert into tivar.cues (id, description, destindex) values (1, 'Север', '141100')",
        "insert into tivar.cues_index (id_cues, ind) values (1, '141101')",
        "insert into tivar.connection (id, in_country, in_zone, in_ind, incomingCallTime, calledNumber, "
        "out_country, out_zone, out_ind, duration) values "
        "(1, 64,'141','101','2026-11-05 10:00:00','142105',64,'142','105',120), "
        "(2, 64,'141','101','2026-11-20 10:00:00','142106',64,'142','106',66), "
        "(3, 64,'141','101','2026-11-10 10:00:00','142107',64,'142','107',5), "
        "(4, 64,'141','102','2026-11-25 10:00:00','143100',64,'143','100',60), "
        "(5, 64,'141','102','2026-11-10 10:00:00','143100',64,'143','100',180), "
        "(6, 64,'141','102','2026-11-11 10:00:00','144100',64,'144','100',600), "
        "(7, 64,'141','103','2026-11-12 10:00:00','999123',33,'999','123',6), "
        "(8, 64,'141','103','2026-11-13 10:00:00','145100',64,'146','100',300), "
        "(9, 64,'141','160','2026-11-14 10:00:00','142100',64,'142','100',240), "
        "(10, 33,'999','555','2026-11-14 11:00:00','142100',64,'142','100',61), "
        "(11, 64,'141','101','2026-10-31 23:59:59','142105',64,'142','105',60), "
        "(12, 64,'141','101','2026-12-01 00:00:00','142105',64,'142','105',60)",
    });
}

QStringList Lines(const QString& path)
{
    return QString::fromUtf8(TestDb::ReadFile(path)).split('\n', Qt::SkipEmptyParts);
}

QStringList Entries(const QString& dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

class MonthAuditTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_ini = TestDb::WriteIni(m_dir.path());
    }

    // A month that has not ended (or lies before any call record) is neither
    // closed nor compared: a Russian reason, exit 2, no folder. Needs no server.
    void refusesMonthsNotEnded_data()
    {
        QTest::addColumn<QString>("month");
        const QDate today = QDate::currentDate();
        QTest::newRow("current") << today.toString(QStringLiteral("yyyy-MM"));
        QTest::newRow("next") << today.addMonths(1).toString(QStringLiteral("yyyy-MM"));
        QTest::newRow("far future") << QStringLiteral("9999-12");
        QTest::newRow("year one") << QStringLiteral("0001-01");
    }
    void refusesMonthsNotEnded()
    {
        QFETCH(QString, month);
        const QString out = m_dir.filePath(QStringLiteral("early"));
        const CliResult close =
            CliResult::Run({"--config", m_ini, "close-month", "--month", month, "--out", out, "--send"}, m_dir.path());
        QCOMPARE(close.status, 2);
        QVERIFY2(close.err.contains(QStringLiteral("Месяц ") + month), qPrintable(close.err));
        QVERIFY(close.out.isEmpty());
        QVERIFY(!QFileInfo::exists(out));
        const CliResult compare = CliResult::Run({"--config", m_ini, "compare", "--month", month}, m_dir.path());
        QCOMPARE(compare.status, 2);
        QVERIFY2(compare.err.contains(QStringLiteral("Месяц ") + month), qPrintable(compare.err));
    }

    // Every chargeable call once, by hand: the reconciliation's lines, its
    // totals against a plain count of the month's calls and the summary's
    // minutes, the calls counted twice with what they add; the tariffs in the
    // folder; exit 9 for the unpriced minutes and the marked jump.
    void reconcilesByHand()
    {
        PRICEL_REQUIRE_DB();
        HandFixture();
        const QString out = m_dir.filePath(QStringLiteral("hand"));
        const CliResult r =
            CliResult::Run({"--config", m_ini, "close-month", "--month", "2026-11", "--out", out}, m_dir.path());
        QVERIFY2(r.status == 9, qPrintable(r.err));
        QVERIFY2(r.err.contains(QStringLiteral("11 мин без цены")), qPrintable(r.err));
        QVERIFY2(r.err.contains(QStringLiteral("скачки у 1 абонентов")), qPrintable(r.err));
        const QString month = out + QStringLiteral("/2026-11");

        QCOMPARE(Lines(month + QStringLiteral("/summary.csv")),
                 QStringList({"abonent,duration_min,xr_price,gb_price,imp_price,tariff_name",
                              "141101,4,6.0000,3.0000,6,---", "141102,15,0.6000,0.6000,5,---",
                              "141103,11,10.0000,5.0000,10,---"}));
        QCOMPARE(Lines(month + QStringLiteral("/reconciliation.csv")),
                 QStringList({"status,cause,calls,minutes,summary_minutes,xr_price,gb_price,imp_price",
                              "в счёте,,5,13,19,16.6000,8.6000,21",
                              "без цены,нет тарифной зоны,1,1,1,0,0,0",
                              "без цены,нет периода цен на дату,1,10,10,0,0,0",
                              "вне сводной,вызывающий не в списке абонентов (channel),1,4,0,0,0,0",
                              "вне сводной,вызывающий другой страны,1,1,0,0,0,0",
                              "итого,,9,29,30,16.6000,8.6000,21"}));
        // The totals are the month's chargeable calls, counted apart from the program.
        QCOMPARE(TestDb::Rows("select count(*), sum(truncate((duration+54)/60,0)) from tivar.connection where "
                              "incomingCallTime between '2026-11-01 00:00:00' and '2026-11-30 23:59:59' and "
                              "duration > 5"),
                 QStringList({"9|29"}));
        qint64 summaryMinutes = 0;
        for (const QString& line : Lines(month + QStringLiteral("/summary.csv")).mid(1))
            summaryMinutes += line.split(',').at(1).toLongLong();
        QCOMPARE(summaryMinutes, 30);

        QCOMPARE(Lines(month + QStringLiteral("/reconciliation-multiple.csv")),
                 QStringList({"id,call_time,abonent,called_number,minutes,counted,cause,summary_minutes,xr_price,"
                              "once_xr_price,extra_xr_price,gb_price,once_gb_price,extra_gb_price",
                              "4,2026-11-25 10:00:00,141102,143100,1,2,перекрываются периоды цен группы (2),2,0.3000,"
                              "0.2000,0.1000,0.3000,0.2000,0.1000",
                              "8,2026-11-13 10:00:00,141103,145100,5,2,направление привязано к зонам 2 раза,10,"
                              "10.0000,5.0000,5.0000,5.0000,2.5000,2.5000"}));
        const QStringList callers = Lines(month + QStringLiteral("/reconciliation-subscribers.csv"));
        QVERIFY(callers.contains(QStringLiteral("141160,вне сводной,вызывающий не в списке абонентов (channel),1,4,0,0,0,0")));
        QVERIFY(callers.contains(QStringLiteral("141102,в счёте,,2,4,5,0.6000,0.6000,5")));

        // The tariffs of the month beside its figures.
        QCOMPARE(Lines(month + QStringLiteral("/tariffs-periods.csv")),
                 QStringList({"id,id_tariff,tariff_xr,tariff_gb,imp_cnt,period_start,period_end",
                              "1,1,100,50,1,2026-01-01 00:00:00,2026-11-15 23:59:59",
                              "2,1,200,100,2,2026-11-16 00:00:00,2026-12-31 23:59:59",
                              "3,2,10,10,1,2026-01-01 00:00:00,2026-12-31 23:59:59",
                              "4,2,20,20,1,2026-11-20 00:00:00,2026-11-30 23:59:59"}));
        QCOMPARE(Lines(month + QStringLiteral("/tariffs-zones.csv")).size(), 6);
        QCOMPARE(Lines(month + QStringLiteral("/tariffs-groups.csv")).size(), 4);
        QVERIFY(QFileInfo::exists(month + QStringLiteral("/tariffs-countries.csv")));
        const QStringList info = Lines(month + QStringLiteral("/close-info.csv"));
        QVERIFY(info.contains(QStringLiteral("month,2026-11")));
        QVERIFY(info.contains(QStringLiteral("compareThreshold,300")));
        QVERIFY(!QString::fromUtf8(TestDb::ReadFile(month + QStringLiteral("/close-info.csv")))
                     .contains(TestDb::Password()));
        const QString manifest = QString::fromUtf8(TestDb::ReadFile(month + QStringLiteral("/MANIFEST.sha256")));
        for (const char* file : {"reconciliation.csv", "tariffs-periods.csv", "close-info.csv"})
            QVERIFY2(manifest.contains(QStringLiteral("  ") + QLatin1String(file) + '\n'), file);
        // 141101: 1.00 in October, 6.00 now.
        QVERIFY(Lines(month + QStringLiteral("/compare.csv")).contains(QStringLiteral("141101,1,1.00,4,6.00,500.0,скачок")));

        // The unpriced minutes per subscriber, by hand, and the close's own lines.
        const CliResult bySubscriber = CliResult::Run(
            {"--config", m_ini, "unpriced", "--from", "2026-11-01", "--to", "2026-11-30", "--by-subscriber"},
            m_dir.path());
        QCOMPARE(bySubscriber.status, 0);
        QCOMPARE(bySubscriber.out.split('\n', Qt::SkipEmptyParts),
                 QStringList({"abonent,cause,calls,minutes,summary_minutes",
                              "141102,нет периода цен на дату,1,10,10", "141103,нет тарифной зоны,1,1,1"}));
        for (const QString& line : callers.filter(QStringLiteral(",без цены,"))) {
            const QStringList f = line.split(',');
            QVERIFY2(bySubscriber.out.contains(QStringList({f[0], f[2], f[3], f[4], f[5]}).join(',') + '\n'),
                     qPrintable(line));
        }
        QCOMPARE(CliResult::Run({"--config", m_ini, "unpriced", "--from", "2026-11-01", "--to", "2026-11-30",
                                 "--by-subscriber", "--xlsx", m_dir.filePath("u.xlsx")},
                                m_dir.path())
                     .status,
                 2);

        // `check` names the overlapping periods of group 2.
        const CliResult check = CliResult::Run({"--config", m_ini, "check"}, m_dir.path());
        QCOMPARE(check.status, 0);
        QVERIFY2(check.err.contains(QStringLiteral("«Межгород» (id 2) перекрываются")), qPrintable(check.err));
        QVERIFY2(!check.err.contains(QStringLiteral("«Местная» (id 1) перекрываются")), qPrintable(check.err));
    }

    // A re-close after a price change and a late call: the delta per
    // subscriber with its reason, in the folder and on standard error, exit 8.
    void recloseShowsTheDelta()
    {
        PRICEL_REQUIRE_DB();
        HandFixture();
        const QString out = m_dir.filePath(QStringLiteral("again"));
        QCOMPARE(CliResult::Run({"--config", m_ini, "close-month", "--month", "2026-11", "--out", out}, m_dir.path())
                     .status,
                 9);
        // Nothing changed: no delta lines, the attention status only.
        const CliResult same = CliResult::Run(
            {"--config", m_ini, "close-month", "--month", "2026-11", "--out", out, "--force"}, m_dir.path());
        QCOMPARE(same.status, 9);
        QVERIFY2(same.err.contains(QStringLiteral("не изменило")), qPrintable(same.err));
        QCOMPARE(Lines(out + QStringLiteral("/2026-11/delta.csv")).size(), 1);

        // Group 1 from Nov 16 now 3.00 a minute; a late call of 141103 on Nov 28.
        TestDb::ExecAll({"update tivar_tarif.group_tariff_data set tariff_xr = 300 where id = 2",
                         "insert into tivar.connection (id, in_country, in_zone, in_ind, incomingCallTime, "
                         "calledNumber, out_country, out_zone, out_ind, duration) values "
                         "(13, 64,'141','103','2026-11-28 10:00:00','142100',64,'142','100',60)"});
        const CliResult changed = CliResult::Run(
            {"--config", m_ini, "close-month", "--month", "2026-11", "--out", out, "--force"}, m_dir.path());
        QVERIFY2(changed.status == 8, qPrintable(changed.err));
        QCOMPARE(Lines(out + QStringLiteral("/2026-11/delta.csv")),
                 QStringList({"abonent,prev_minutes,prev_xr_price,prev_gb_price,minutes,xr_price,gb_price,reason",
                              "141101,4,6.00,3.00,4,8.00,3.00,изменились тарифы (периоды цен)",
                              "141103,11,10.00,5.00,12,13.00,6.00,добавлено вызовов: 1; изменились тарифы (периоды "
                              "цен)"}));
        QVERIFY2(changed.err.contains(QStringLiteral("141101: 4 мин, Х/Р 6.00, ГБ 3.00 -> 4 мин, Х/Р 8.00")),
                 qPrintable(changed.err));
        // Every earlier close kept under a name of its own.
        QCOMPARE(Entries(out).size(), 3);
    }

    // The close's own boundaries: a re-close within one second finds a free
    // name for the kept folder; a killed run's leftover goes before the
    // "already closed" answer; a close running elsewhere is named as such.
    void closeBoundaries()
    {
        PRICEL_REQUIRE_DB();
        HandFixture();
        const QString out = m_dir.filePath(QStringLiteral("bounds"));
        QCOMPARE(CliResult::Run({"--config", m_ini, "close-month", "--month", "2026-11", "--out", out}, m_dir.path())
                     .status,
                 9);

        // The dated names of this second and the next few are taken already.
        const QDateTime now = QDateTime::currentDateTime();
        for (int s = 0; s < 30; ++s)
            QVERIFY(QDir(out).mkdir(
                QStringLiteral("2026-11.replaced-") + now.addSecs(s).toString(QStringLiteral("yyyyMMdd-HHmmss"))));
        const CliResult forced = CliResult::Run(
            {"--config", m_ini, "close-month", "--month", "2026-11", "--out", out, "--force"}, m_dir.path());
        QVERIFY2(forced.status == 9, qPrintable(forced.err));
        QVERIFY2(forced.err.contains(QStringLiteral(".replaced-")), qPrintable(forced.err));
        QCOMPARE(Entries(out).filter(QStringLiteral("2026-11.replaced-")).size(), 31);

        QVERIFY(QDir(out).mkdir(QStringLiteral(".2026-11.partial-999999")));
        const CliResult again =
            CliResult::Run({"--config", m_ini, "close-month", "--month", "2026-11", "--out", out}, m_dir.path());
        QCOMPARE(again.status, 6);
        QVERIFY(!QFileInfo::exists(out + QStringLiteral("/.2026-11.partial-999999")));

        // This process holds the month's lock as a running close would.
        QLockFile lock(out + QStringLiteral("/.2026-11.lock"));
        QVERIFY(lock.tryLock(0));
        const CliResult busy = CliResult::Run(
            {"--config", m_ini, "close-month", "--month", "2026-11", "--out", out, "--force"}, m_dir.path());
        QCOMPARE(busy.status, 7);
        QVERIFY2(busy.err.contains(QStringLiteral("закрывает другой процесс")), qPrintable(busy.err));
        QVERIFY2(!busy.err.contains(QStringLiteral("не закрыт")), qPrintable(busy.err));
        lock.unlock();
    }

    // Calls the switch commits while the month is being closed, during its
    // first read of the calls and after it: each is in every file of the
    // month or in none, the files agree with each other, and no insert waits
    // for a row lock of the close.
    void closeReadsOneSnapshot()
    {
        PRICEL_REQUIRE_DB();
        HandFixture();
        TestDb::ExecAll({
            // 141104 calls only during the close; it is a station direction and a centre's number.
            "insert into tivar.channel (country, zone, ind, ac, point) values (64,'141','104',1,4)",
            "insert into tivar.ind (country, zone, ind, ispipe) values (64,'141','104',1)",
            "insert into tivar.cues_index (id_cues, ind) values (1, '141104')",
            // Enough calls of 141102 for every job of the close to take a while
            // (at no price, so that the DBF holds the amounts).
            "insert into tivar_tarif.group_tariff_data (id, id_tariff, tariff_xr, tariff_gb, imp_cnt, period_start, "
            "period_end) values (5, 4, 0, 0, 0, '2026-01-01 00:00:00', '2026-12-31 23:59:59')",
            "insert into tivar_tarif.zone values (64, '148', '', 4)",
            "insert into tivar.connection (in_country, in_zone, in_ind, incomingCallTime, calledNumber, out_country, "
            "out_zone, out_ind, duration) select 64, '141', '102', '2026-11-02 00:00:00' + interval seq second, "
            "concat('148', lpad(seq % 1000, 3, '0')), 64, '148', lpad(seq % 1000, 3, '0'), 10 + seq % 300 from "
            "tivar.seq_1_to_600000",
        });
        const QString out = m_dir.filePath(QStringLiteral("snapshot"));
        QProcess close;
        close.setWorkingDirectory(m_dir.path());
        close.start(QStringLiteral(PRICEL_CLI),
                    {"--config", m_ini, "close-month", "--month", "2026-11", "--out", out});
        QVERIFY(close.waitForStarted());
        auto reap = qScopeGuard([&close] {
            close.kill();
            close.waitForFinished();
        });
        // The close's first read of the month's calls, whichever statement makes it.
        const QString firstRead = QStringLiteral(
            "select count(*) from information_schema.processlist where info like 'create temporary table month_calls%' "
            "or info like 'create temporary table duration as select%'");
        const QString anyRead = QStringLiteral(
            "select count(*) from information_schema.processlist where user = '%1' and command = 'Query' and info "
            "not like '%processlist%'").arg(TestDb::User());
        QElapsedTimer waited;
        waited.start();
        while (close.state() == QProcess::Running && TestDb::Rows(firstRead).value(0) == QLatin1String("0") &&
               waited.elapsed() < 60000)
            QTest::qWait(5);
        QVERIFY2(close.state() == QProcess::Running, "the close ended before its first read could be seen");

        const QString lockWaits = QStringLiteral(
            "select variable_value from information_schema.global_status where variable_name = 'INNODB_ROW_LOCK_WAITS'");
        const QString waitsBefore = TestDb::Rows(lockWaits).value(0);
        TestDb::Exec(QStringLiteral("set session innodb_lock_wait_timeout = 1"));
        auto timeout = qScopeGuard([] { TestDb::Exec(QStringLiteral("set session innodb_lock_wait_timeout = default")); });
        const auto insert = [](const char* values) {
            TestDb::Exec(QStringLiteral("insert into tivar.connection (in_country, in_zone, in_ind, incomingCallTime, "
                                        "calledNumber, out_country, out_zone, out_ind, duration) values ") +
                         QLatin1String(values));
        };
        // During the first read: a priced call and one to a destination without a zone.
        insert("(64,'141','104','2026-11-03 09:00:00','142101',64,'142','101',125), "
               "(64,'141','104','2026-11-03 09:10:00','777101',64,'777','101',61)");
        // After it, while later jobs of the close run.
        while (close.state() == QProcess::Running && TestDb::Rows(firstRead).value(0) != QLatin1String("0"))
            QTest::qWait(5);
        while (close.state() == QProcess::Running && TestDb::Rows(anyRead).value(0) == QLatin1String("0") &&
               waited.elapsed() < 60000)
            QTest::qWait(5);
        const bool later = close.state() == QProcess::Running;
        insert("(64,'141','104','2026-11-04 09:00:00','142102',64,'142','102',300)");
        const QString waitsAfter = TestDb::Rows(lockWaits).value(0);
        QVERIFY(close.state() == QProcess::NotRunning || close.waitForFinished(120000));
        reap.dismiss();
        const QString err = QString::fromUtf8(close.readAllStandardError());
        QVERIFY2(close.exitStatus() == QProcess::NormalExit && close.exitCode() == 9, qPrintable(err));
        QCOMPARE(waitsAfter, waitsBefore);
        QVERIFY2(later, "the close ended before the second insert");

        const QString month = out + QStringLiteral("/2026-11");
        // 141104 as each file has it: minutes of the summary, plain and split;
        // calls and minutes of the reconciliation; calls of the statistics;
        // its line in the centre's letter; its unpriced destination.
        const auto minutesOf = [&month](const char* file) {
            qint64 sum = -1;
            for (const QString& line : Lines(month + '/' + QLatin1String(file)).mid(1))
                if (line.startsWith(QStringLiteral("141104,")))
                    sum = std::max<qint64>(sum, 0) + line.split(',').at(1).toLongLong();
            return sum;
        };
        const qint64 plain = minutesOf("summary.csv");
        const qint64 split = minutesOf("summary-split.csv");
        qint64 reconciledCalls = 0, reconciledMinutes = 0;
        for (const QString& line : Lines(month + QStringLiteral("/reconciliation-subscribers.csv")))
            if (line.startsWith(QStringLiteral("141104,"))) {
                reconciledCalls += line.split(',').at(3).toLongLong();
                reconciledMinutes += line.split(',').at(5).toLongLong();
            }
        qint64 directionCalls = 0;
        for (const QString& line : Lines(month + QStringLiteral("/directions-station.csv")))
            if (line.startsWith(QStringLiteral("64-141104,")))
                directionCalls = line.split(',').at(1).toLongLong();
        const bool inLetter = QString::fromUtf8(TestDb::ReadFile(month + QStringLiteral("/letters/centre-1.txt")))
                                  .contains(QStringLiteral("141104"));
        const bool inUnpriced = QString::fromUtf8(TestDb::ReadFile(month + QStringLiteral("/unpriced.csv")))
                                    .contains(QStringLiteral("\n64,777,101,"));
        const QString seen = QStringLiteral("summary %1, split %2, reconciliation %3 calls %4 min, statistics %5, "
                                            "letter %6, unpriced %7")
                                 .arg(plain)
                                 .arg(split)
                                 .arg(reconciledCalls)
                                 .arg(reconciledMinutes)
                                 .arg(directionCalls)
                                 .arg(inLetter)
                                 .arg(inUnpriced);
        // 141104 is listed, so the summary always has its line.
        QVERIFY2(plain == reconciledMinutes && split == plain && directionCalls == reconciledCalls &&
                     inLetter == (plain > 0) && inUnpriced == (reconciledCalls == 2 || reconciledCalls == 3),
                 qPrintable(seen));
        QVERIFY2(reconciledCalls == 0 || reconciledCalls == 2 || reconciledCalls == 3, qPrintable(seen));

        // The files agree: the summary's minutes are the reconciliation's
        // priced and unpriced ones, and the unpriced report's are its unpriced.
        qint64 summaryMinutes = 0, unpricedMinutes = 0, billed = 0, without = 0;
        for (const QString& line : Lines(month + QStringLiteral("/summary.csv")).mid(1))
            summaryMinutes += line.split(',').at(1).toLongLong();
        for (const QString& line : Lines(month + QStringLiteral("/unpriced.csv")).mid(1))
            unpricedMinutes += line.split(',').at(7).toLongLong();
        for (const QString& line : Lines(month + QStringLiteral("/reconciliation.csv")).mid(1)) {
            const QStringList f = line.split(',');
            if (f.at(0) == QStringLiteral("в счёте"))
                billed += f.at(4).toLongLong();
            else if (f.at(0) == QStringLiteral("без цены"))
                without += f.at(4).toLongLong();
        }
        QCOMPARE(summaryMinutes, billed + without);
        QCOMPARE(unpricedMinutes, without);
    }

    // A month that lives only in its year's archive is closed from there:
    // the same files as when its calls were in the current records.
    void closesFromTheArchive()
    {
        PRICEL_REQUIRE_DB();
        HandFixture();
        // The hand month eleven years back, where an archive table exists.
        TestDb::ExecAll({
            "update tivar.connection set incomingCallTime = incomingCallTime - interval 11 year",
            "update tivar_tarif.group_tariff_data set period_start = period_start - interval 11 year, "
            "period_end = period_end - interval 11 year",
        });
        const QString current = m_dir.filePath(QStringLiteral("from-current"));
        const CliResult before = CliResult::Run(
            {"--config", m_ini, "close-month", "--month", "2015-11", "--out", current}, m_dir.path());
        QVERIFY2(before.status == 9, qPrintable(before.err));
        QVERIFY2(!before.err.contains(QStringLiteral("архив")), qPrintable(before.err));

        // November moves to the archive of 2015; October stays.
        TestDb::ExecAll({
            "insert into tivar_archive.connection_2015 select * from tivar.connection where incomingCallTime >= "
            "'2015-11-01 00:00:00'",
            "delete from tivar.connection where incomingCallTime >= '2015-11-01 00:00:00'",
        });
        const QString archived = m_dir.filePath(QStringLiteral("from-archive"));
        const CliResult after = CliResult::Run(
            {"--config", m_ini, "close-month", "--month", "2015-11", "--out", archived}, m_dir.path());
        QVERIFY2(after.status == 9, qPrintable(after.err));
        QVERIFY2(after.err.contains(QStringLiteral("по архиву вызовов 2015 года")), qPrintable(after.err));
        const QString a = current + QStringLiteral("/2015-11");
        const QString b = archived + QStringLiteral("/2015-11");
        QCOMPARE(Lines(a + QStringLiteral("/summary.csv")).size(), 4);
        for (const QString& line : Lines(a + QStringLiteral("/MANIFEST.csv")).mid(1)) {
            const QString file = line.split(',').at(0);
            if (file.endsWith(QLatin1String(".xlsx")) || file == QLatin1String("close-info.csv"))
                continue; // a workbook and the run's own record carry the time of the close
            QVERIFY2(TestDb::ReadFile(a + '/' + file) == TestDb::ReadFile(b + '/' + file), qPrintable(file));
        }
        QVERIFY(Lines(b + QStringLiteral("/close-info.csv")).contains(QStringLiteral("month_archive,2015")));

        // The comparison reads it from there too.
        const CliResult compare = CliResult::Run({"--config", m_ini, "compare", "--month", "2015-11"}, m_dir.path());
        QVERIFY2(compare.out.contains(QStringLiteral("141101,1,1.00,4,6.00,500.0,скачок")), qPrintable(compare.out));
    }

    // A send that hands over no letter does not say letters wait for the dialer.
    void failedSendSaysNoLettersWait()
    {
        PRICEL_REQUIRE_DB();
        HandFixture();
        QTemporaryDir sendDir;
        const QString ini = TestDb::WriteIni(
            sendDir.path(), {{"Application/dialerini", sendDir.filePath(QStringLiteral("missing/Dialer.ini"))}});
        const CliResult r = CliResult::Run(
            {"--config", ini, "close-month", "--month", "2026-11", "--out", sendDir.filePath("m"), "--send"},
            sendDir.path());
        QCOMPARE(r.status, 4);
        QVERIFY(QFileInfo::exists(sendDir.filePath(QStringLiteral("m/2026-11/MANIFEST.sha256"))));
        QVERIFY2(!r.err.contains(QStringLiteral("wait for")), qPrintable(r.err));
    }

private:
    QTemporaryDir m_dir;
    QString m_ini;
};

PRICEL_TEST_MAIN(QCoreApplication, MonthAuditTest)
#include "month-audit-test.moc"
