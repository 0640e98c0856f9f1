#include "shell/db/CConnectionSequence.h"
#include "CliRunner.h"
#include "StallProxy.h"
#include "TestDb.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// The batch tool among other runs and with a server that stops answering.
class CliFaultsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        PRICEL_REQUIRE_DB();
        TestDb::Clear();
        TestDb::ExecAll({
            "insert into tivar.channel (country, zone, ind, ac, point) values (64,'141','101',1,1), "
            "(64,'141','102',1,2)",
            "insert into tivar_tarif.group_tariff (id, date, tariff_xr, tariff_gb, imp_cnt, name) values "
            "(1, now(), '1', '2', 1, 'Местная'), (2, now(), '2', '4', 2, 'СНГ')",
            "insert into tivar_tarif.group_tariff_data (id_tariff, tariff_xr, tariff_gb, imp_cnt, period_start, "
            "period_end) "
            "values (1, 50, 60, 1, '2026-01-01 00:00:00', '2026-12-31 23:59:59'), "
            "(2, 300, 0, 6, '2026-01-01 00:00:00', '2026-12-31 23:59:59')",
            "insert into tivar_tarif.zone values (64, '141', NULL, 1), (7, '495', '', 2)",
            "insert into tivar.connection (in_country, in_zone, in_ind, incomingCallTime, calledNumber, out_country, "
            "out_zone, out_ind, duration) values (64,'141','101','2026-11-02 10:00:00','141102',64,'141','102',66), "
            "(64,'141','102','2026-10-03 10:00:00','495100',7,'495','100',60)",
        });
        QVERIFY(m_dir.isValid());
    }

    // Two summaries started together on one server (two operators, or the
    // window and a monthly script) both give the rows of a lone run.
    void twoSummariesAtOnce()
    {
        const QString ini = TestDb::WriteIni(m_dir.path());
        const QStringList november{"--config", ini, "summary", "--from", "2026-11-01", "--to", "2026-11-30"};
        const QStringList year{"--config", ini, "summary", "--from", "2026-01-01", "--to", "2026-12-31", "--split"};
        const CliResult aloneNovember = CliResult::Run(november, m_dir.path());
        const CliResult aloneYear = CliResult::Run(year, m_dir.path());
        QVERIFY2(aloneNovember.status == 0 && aloneYear.status == 0, qPrintable(aloneNovember.err + aloneYear.err));
        QVERIFY(aloneNovember.out != aloneYear.out);
        for (int round = 0; round < 5; ++round) {
            QProcess a, b;
            a.setWorkingDirectory(m_dir.path());
            b.setWorkingDirectory(m_dir.path());
            a.start(QStringLiteral(PRICEL_CLI), november);
            b.start(QStringLiteral(PRICEL_CLI), year);
            QVERIFY(a.waitForFinished(60000) && b.waitForFinished(60000));
            QVERIFY2(a.exitCode() == 0, a.readAllStandardError().constData());
            QVERIFY2(b.exitCode() == 0, b.readAllStandardError().constData());
            QCOMPARE(QString::fromUtf8(a.readAllStandardOutput()), aloneNovember.out);
            QCOMPARE(QString::fromUtf8(b.readAllStandardOutput()), aloneYear.out);
        }
    }

    // A server that accepts and never answers (a paused process) ends the
    // run within the configured time-out: exit 3 with a message.
    void stalledServer_data()
    {
        QTest::addColumn<QString>("command");
        QTest::newRow("check") << "check";
        QTest::newRow("summary") << "summary";
    }
    void stalledServer()
    {
        QFETCH(QString, command);
        StallProxy stalled(0);
        const QString ini =
            TestDb::WriteIni(m_dir.path(), {{QStringLiteral("DataBase/port"), QString::number(stalled.Port())},
                                            {QStringLiteral("DataBase/timeout"), QStringLiteral("2")}});
        QStringList args{"--config", ini, command};
        if (command == QLatin1String("summary"))
            args << "--from"
                 << "2026-11-01"
                 << "--to"
                 << "2026-11-30";
        const CliResult r = CliResult::Run(args, m_dir.path());
        QCOMPARE(r.status, 3); // -1 would mean it was still waiting after a minute
        QVERIFY2(r.err.contains(CConnectionSequence::kTariffFailed), qPrintable(r.err));
        QVERIFY(r.out.isEmpty());
    }

    // A run that fails leaves its error in the log, not only on standard error.
    void failureIsLogged()
    {
        QTemporaryDir dir;
        // A database without the switch's tables: the server refuses the first work table.
        const QString ini = TestDb::WriteIni(
            dir.path(), {{QStringLiteral("DataBase/db_country_name"), QStringLiteral("tivar_archive")}});
        const CliResult r =
            CliResult::Run({"--config", ini, "summary", "--from", "2026-11-01", "--to", "2026-11-30"}, dir.path());
        QCOMPARE(r.status, 3);
        QVERIFY2(r.err.contains(QLatin1String("tivar_archive.channel")), qPrintable(r.err));
        const QByteArray log = TestDb::ReadFile(dir.filePath(QStringLiteral("Log.txt")));
        const QByteArray entry = TestDb::Cp1251(QStringLiteral("Команда завершилась с ошибкой: ")).toLatin1();
        const qsizetype at = log.indexOf(entry);
        QVERIFY2(at >= 0, log.constData());
        const QByteArray line = log.mid(at, log.indexOf('\n', at) - at);
        QVERIFY2(line.contains("tivar_archive.channel"), line.constData());
    }

private:
    QTemporaryDir m_dir;
};

QTEST_GUILESS_MAIN(CliFaultsTest)
#include "faults-test.moc"
