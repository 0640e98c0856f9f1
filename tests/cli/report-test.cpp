#include "CCentreReport.h"
#include "CliRunner.h"
#include "TestDb.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class CliReportTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        PRICEL_REQUIRE_DB();
        qunsetenv("DISPLAY");
        QVERIFY(m_dir.isValid());
        TestDb::Clear();
        TestDb::ExecAll({
            "insert into tivar.cues (id, description, destindex) values (1, 'Север', '141100'), (2, 'Юг', '142100')",
            "insert into tivar.cues_index (id_cues, ind) values (1, '141001')",
            "insert into tivar.connection (in_country, in_zone, in_ind, incomingCallTime, out_country, out_zone, "
            "out_ind, duration) "
            "values (64, '141', '001', '2025-12-31 10:00:00', 7, '495', '100', 61)",
        });
        QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("dialer/out")));
        QFile ini(m_dir.path() + QStringLiteral("/dialer/Dialer.ini"));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[Other]\r\nEditNumber=5\r\n");
        ini.close();
        m_ini = TestDb::WriteIni(m_dir.path(), {{"Application/dialerini", m_dir.path() + "/dialer/Dialer.ini"}});
    }

    void badArguments_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("no month") << QStringList {"report", "--all"};
        QTest::newRow("bad month") << QStringList {"report", "--month", "2025-13", "--all"};
        QTest::newRow("month as date") << QStringList {"report", "--month", "2025-12-01", "--all"};
        QTest::newRow("neither") << QStringList {"report", "--month", "2025-12"};
        QTest::newRow("both") << QStringList {"report", "--month", "2025-12", "--all", "--centre", "1"};
        QTest::newRow("centre not a number") << QStringList {"report", "--month", "2025-12", "--centre", "1'"};
        QTest::newRow("no such centre") << QStringList {"report", "--month", "2025-12", "--centre", "9"};
    }
    void badArguments()
    {
        QFETCH(QStringList, args);
        const CliResult r = CliResult::Run(QStringList {"--config", m_ini} + args, m_dir.path());
        QCOMPARE(r.status, 2);
        QVERIFY(r.out.isEmpty());
        QVERIFY(!r.err.isEmpty());
    }

    void printsTheLetters()
    {
        const CliResult r = CliResult::Run({"--config", m_ini, "report", "--month", "2025-12", "--all"}, m_dir.path());
        QCOMPARE(r.status, 0);
        const QString tmpl = CCentreReport::DefaultTemplate();
        QCOMPARE(r.out,
            CCentreReport::Format(CCentreReport::ApplyTemplate(tmpl, "Север", "декабрь"), {{"141001", "2", QVariant()}})
                + CCentreReport::Format(CCentreReport::ApplyTemplate(tmpl, "Юг", "декабрь"), {}));
        QVERIFY(!QFile::exists(m_dir.path() + "/dialer/schedules.xml"));
    }

    void sends()
    {
        const CliResult r = CliResult::Run(
            {"--config", m_ini, "report", "--month", "2025-12", "--centre", "2", "--send"}, m_dir.path());
        QCOMPARE(r.status, 0);
        QVERIFY(r.out.startsWith(QStringLiteral("Не прерывать")));
        QVERIFY(r.err.contains("\"Dialer\" was not found"));
        QVERIFY(QFile::exists(m_dir.path() + "/dialer/out/s5"));
        QCOMPARE(TestDb::ReadFile(m_dir.path() + "/dialer/Dialer.ini"), QByteArray("[Other]\r\nEditNumber=6\r\n"));

        // A letter that cannot be written: status 4.
        QVERIFY(QDir(m_dir.path() + "/dialer/out").removeRecursively());
        const CliResult failed
            = CliResult::Run({"--config", m_ini, "report", "--month", "2025-12", "--all", "--send"}, m_dir.path());
        QCOMPARE(failed.status, 4);
        QVERIFY(failed.err.contains("could not be written"));
        QCOMPARE(TestDb::ReadFile(m_dir.path() + "/dialer/Dialer.ini"), QByteArray("[Other]\r\nEditNumber=6\r\n"));
    }

private:
    QTemporaryDir m_dir;
    QString m_ini;
};

QTEST_GUILESS_MAIN(CliReportTest)
#include "report-test.moc"
