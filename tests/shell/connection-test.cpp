/*
 * Tests how the shell connects to its two databases, in two suites run from one main.
 * ConnectionSettingsTest checks settings parsing and connect-option strings without a server.
 * ConnectionTest needs the test database, as initTestCase requires, and drives CAppCore,
 * CConnectionSequence, CSqlRunner and CWorkTables against it. Each ConnectionTest case first makes
 * a fresh temporary directory the current one, so the INI written by TestDb::WriteIni and the
 * core's Log.txt land there and are read back with LogText. Results are judged both from the
 * returned outcomes and from the log's exact text.
 */
#include "shell/CAppCore.h"
#include "shell/db/CConnectionSequence.h"
#include "shell/db/CDbConnections.h"
#include "shell/db/CDbError.h"
#include "shell/CSettings.h"
#include "shell/db/CSqlRunner.h"
#include "shell/db/CWorkTables.h"
#include "StallProxy.h"
#include "TestDb.h"
#include "TestMain.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Reads the log byte for byte as Latin-1 without decoding it, so Russian expectations are passed
// through TestDb::Cp1251 before they are matched against it.
QString LogText(const QString& dir)
{
    return QString::fromLatin1(TestDb::ReadFile(dir + QStringLiteral("/Log.txt")));
}

} // namespace

// The checks that need no server; they run also where the class below skips.
class ConnectionSettingsTest : public QObject {
    Q_OBJECT
private slots:
    // The time-out key: whole positive seconds; anything else (0 would mean
    // waiting for ever) is reported and keeps the default.
    void timeoutSetting_data()
    {
        // Each row's line is appended after a fixed port entry; 600 is expected whenever the key
        // is missing or refused.
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("seconds");
        QTest::addColumn<bool>("reported");
        QTest::newRow("missing") << "" << 600 << false;
        QTest::newRow("set") << "timeout=45" << 45 << false;
        QTest::newRow("case of the key") << "TimeOut=7" << 7 << false;
        QTest::newRow("zero") << "timeout=0" << 600 << true;
        QTest::newRow("negative") << "timeout=-5" << 600 << true;
        QTest::newRow("not a number") << "timeout=ten" << 600 << true;
    }
    void timeoutSetting()
    {
        // Writes a minimal pricel.ini and reads it back through CSettings::Read. It then checks
        // the time-out, the number of problems, and that the port beside a bad time-out is still
        // read.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QFETCH(QString, line);
        QFETCH(int, seconds);
        QFETCH(bool, reported);
        const QString path = dir.filePath(QStringLiteral("pricel.ini"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // For the "missing" row this writes only a blank line, which must count as neither a key
        // nor a problem.
        f.write(("[DataBase]\nport=3306\n" + line + "\n").toUtf8());
        f.close();
        const CSettings s = CSettings::Read(path);
        QCOMPARE(s.timeout, seconds);
        QCOMPARE(s.problems.size(), reported ? 1 : 0);
        if (reported)
            QVERIFY2(s.problems.first().contains(QStringLiteral("ключ timeout = «")), qPrintable(s.problems.first()));
        QCOMPARE(s.port, 3306);
        // The parsed value feeds the read time-out of the connect options, so a refused value
        // leaves 600 there as well.
        QVERIFY(CDbConnections::ConnectOptions(s.timeout).contains(
            QStringLiteral("MYSQL_OPT_READ_TIMEOUT=%1;").arg(seconds)));
    }
};

class ConnectionTest : public QObject {
    Q_OBJECT
private slots:
    // Runs once before the cases; every case below needs the test database to be reachable.
    void initTestCase() { PRICEL_REQUIRE_DB(); }
    void init()
    {
        // Replacing the pointer deletes the previous temporary directory. Making the new one
        // current keeps each case's Log.txt and relative files apart from the others.
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(QDir::setCurrent(m_dir->path()));
    }

    void bothDatabasesConnect()
    {
        const QString ini = TestDb::WriteIni(m_dir->path());
        QStringList statuses;
        {
            // The core lives in this block so it is destroyed before the log is read afterwards;
            // the checks there expect the log to end with the Stopped line.
            CAppCore core(QStringLiteral("ok"));
            core.Start(ini);
            core.LogIniRead();
            CConnectionSequence sequence(core.Db(), core.Log(), [&](const QString& s) { statuses << s; });
            const auto outcome = sequence.Run();
            QVERIFY(outcome.tariff);
            QVERIFY(outcome.country);
            // A full success yields exactly two statuses; the country database gets no status of
            // its own.
            QCOMPARE(statuses, QStringList({CConnectionSequence::kConnecting, CConnectionSequence::kTariffOk}));
            // The INI was written without overrides, so the country database name is TestDb's
            // default.
            QCOMPARE(core.Db().CountryDatabaseName(), QStringLiteral("tivar"));

            // Shown again: already connected, nothing more happens.
            const QString before = LogText(m_dir->path());
            // A second Run must report alreadyConnected without logging anything or emitting a
            // status; the log is compared before and after, and the status count stays at 2.
            QVERIFY(sequence.Run().alreadyConnected);
            QCOMPARE(LogText(m_dir->path()), before);
            QCOMPARE(statuses.size(), 2);
        }
        const QString log = LogText(m_dir->path());
        // The expected lines follow each other with a blank line between them; contains() lets
        // other text come before this block.
        const QString expected =
            TestDb::Cp1251(QStringLiteral("Started\n\nПрочитали INI\n\nСоединение с БД тарифов произведено "
                                          "успешно\n\nПодключена БД стран\n\n"));
        QVERIFY2(log.contains(expected), qPrintable(log));
        QVERIFY(log.endsWith(QStringLiteral("\nStopped\n")));
    }

    void wrongPassword()
    {
        // Only the password is overridden, so the tariff connection fails at authentication.
        const QString ini =
            TestDb::WriteIni(m_dir->path(), {{QStringLiteral("DataBase/password"), QStringLiteral("wrong")}});
        QStringList statuses;
        {
            CAppCore core(QStringLiteral("wrong"));
            core.Start(ini);
            CConnectionSequence sequence(core.Db(), core.Log(), [&](const QString& s) { statuses << s; });
            const auto outcome = sequence.Run();
            QVERIFY(!outcome.tariff);
            QVERIFY(!outcome.country);
            QVERIFY2(outcome.tariffError.contains(QStringLiteral("Access denied")), qPrintable(outcome.tariffError));
            // The last status is the failure; any earlier ones are not checked.
            QCOMPARE(statuses.last(), CConnectionSequence::kTariffFailed);
        }
        const QString log = LogText(m_dir->path());
        // The server's text without a line break, then the failure line; the
        // password itself never reaches the log.
        const int server = log.indexOf(QStringLiteral("Access denied for user '%1'").arg(TestDb::User()));
        // The server's refusal, naming the test user, must appear somewhere after the log's first
        // character.
        QVERIFY2(server > 0, qPrintable(log));
        const QString failure =
            TestDb::Cp1251(QLatin1Char('\n') + CConnectionSequence::kTariffFailed + QLatin1Char('\n'));
        const int failed = log.indexOf(failure);
        QVERIFY(failed > server);
        // The server's message and the failure line stay on one log line: no line break separates
        // them.
        QVERIFY(!log.mid(server, failed - server).contains(QLatin1Char('\n')));
        QVERIFY(!log.contains(TestDb::Cp1251(CConnectionSequence::kTariffOk)));
        // The password string must appear nowhere in the log.
        QVERIFY(!log.contains(QStringLiteral("wrong")));
    }

    void callRecordDatabaseUnreachable()
    {
        // Only the country database name is wrong, so the tariff connection succeeds and the
        // country one fails.
        const QString ini = TestDb::WriteIni(
            m_dir->path(), {{QStringLiteral("DataBase/db_country_name"), QStringLiteral("no_such_db")}});
        {
            CAppCore core(QStringLiteral("half"));
            core.Start(ini);
            // A sequence built without a status callback; only the outcome and the log are checked
            // here.
            const auto outcome = CConnectionSequence(core.Db(), core.Log()).Run();
            QVERIFY(outcome.tariff);
            QVERIFY(!outcome.country);
            QVERIFY(!outcome.countryError.isEmpty());
        }
        const QString log = LogText(m_dir->path());
        QVERIFY(log.contains(TestDb::Cp1251(CConnectionSequence::kTariffOk)));
        QVERIFY2(log.contains(QStringLiteral("no_such_db")), qPrintable(log));
        QVERIFY(!log.contains(TestDb::Cp1251(CConnectionSequence::kCountryOk)));
    }

    // Without a configuration file the placeholders never connect.
    void missingConfiguration()
    {
        CAppCore core(QStringLiteral("none"));
        core.Start(m_dir->filePath(QStringLiteral("absent.ini")));
        // With no file the settings keep placeholders, and the port is 1.
        QCOMPARE(core.Settings().port, 1);
        const auto outcome = CConnectionSequence(core.Db(), core.Log()).Run();
        QVERIFY(!outcome.tariff);
        QVERIFY(!outcome.tariffError.isEmpty());
        // The log names the file before anything else is tried.
        const QString missing =
            QStringLiteral("Файл настроек %1 не найден").arg(m_dir->filePath(QStringLiteral("absent.ini")));
        // The missing file is the only problem reported, and the same text appears as a log line
        // of its own.
        QCOMPARE(core.Settings().problems, QStringList{missing});
        const QString log = LogText(m_dir->path());
        QVERIFY2(log.contains(TestDb::Cp1251(QLatin1Char('\n') + missing + QLatin1Char('\n'))), qPrintable(log));
    }

    // Every connection gets the TLS files of the settings; a helper's
    // options (the KILL connection's shorter time-out) keep them.
    void tlsOptions()
    {
        CSettings s;
        s.timeout = 45;
        // Without TLS the options do not count as requiring it.
        QVERIFY(!CDbConnections::RequiresTls(CDbConnections::ConnectOptions(s)));
        s.tls = true;
        s.tls_ca = QStringLiteral("/etc/pricel/ca.pem");
        QString options = CDbConnections::ConnectOptions(s);
        // Worked example: with a time-out of 45, the connect time-out is 30 while read and write
        // take 45. The CA file follows last with no trailing semicolon.
        QCOMPARE(options,
                 QStringLiteral("MYSQL_OPT_CONNECT_TIMEOUT=30;MYSQL_OPT_READ_TIMEOUT=45;MYSQL_OPT_WRITE_TIMEOUT=45;"
                                "SSL_CA=/etc/pricel/ca.pem"));
        QVERIFY(CDbConnections::RequiresTls(options));
        s.tls_cert = QStringLiteral("/etc/pricel/c.pem");
        s.tls_key = QStringLiteral("/etc/pricel/c.key");
        options = CDbConnections::ConnectOptions(s);
        // The certificate and key follow the CA in that order.
        QVERIFY(options.endsWith(
            QStringLiteral(";SSL_CA=/etc/pricel/ca.pem;SSL_CERT=/etc/pricel/c.pem;SSL_KEY=/etc/pricel/c.key")));
        // WithTimeout rewrites all three time-outs, here to 5, and keeps the SSL entries
        // unchanged.
        QCOMPARE(CDbConnections::WithTimeout(options, 5),
                 QStringLiteral("MYSQL_OPT_CONNECT_TIMEOUT=5;MYSQL_OPT_READ_TIMEOUT=5;MYSQL_OPT_WRITE_TIMEOUT=5;"
                                "SSL_CA=/etc/pricel/ca.pem;SSL_CERT=/etc/pricel/c.pem;SSL_KEY=/etc/pricel/c.key"));
        // Without TLS, shortening a 600-second option string gives the same text as building it
        // with 5 directly.
        QCOMPARE(CDbConnections::WithTimeout(CDbConnections::ConnectOptions(600), 5),
                 CDbConnections::ConnectOptions(5));

        // Both connections of a run get them.
        const QString ini =
            TestDb::WriteIni(m_dir->path(), {{QStringLiteral("DataBase/tls"), QStringLiteral("1")},
                                             {QStringLiteral("DataBase/tls_ca"), QStringLiteral("ca.pem")}});
        // An empty ca.pem is created in the current directory so the relative INI entry names an
        // existing file. The options are then expected to end with the full path that
        // ca.fileName() gives.
        QFile ca(m_dir->filePath(QStringLiteral("ca.pem")));
        QVERIFY(ca.open(QIODevice::WriteOnly));
        ca.close();
        CAppCore core(QStringLiteral("tls-options"));
        core.Start(ini);
        QCOMPARE(core.Settings().problems, QStringList());
        // QSqlDatabase values are handles to the named connections, so each copy shows the options
        // set on that connection.
        for (QSqlDatabase db : {core.Db().DBTariff(), core.Db().DBCountry()})
            QVERIFY2(db.connectOptions().endsWith(QStringLiteral(";SSL_CA=") + ca.fileName()),
                     qPrintable(db.connectOptions()));
    }

    // Both connections get the time-out of pricel.ini and the session's SQL
    // mode, on the first connect and on every reconnect.
    void sessionSettings()
    {
        const QString ini =
            TestDb::WriteIni(m_dir->path(), {{QStringLiteral("DataBase/timeout"), QStringLiteral("77")}});
        CAppCore core(QStringLiteral("session"));
        core.Start(ini);
        // The country flag being set means both connections were opened.
        QVERIFY(CConnectionSequence(core.Db(), core.Log()).Run().country);
        for (QSqlDatabase db : {core.Db().DBTariff(), core.Db().DBCountry()}) {
            QVERIFY(db.connectOptions().contains(QStringLiteral("MYSQL_OPT_READ_TIMEOUT=77")));
            QVERIFY(db.connectOptions().contains(QStringLiteral("MYSQL_OPT_WRITE_TIMEOUT=77")));
            // The first pass runs on the original connection. The kill at the end of it forces the
            // second pass through a reconnect, which must set the SQL mode again.
            for (int pass = 0; pass < 2; ++pass) {
                QSqlQuery q = CSqlRunner(db, nullptr).Open(QStringLiteral("select @@session.sql_mode"));
                QVERIFY(q.next());
                QCOMPARE(q.value(0).toString(), CDbConnections::kSessionSqlMode);
                // The query is released before the kill so no open result is left on the
                // connection being killed.
                q = QSqlQuery();
                TestDb::Kill(TestDb::ConnectionId(db)); // the second pass runs on a reopened connection
            }
        }
        // The connect time-out is 30 for 600, as it was for 45 above, but follows smaller values:
        // 2 here and 5 earlier.
        QVERIFY(CDbConnections::ConnectOptions(600).contains(QStringLiteral("MYSQL_OPT_CONNECT_TIMEOUT=30")));
        QVERIFY(CDbConnections::ConnectOptions(2).contains(QStringLiteral("MYSQL_OPT_CONNECT_TIMEOUT=2")));
    }

    // A server that stops answering (a paused process) is given up within the
    // time-out: before an action it cannot be reopened, during a job the
    // statement is cut off; both in Russian. Once it answers again, the next
    // action works.
    void stalledServerIsGivenUp()
    {
        // The proxy forwards to the test server, and the INI points the core at the proxy with a
        // 2-second time-out. Stalling it therefore makes the server look paused for about that
        // long.
        StallProxy proxy(TestDb::Port());
        const QString ini =
            TestDb::WriteIni(m_dir->path(), {{QStringLiteral("DataBase/port"), QString::number(proxy.Port())},
                                             {QStringLiteral("DataBase/timeout"), QStringLiteral("2")}});
        CAppCore core(QStringLiteral("stalled"));
        core.Start(ini);
        QVERIFY(CConnectionSequence(core.Db(), core.Log()).Run().tariff);
        QSqlDatabase db = core.Db().DBTariff();
        CSqlRunner runner(db, nullptr);
        // A first statement succeeds before the stall, so the failure below comes from losing an
        // open connection.
        runner.Open(QStringLiteral("select 1"));

        proxy.Stall(true);
        try {
            runner.Open(QStringLiteral("select 1"));
            QFAIL("no error raised");
        } catch (const CDbError& e) {
            // Outside a job the failure is reported as having no connection, followed by a line
            // break and further text.
            QVERIFY2(e.Text().startsWith(CSqlRunner::kNoConnection + QLatin1Char('\n')), qPrintable(e.Text()));
        }
        proxy.Stall(false);
        // Once the proxy answers again, the same runner reopens and works.
        QVERIFY(runner.Open(QStringLiteral("select 1")).next());

        // Begin starts the job on the tariff connection; the stall after it makes the next
        // statement fail mid-job.
        CWorkTables job(db, {QStringLiteral("abonents")}, nullptr);
        job.Begin();
        proxy.Stall(true);
        try {
            job.Open(QStringLiteral("select 2"));
            QFAIL("no error raised");
        } catch (const CDbError& e) {
            // Inside a job the failure is reported as a connection lost during the work.
            QVERIFY2(e.Text().startsWith(CSqlRunner::kLostDuring + QLatin1Char('\n')), qPrintable(e.Text()));
        }
        // Drop reports failure through its result while the server is stalled.
        QVERIFY(!job.Drop()); // never throws
        proxy.Stall(false);
        // After the stall ends, a plain action works again on the same connection.
        QVERIFY(runner.Open(QStringLiteral("select 3")).next());
    }

private:
    // Recreated by init for each case; it stays the current directory until the next case replaces
    // it.
    std::unique_ptr<QTemporaryDir> m_dir;
};

// Runs both suites under a QCoreApplication. The settings suite still runs where the server-bound
// one is skipped.
PRICEL_TEST_MAIN(QCoreApplication, ConnectionSettingsTest, ConnectionTest)
#include "connection-test.moc"
