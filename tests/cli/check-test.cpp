#include "CliRunner.h"
#include "TestDb.h"

#include <QDate>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>


class CliCheckTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QFile ini(m_dir.filePath(QStringLiteral("p.ini")));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[DataBase]\nhost=?\n");
        ini.close();
        QVERIFY(QDir(m_dir.path()).mkdir(QStringLiteral("sub")));
        QVERIFY(QFile::link(m_dir.path(), m_dir.filePath(QStringLiteral("link"))));
    }

    // Every argument the tool refuses, before it starts anything. "%D" stands
    // for a folder holding p.ini, sub/ and link (a link to the folder itself).
    void badArguments_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        const QStringList period {"--config", "%D/p.ini", "--from", "2026-11-01", "--to", "2026-11-30"};
        const QStringList statement = QStringList {"statement", "--abonent", "141101"} + period;
        const QStringList summary = QStringList {"summary"} + period;
        const QString nextYear = QString::number(QDate::currentDate().year() + 1);
        QTest::newRow("nothing") << QStringList {} << "no command given";
        QTest::newRow("unknown command") << QStringList {"bill"} << "unknown command: bill";
        QTest::newRow("unknown option") << QStringList {"check", "--bogus"} << "bogus";
        QTest::newRow("config without file") << QStringList {"check", "--config"} << "config";
        QTest::newRow("two commands") << QStringList {"check", "check"} << "unexpected arguments";
        QTest::newRow("archive 0000") << summary + QStringList {"--archive", "0000"} << "--archive wants a year from 1990 to";
        QTest::newRow("archive before 1990") << statement + QStringList {"--archive", "1989"} << "not \"1989\"";
        QTest::newRow("archive of next year") << summary + QStringList {"--archive", nextYear} << "--archive wants a year";
        QTest::newRow("summary period inverted")
            << QStringList {"summary", "--from", "2026-11-30", "--to", "2026-11-01"} << "the period starts after it ends";
        QTest::newRow("statement period inverted")
            << QStringList {"statement", "--abonent", "141101", "--from", "2026-12-01", "--to", "2026-11-30"}
            << "--from 2026-12-01 is later than --to 2026-11-30";
        QTest::newRow("dbf and xlsx one file") << summary + QStringList {"--dbf", "%D/s.dbf", "--xlsx", "%D/sub/../s.dbf"}
                                               << "--xlsx names the same file as --dbf";
        QTest::newRow("one file through a link") << summary + QStringList {"--dbf", "%D/s.dbf", "--xlsx", "%D/link/s.dbf"}
                                                 << "--xlsx names the same file as --dbf";
        QTest::newRow("dbf over the configuration")
            << summary + QStringList {"--dbf", "%D/sub/../p.ini"} << "--dbf names the same file as the configuration file";
        QTest::newRow("workbook over the configuration")
            << QStringList {"statement", "--abonent", "141101", "--from", "2026-11-01", "--to", "2026-11-30", "-config",
                            "%D/p.ini", "--xlsx", "%D/link/p.ini"}
            << "--xlsx names the same file as the configuration file";
        QTest::newRow("dbf is a folder") << summary + QStringList {"--dbf", "%D/sub"} << "--dbf names a folder";
        QTest::newRow("empty dbf name") << summary + QStringList {"--dbf="} << "--dbf wants a file name";
        QTest::newRow("missing configuration") << QStringList {"--config", "%D/none.ini", "check"}
                                               << "the configuration file %D/none.ini does not exist";
        QTest::newRow("missing configuration, one dash") << QStringList {"-config", "%D/none.ini", "check"}
                                                         << "the configuration file %D/none.ini does not exist";
        QTest::newRow("configuration is a folder") << QStringList {"check", "--config=%D/sub"}
                                                   << "the configuration file %D/sub cannot be read";
    }
    void badArguments()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        args.replaceInStrings(QStringLiteral("%D"), m_dir.path());
        message.replace(QStringLiteral("%D"), m_dir.path());
        const CliResult r = CliResult::Run(args, m_dir.path());
        QCOMPARE(r.status, 2);
        QVERIFY2(r.err.contains(QStringLiteral("usage: pricel-cli")), qPrintable(r.err));
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
        QVERIFY(r.out.isEmpty());
        QVERIFY(!QFile::exists(m_dir.filePath(QStringLiteral("Log.txt")))); // nothing was started
        QVERIFY(!QFile::exists(m_dir.filePath(QStringLiteral("s.dbf"))));
    }

    // An output that is the file standard output goes to would be written twice.
    void outputIsStandardOutput()
    {
        const QString csv = m_dir.filePath(QStringLiteral("out.csv"));
        const CliResult r = CliResult::Run({"--config", m_dir.filePath(QStringLiteral("p.ini")), "summary", "--from",
                                            "2026-11-01", "--to", "2026-11-30", "--dbf", csv},
                                           m_dir.path(), csv);
        QCOMPARE(r.status, 2);
        QVERIFY2(r.err.contains(QStringLiteral("--dbf names the file that standard output goes to")), qPrintable(r.err));
    }

    // A configuration the process may not read (root reads everything).
    void unreadableConfiguration()
    {
        if (::geteuid() == 0)
            QSKIP("root reads every file");
        const QString ini = m_dir.filePath(QStringLiteral("secret.ini"));
        QVERIFY(QFile::copy(m_dir.filePath(QStringLiteral("p.ini")), ini));
        QVERIFY(QFile::setPermissions(ini, QFileDevice::WriteOwner));
        const CliResult r = CliResult::Run({"--config", ini, "check"}, m_dir.path());
        QCOMPARE(r.status, 2);
        QVERIFY2(r.err.contains(QStringLiteral("the configuration file %1 cannot be read").arg(ini)), qPrintable(r.err));
    }

    void checkConnects_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("--config first") << QStringList {"--config", "%I", "check"};
        QTest::newRow("-config first") << QStringList {"-config", "%I", "check"};
        QTest::newRow("-config last") << QStringList {"check", "-config", "%I"};
        QTest::newRow("--config=") << QStringList {"--config=%I", "check"};
    }
    void checkConnects()
    {
        PRICEL_REQUIRE_DB();
        QFETCH(QStringList, args);
        QTemporaryDir dir;
        args.replaceInStrings(QStringLiteral("%I"), TestDb::WriteIni(dir.path()));
        const CliResult r = CliResult::Run(args, dir.path());
        QCOMPARE(r.status, 0);
        QCOMPARE(r.out, QStringLiteral("ok\n"));
        const QByteArray log = TestDb::ReadFile(dir.filePath(QStringLiteral("Log.txt")));
        QVERIFY(log.contains("Started\n\n\xCF\xF0\xEE\xF7\xE8\xF2\xE0\xEB\xE8 INI\n"));
        QVERIFY(log.contains("\n\xCF\xEE\xE4\xEA\xEB\xFE\xF7\xE5\xED\xE0 \xC1\xC4 \xF1\xF2\xF0\xE0\xED\n"));
        QVERIFY(log.endsWith("\nStopped\n"));
    }

    // Without the call records only the reference windows can work: not "ok".
    void checkWithoutCallRecords()
    {
        PRICEL_REQUIRE_DB();
        QTemporaryDir dir;
        const QString ini = TestDb::WriteIni(dir.path(), {{QStringLiteral("DataBase/db_country_name"), QStringLiteral("nowhere")}});
        const CliResult r = CliResult::Run({QStringLiteral("--config"), ini, QStringLiteral("check")}, dir.path());
        QCOMPARE(r.status, 3);
        QVERIFY(r.out.isEmpty());
        QVERIFY2(r.err.contains(QStringLiteral("the call-record database nowhere is not connected")), qPrintable(r.err));
    }

    // "ok" that cannot be written is no success.
    void checkToFullDevice()
    {
        PRICEL_REQUIRE_DB();
        QTemporaryDir dir;
        const CliResult r
            = CliResult::Run({QStringLiteral("--config"), TestDb::WriteIni(dir.path()), QStringLiteral("check")}, dir.path(),
                             QStringLiteral("/dev/full"));
        QCOMPARE(r.status, 4);
        QVERIFY2(r.err.contains(QStringLiteral("standard output could not be written completely")), qPrintable(r.err));
    }

    void checkFails()
    {
        PRICEL_REQUIRE_DB();
        QTemporaryDir dir;
        const QString ini = TestDb::WriteIni(dir.path(), {{QStringLiteral("DataBase/password"), QStringLiteral("nope")}});
        const CliResult r = CliResult::Run({QStringLiteral("check"), QStringLiteral("--config"), ini}, dir.path());
        QCOMPARE(r.status, 3);
        QVERIFY(r.out.isEmpty());
        QVERIFY2(r.err.contains(QStringLiteral("Access denied")), qPrintable(r.err));
        QVERIFY(r.err.contains(QStringLiteral("Соединение с БД тарифов не произведено")));
    }

    // Repeated rows of an old site that multiply statement rows are listed on
    // standard error; the databases are there, so "ok" and 0 as before.
    void checkListsDuplicates()
    {
        PRICEL_REQUIRE_DB();
        TestDb::Clear();
        TestDb::DropUniqueKeys();
        TestDb::ExecAll({"insert into tivar_tarif.country (country, groups, name) values (7, 0, 'Россия'), (7, 1, 'РФ')",
                         "insert into tivar_tarif.zone values (7,'495','101',1), (7,'495','101',2), (7,'812',NULL,1), "
                         "(7,'812','',1)",
                         "insert into tivar.cues (id, description) values (1, 'Север')",
                         "insert into tivar.cues_index (id_cues, ind) values (1, '141001'), (1, '141001')"});
        QTemporaryDir dir;
        const QString ini = TestDb::WriteIni(dir.path());
        CliResult r = CliResult::Run({QStringLiteral("--config"), ini, QStringLiteral("check")}, dir.path());
        QCOMPARE(r.status, 0);
        QCOMPARE(r.out, QStringLiteral("ok\n"));
        for (const QString& line :
             {QStringLiteral("повторяющиеся строки"),
              QStringLiteral("  Страна 7 стоит в списке стран тарификации 2 раза: «Россия» (группа 0), «РФ» (группа 1).\n"),
              QStringLiteral("  Зона страна 7, МИ 495, НИ 101 стоит в списке зон 2 раза (тарифы 1, 2).\n"),
              QStringLiteral("  Зона страна 7, МИ 812, НИ пусто (вся зона) стоит в списке зон 2 раза (тарифы 1, 1).\n"),
              QStringLiteral("  Индекс 141001 стоит у ЦУЭСа «Север» (id 1) 2 раза.\n")})
            QVERIFY2(r.err.contains(line), qPrintable(r.err));

        TestDb::Clear();
        r = CliResult::Run({QStringLiteral("--config"), ini, QStringLiteral("check")}, dir.path());
        QCOMPARE(r.status, 0);
        QVERIFY2(!r.err.contains(QStringLiteral("повтор")), qPrintable(r.err));
    }

private:
    QTemporaryDir m_dir;
};

QTEST_GUILESS_MAIN(CliCheckTest)
#include "check-test.moc"
