#include "TestDb.h"

#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

class CliSyncCountriesTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { PRICEL_REQUIRE_DB(); }

    void printsEachChange()
    {
        TestDb::Clear();
        TestDb::ExecAll({"insert into tivar.country (country, comment, type) values (7, 'Россия', 1), (64, 'ТИВАР', 0)",
                         "insert into tivar_tarif.country (country, groups, name) values (81, 2, 'Япония')"});
        QTemporaryDir dir;
        QProcess p;
        p.setWorkingDirectory(dir.path());
        p.start(QStringLiteral(PRICEL_CLI), {"--config", TestDb::WriteIni(dir.path()), "sync-countries"});
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(p.readAllStandardOutput()),
                 QStringLiteral("action,country,name\nadded,7,Россия\nadded,64,ТИВАР\ndeleted,81,Япония\n"));
        const QByteArray log = TestDb::ReadFile(dir.filePath(QStringLiteral("Log.txt")));
        QVERIFY(log.indexOf("\n\xD3\xE4\xE0\xEB\xE5\xED\xE0 \xF1\xF2\xF0\xE0\xED\xE0 81\n") > 0); // "Удалена страна 81"

        // A list that cannot be printed is reported, though the changes are made.
        TestDb::Exec("insert into tivar.country (country, comment, type) values (44, 'Англия', 1)");
        QProcess full;
        full.setWorkingDirectory(dir.path());
        full.setStandardOutputFile(QStringLiteral("/dev/full"));
        full.start(QStringLiteral(PRICEL_CLI), {"--config", TestDb::WriteIni(dir.path()), "sync-countries"});
        QVERIFY(full.waitForFinished(60000));
        QCOMPARE(full.exitCode(), 4);
        const QString fullErr = QString::fromUtf8(full.readAllStandardError());
        QVERIFY2(fullErr.contains(QStringLiteral("standard output could not be written completely"))
                     && fullErr.contains(QStringLiteral("synchronised all the same")),
                 qPrintable(fullErr));
        TestDb::ExecAll({"delete from tivar.country where country = 44", "delete from tivar_tarif.country where country = 44"});

        // Without the switch's database nothing is deleted.
        QProcess q;
        q.setWorkingDirectory(dir.path());
        q.start(QStringLiteral(PRICEL_CLI), {"--config", TestDb::WriteIni(dir.path(), {{"DataBase/db_country_name", "nowhere"}}),
                                             "sync-countries"});
        QVERIFY(q.waitForFinished(60000));
        QCOMPARE(q.exitCode(), 3);
        QSqlQuery count(TestDb::Root());
        QVERIFY(count.exec("select count(*) from tivar_tarif.country") && count.next());
        QCOMPARE(count.value(0).toInt(), 2);
    }
};

QTEST_GUILESS_MAIN(CliSyncCountriesTest)
#include "sync-countries-test.moc"
