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
        const QStringList period{"--config", "%D/p.ini", "--from", "2026-11-01", "--to", "2026-11-30"};
        const QStringList statement = QStringList{"statement", "--abonent", "141101"} + period;
        const QStringList summary = QStringList{"summary"} + period;
        const QString nextYear = QString::number(QDate::currentDate().year() + 1);
        QTest::newRow("nothing") << QStringList{} << "no command given";
        QTest::newRow("unknown command") << QStringList{"bill"} << "unknown command: bill";
        QTest::newRow("unknown option") << QStringList{"check", "--bogus"} << "bogus";
        QTest::newRow("config without file") << QStringList{"check", "--config"} << "config";
        QTest::newRow("two commands") << QStringList{"check", "check"} << "unexpected arguments";
        QTest::newRow("archive 0000") << summary + QStringList{"--archive", "0000"}
                                      << "--archive wants a year from 1990 to";
        QTest::newRow("archive before 1990") << statement + QStringList{"--archive", "1989"} << "not \"1989\"";
        QTest::newRow("archive of next year")
            << summary + QStringList{"--archive", nextYear} << "--archive wants a year";
        QTest::newRow("summary period inverted") << QStringList{"summary", "--from", "2026-11-30", "--to", "2026-11-01"}
                                                 << "the period starts after it ends";
        QTest::newRow("statement period inverted")
            << QStringList{"statement", "--abonent", "141101", "--from", "2026-12-01", "--to", "2026-11-30"}
            << "--from 2026-12-01 is later than --to 2026-11-30";
        QTest::newRow("dbf and xlsx one file")
            << summary + QStringList{"--dbf", "%D/s.dbf", "--xlsx", "%D/sub/../s.dbf"}
            << "--xlsx names the same file as --dbf";
        QTest::newRow("one file through a link")
            << summary + QStringList{"--dbf", "%D/s.dbf", "--xlsx", "%D/link/s.dbf"}
            << "--xlsx names the same file as --dbf";
        QTest::newRow("dbf over the configuration") << summary + QStringList{"--dbf", "%D/sub/../p.ini"}
                                                    << "--dbf names the same file as the configuration file";
        QTest::newRow("workbook over the configuration")
            << QStringList{"statement",  "--abonent", "141101",   "--from", "2026-11-01",   "--to",
                           "2026-11-30", "-config",   "%D/p.ini", "--xlsx", "%D/link/p.ini"}
            << "--xlsx names the same file as the configuration file";
        QTest::newRow("dbf is a folder") << summary + QStringList{"--dbf", "%D/sub"} << "--dbf names a folder";
        QTest::newRow("empty dbf name") << summary + QStringList{"--dbf="} << "--dbf wants a file name";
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

    // A configuration that is missing, unreadable or holds a value that is
    // not one for its key: named on standard error (file, key, value, what
    // is wrong) in Russian, exit 2, nothing started. Without it the tool ran
    // on defaults and blamed the login ("Unknown server host '?'").
    void badConfiguration_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("message");
        const QStringList check{"--config", "%D/bad.ini", "check"};
        QTest::newRow("missing") << QStringList{"--config", "%D/none.ini", "check"} << QByteArray()
                                 << "pricel-cli: Файл настроек %D/none.ini не найден\n";
        QTest::newRow("missing, one dash") << QStringList{"-config", "%D/none.ini", "check"} << QByteArray()
                                           << "pricel-cli: Файл настроек %D/none.ini не найден\n";
        QTest::newRow("a folder") << QStringList{"check", "--config=%D/sub"} << QByteArray()
                                  << "pricel-cli: Файл настроек %D/sub не читается: это папка\n";
        QTest::newRow("comment after the port")
            << check << QByteArray("[DataBase]\nhost=127.0.0.1\nport=34414 ;comment\n")
            << "pricel-cli: Файл настроек %D/bad.ini: в разделе [DataBase] ключ port = «34414 ;comment»: не целое "
               "число "
               "(комментарий пишется отдельной строкой, начиная с «;»)\n";
        QTest::newRow("port too large") << check << QByteArray("[DataBase]\nport=99999999999\n")
                                        << "pricel-cli: Файл настроек %D/bad.ini: в разделе [DataBase] ключ port = "
                                           "«99999999999»: вне допустимых значений от 1 до 65535\n";
        QTest::newRow("UTF-16")
            << check << QByteArray("\xFF\xFE[\0D\0", 6)
            << "pricel-cli: Файл настроек %D/bad.ini записан в кодировке UTF-16; сохраните его в UTF-8 "
               "или windows-1251\n";
        QTest::newRow("NUL byte")
            << check << QByteArray("[DataBase]\nhost=a\0b\n", 20)
            << "pricel-cli: Файл настроек %D/bad.ini содержит нулевой байт (строка 2); сохраните его "
               "как текст в UTF-8 или windows-1251\n";
        QTest::newRow("TLS without its CA")
            << check << QByteArray("[DataBase]\ntls=1\n")
            << "pricel-cli: Файл настроек %D/bad.ini: в разделе [DataBase] tls = 1 требует "
               "ключа tls_ca: файла сертификата центра, которым проверяется сервер\n";
    }
    void badConfiguration()
    {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, content);
        QFETCH(QString, message);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub")));
        if (!content.isNull()) {
            QFile ini(dir.filePath(QStringLiteral("bad.ini")));
            QVERIFY(ini.open(QIODevice::WriteOnly));
            QCOMPARE(ini.write(content), content.size());
        }
        args.replaceInStrings(QStringLiteral("%D"), dir.path());
        message.replace(QStringLiteral("%D"), dir.path());
        const CliResult r = CliResult::Run(args, dir.path());
        QCOMPARE(r.status, 2);
        QCOMPARE(r.err, message);
        QVERIFY(r.out.isEmpty());
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("Log.txt")))); // nothing was started
    }

    // A password that others may read: told on standard error and in the
    // log, and the run goes on.
    void passwordOthersMayRead()
    {
        PRICEL_REQUIRE_DB();
        QTemporaryDir dir;
        const QString ini = TestDb::WriteIni(dir.path());
        QVERIFY(QFile::setPermissions(ini, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                               QFileDevice::ReadOther));
        const CliResult r = CliResult::Run({QStringLiteral("--config"), ini, QStringLiteral("check")}, dir.path());
        const QString warning =
            QStringLiteral("Файл настроек %1 хранит пароль БД и доступен для чтения другим "
                           "пользователям (права 0644); оставьте его только владельцу: chmod 600 %1")
                .arg(ini);
        QCOMPARE(r.status, 0);
        QCOMPARE(r.out, QStringLiteral("ok\n"));
        QCOMPARE(r.err, QStringLiteral("pricel-cli: ") + warning + QLatin1Char('\n'));
        const QByteArray log = TestDb::ReadFile(dir.filePath(QStringLiteral("Log.txt")));
        QVERIFY(QString::fromLatin1(log).contains(TestDb::Cp1251(QLatin1Char('\n') + warning + QLatin1Char('\n'))));
        QVERIFY(!log.contains(TestDb::Password().toUtf8()));
    }

    // An output that is the file standard output goes to would be written twice.
    void outputIsStandardOutput()
    {
        const QString csv = m_dir.filePath(QStringLiteral("out.csv"));
        const CliResult r = CliResult::Run({"--config", m_dir.filePath(QStringLiteral("p.ini")), "summary", "--from",
                                            "2026-11-01", "--to", "2026-11-30", "--dbf", csv},
                                           m_dir.path(), csv);
        QCOMPARE(r.status, 2);
        QVERIFY2(r.err.contains(QStringLiteral("--dbf names the file that standard output goes to")),
                 qPrintable(r.err));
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
        QCOMPARE(r.err, QStringLiteral("pricel-cli: Файл настроек %1 не читается: нет права на чтение\n").arg(ini));
    }

    void checkConnects_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("--config first") << QStringList{"--config", "%I", "check"};
        QTest::newRow("-config first") << QStringList{"-config", "%I", "check"};
        QTest::newRow("-config last") << QStringList{"check", "-config", "%I"};
        QTest::newRow("--config=") << QStringList{"--config=%I", "check"};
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
        const QString ini =
            TestDb::WriteIni(dir.path(), {{QStringLiteral("DataBase/db_country_name"), QStringLiteral("nowhere")}});
        const CliResult r = CliResult::Run({QStringLiteral("--config"), ini, QStringLiteral("check")}, dir.path());
        QCOMPARE(r.status, 3);
        QVERIFY(r.out.isEmpty());
        QVERIFY2(r.err.contains(QStringLiteral("the call-record database nowhere is not connected")),
                 qPrintable(r.err));
    }

    // "ok" that cannot be written is no success.
    void checkToFullDevice()
    {
        PRICEL_REQUIRE_DB();
        QTemporaryDir dir;
        const CliResult r =
            CliResult::Run({QStringLiteral("--config"), TestDb::WriteIni(dir.path()), QStringLiteral("check")},
                           dir.path(), QStringLiteral("/dev/full"));
        QCOMPARE(r.status, 4);
        QVERIFY2(r.err.contains(QStringLiteral("standard output could not be written completely")), qPrintable(r.err));
    }

    void checkFails()
    {
        PRICEL_REQUIRE_DB();
        QTemporaryDir dir;
        const QString ini =
            TestDb::WriteIni(dir.path(), {{QStringLiteral("DataBase/password"), QStringLiteral("nope")}});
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
        TestDb::ExecAll(
            {"insert into tivar_tarif.country (country, groups, name) values (7, 0, 'Россия'), (7, 1, 'РФ')",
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
              QStringLiteral(
                  "  Страна 7 стоит в списке стран тарификации 2 раза: «Россия» (группа 0), «РФ» (группа 1).\n"),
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
