#include "CliRunner.h"
#include "TestDb.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>


class CliCheckTest : public QObject {
    Q_OBJECT
private slots:
    void badArguments_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("nothing") << QStringList {};
        QTest::newRow("unknown command") << QStringList {"bill"};
        QTest::newRow("unknown option") << QStringList {"check", "--bogus"};
        QTest::newRow("config without file") << QStringList {"check", "--config"};
        QTest::newRow("two commands") << QStringList {"check", "check"};
    }
    void badArguments()
    {
        QFETCH(QStringList, args);
        QTemporaryDir dir;
        const CliResult r = CliResult::Run(args, dir.path());
        QCOMPARE(r.status, 2);
        QVERIFY2(r.err.contains(QStringLiteral("usage: pricel-cli")), qPrintable(r.err));
        QVERIFY(r.out.isEmpty());
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("Log.txt")))); // nothing was started
    }

    void checkConnects()
    {
        PRICEL_REQUIRE_DB();
        QTemporaryDir dir;
        const QString ini = TestDb::WriteIni(dir.path());
        const CliResult r = CliResult::Run({QStringLiteral("--config"), ini, QStringLiteral("check")}, dir.path());
        QCOMPARE(r.status, 0);
        QCOMPARE(r.out, QStringLiteral("ok\n"));
        const QByteArray log = TestDb::ReadFile(dir.filePath(QStringLiteral("Log.txt")));
        QVERIFY(log.contains("Started\n\n\xCF\xF0\xEE\xF7\xE8\xF2\xE0\xEB\xE8 INI\n"));
        QVERIFY(log.contains("\n\xCF\xEE\xE4\xEA\xEB\xFE\xF7\xE5\xED\xE0 \xC1\xC4 \xF1\xF2\xF0\xE0\xED\n"));
        QVERIFY(log.endsWith("\nStopped\n"));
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
};

QTEST_GUILESS_MAIN(CliCheckTest)
#include "check-test.moc"
