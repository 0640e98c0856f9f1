/*
 * Runs the command-line program's sync-countries command, which brings the tariff country list in
 * line with the switch's country list, and checks what it prints, logs and returns. One test walks
 * through three cases: a normal sync, a sync whose standard output is /dev/full, and a sync
 * pointed at a switch database named nowhere. The other test starts two syncs together six times,
 * with and without the unique key, and checks that between them every country is added exactly
 * once.
 */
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
        // The switch knows 7 and 64, while the tariff list holds only 81. The run therefore adds 7
        // and 64 and deletes 81, printed in that order after the header.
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
        // The message is searched as raw bytes between two line ends, so it must be a whole log
        // line of its own and not the first one.
        QVERIFY(log.indexOf("\n\xD3\xE4\xE0\xEB\xE5\xED\xE0 \xF1\xF2\xF0\xE0\xED\xE0 81\n") > 0); // "Удалена страна 81"

        // A list that cannot be printed is reported, though the changes are made.
        TestDb::Exec("insert into tivar.country (country, comment, type) values (44, 'Англия', 1)");
        // Country 44 is new on the switch, so this run has a change to make and print, but its
        // output goes to /dev/full.
        QProcess full;
        full.setWorkingDirectory(dir.path());
        full.setStandardOutputFile(QStringLiteral("/dev/full"));
        full.start(QStringLiteral(PRICEL_CLI), {"--config", TestDb::WriteIni(dir.path()), "sync-countries"});
        QVERIFY(full.waitForFinished(60000));
        // The run ends with status 4, yet the error text also says the sync went through.
        QCOMPARE(full.exitCode(), 4);
        const QString fullErr = QString::fromUtf8(full.readAllStandardError());
        QVERIFY2(fullErr.contains(QStringLiteral("standard output could not be written completely")) &&
                     fullErr.contains(QStringLiteral("synchronised all the same")),
                 qPrintable(fullErr));
        // 44 is taken out of both lists, so the next part starts again from 7 and 64.
        TestDb::ExecAll(
            {"delete from tivar.country where country = 44", "delete from tivar_tarif.country where country = 44"});

        // Without the switch's database nothing is deleted.
        QProcess q;
        q.setWorkingDirectory(dir.path());
        q.start(
            QStringLiteral(PRICEL_CLI),
            {"--config", TestDb::WriteIni(dir.path(), {{"DataBase/db_country_name", "nowhere"}}), "sync-countries"});
        QVERIFY(q.waitForFinished(60000));
        // With the switch database named nowhere the run ends with status 3. The tariff list still
        // holds its two rows (7 and 64) instead of being emptied.
        QCOMPARE(q.exitCode(), 3);
        QSqlQuery count(TestDb::Root());
        QVERIFY(count.exec("select count(*) from tivar_tarif.country") && count.next());
        QCOMPARE(count.value(0).toInt(), 2);
    }

    // Two syncs at once (two batch runs, or one and the window "Страны") add
    // each missing country once, and each run reports only what it added. On
    // an old site's table without the unique key the locking transaction is
    // all that stands between them.
    void concurrentSyncs_data()
    {
        // The test body runs twice: once with the tariff table's unique keys dropped, once with
        // them in place.
        QTest::addColumn<bool>("uniqueKey");
        QTest::newRow("old table without the key") << false;
        QTest::newRow("with the unique key") << true;
    }
    void concurrentSyncs()
    {
        QFETCH(bool, uniqueKey);
        TestDb::Clear();
        if (!uniqueKey)
            TestDb::DropUniqueKeys();
        constexpr int kCountries = 400;
        QStringList values;
        // Builds 400 switch countries with codes 1001 to 1400.
        for (int i = 1; i <= kCountries; ++i)
            values << QStringLiteral("(%1, 'Страна %1', 0)").arg(1000 + i);
        TestDb::Exec("insert into tivar.country (country, comment, type) values " + values.join(','));
        // Each process gets its own folder, and so its own ini and log.
        QTemporaryDir dirs[2];
        for (int round = 0; round < 6; ++round) {
            // Every round starts from an empty tariff list, so both runs race to add all 400.
            TestDb::Exec("delete from tivar_tarif.country");
            QProcess runs[2];
            for (int i = 0; i < 2; ++i) {
                runs[i].setWorkingDirectory(dirs[i].path());
                runs[i].start(QStringLiteral(PRICEL_CLI),
                              {"--config", TestDb::WriteIni(dirs[i].path()), "sync-countries"});
            }
            int added = 0;
            for (QProcess& p : runs) {
                QVERIFY(p.waitForFinished(120000));
                const QString err = QString::fromUtf8(p.readAllStandardError());
                QVERIFY2(p.exitCode() == 0, qPrintable(err));
                const QString out = QString::fromUtf8(p.readAllStandardOutput());
                // Each added country is a line starting with "added," after the header line. The
                // counts of both runs must sum to exactly 400, and neither run may report a
                // deletion or a duplicate.
                added += out.count(QStringLiteral("\nadded,"));
                QVERIFY2(!out.contains(QStringLiteral("deleted")) && !out.contains(QStringLiteral("duplicate")),
                         qPrintable(out));
            }
            // Rows joins the columns with |. Equal total and distinct counts of 400 mean no
            // country was inserted twice.
            QCOMPARE(TestDb::Rows("select count(*), count(distinct country) from tivar_tarif.country"),
                     QStringList{QStringLiteral("%1|%1").arg(kCountries)});
            QCOMPARE(added, kCountries);
        }
    }
};

QTEST_GUILESS_MAIN(CliSyncCountriesTest)
#include "sync-countries-test.moc"
