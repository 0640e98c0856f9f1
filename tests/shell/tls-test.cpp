#include "shell/CAppCore.h"
#include "shell/db/CConnectionSequence.h"
#include "shell/db/CDbConnections.h"
#include "shell/jobs/CJobRunner.h"
#include "CliRunner.h"
#include "RecordingDialogs.h"
#include "TestDb.h"
#include "shell/ui/TfrmMain.h"
#include "FakeMysqlServer.h"
#include "StallProxy.h"
#include "TlsServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <cctype>
#include <string>

namespace {

// Where `bytes` hold any of `needles`, case ignored; empty when none.
QString Found(std::string bytes, const QStringList& needles)
{
    for (char& c : bytes)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    for (const QString& needle : needles)
        if (bytes.find(needle.toLower().toStdString()) != std::string::npos)
            return needle;
    return {};
}

QString Cipher(QSqlDatabase db)
{
    QSqlQuery q(db);
    return q.exec(QStringLiteral("show session status like 'Ssl_cipher'")) && q.next() ? q.value(1).toString()
                                                                                       : QStringLiteral("?");
}

} // namespace

// TLS to the server: every connection the program opens (both of the
// window, the jobs' clones, the KILL helper's, the batch tool's) is
// encrypted and the server proven by the configured CA; a server that
// cannot be proven, or offers no encryption, is refused with a clear text.
class TlsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        m_server = std::make_unique<TlsServer>();
        QVERIFY2(m_server->Ok(), qPrintable(m_server->Error()));
    }
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(QDir::setCurrent(m_dir->path()));
    }

    // Both connections are encrypted, and so are a job's clone and the
    // helper that stops its statement: the account takes nothing else.
    void verifiedServer()
    {
        CAppCore core(QStringLiteral("verified"));
        core.Start(Ini(m_server->Ca()));
        QCOMPARE(core.Settings().problems, QStringList());
        const auto outcome = CConnectionSequence(core.Db(), core.Log()).Run();
        QVERIFY2(outcome.tariff, qPrintable(outcome.tariffError));
        QVERIFY2(outcome.country, qPrintable(outcome.countryError));
        QVERIFY(!Cipher(core.Db().DBTariff()).isEmpty());
        QVERIFY(!Cipher(core.Db().DBCountry()).isEmpty());

        CJobRunner runner(core.Db().DBTariff(), &core.Log());
        QString jobCipher;
        QVERIFY(runner.Start(
            QStringLiteral("Шифр"), [](CJobContext& context) { return Cipher(context.Database()); },
            [&](QString cipher) { jobCipher = cipher; }));
        QTRY_VERIFY(!runner.IsBusy());
        QVERIFY2(!jobCipher.isEmpty() && jobCipher != QStringLiteral("?"), qPrintable(jobCipher));

        // A statement of a minute, stopped by KILL QUERY from the helper's own
        // connection: without TLS the account refuses that connection and the
        // statement would run its minute.
        QVERIFY(runner.Start(
            QStringLiteral("Долгий запрос"),
            [](CJobContext& context) {
                QSqlQuery q(context.Database());
                q.exec(QStringLiteral("select sleep(60)"));
                return 0;
            },
            [](int) {}));
        QTRY_VERIFY_WITH_TIMEOUT(Sleeping(), 10000);
        QElapsedTimer timer;
        timer.start();
        QVERIFY(runner.Cancel());
        QTRY_VERIFY_WITH_TIMEOUT(!Sleeping(), 20000);
        QVERIFY(timer.elapsed() < 20000);
        QTRY_COMPARE_WITH_TIMEOUT(CJobRunner::ThreadsAlive(), 0, 20000);
    }

    // A certificate of another CA is refused before the login.
    void otherCaRefused()
    {
        CAppCore core(QStringLiteral("other"));
        core.Start(Ini(m_server->OtherCa()));
        const auto outcome = CConnectionSequence(core.Db(), core.Log()).Run();
        QVERIFY(!outcome.tariff);
        QVERIFY2(outcome.tariffError.startsWith(CDbConnections::kTlsRefused), qPrintable(outcome.tariffError));
        QVERIFY2(outcome.tariffError.contains(QStringLiteral("certificate")), qPrintable(outcome.tariffError));
    }

    // The client's certificate and key, for an account that wants one.
    void clientCertificate_data()
    {
        QTest::addColumn<bool>("withCertificate");
        QTest::newRow("with") << true;
        QTest::newRow("without") << false;
    }
    void clientCertificate()
    {
        QFETCH(bool, withCertificate);
        QMap<QString, QString> keys{{QStringLiteral("DataBase/username"), QLatin1String(TlsServer::kX509User)}};
        if (withCertificate) {
            keys[QStringLiteral("DataBase/tls_cert")] = m_server->ClientCert();
            keys[QStringLiteral("DataBase/tls_key")] = m_server->ClientKey();
        }
        CAppCore core(QStringLiteral("x509"));
        core.Start(Ini(m_server->Ca(), keys));
        QCOMPARE(core.Settings().problems, QStringList());
        const auto outcome = CConnectionSequence(core.Db(), core.Log()).Run();
        QCOMPARE(outcome.tariff, withCertificate);
        if (!withCertificate)
            QVERIFY2(outcome.tariffError.contains(QStringLiteral("Access denied")), qPrintable(outcome.tariffError));
    }

    // The test server offers no encryption: with TLS required nothing runs
    // on such a session. The batch tool says so and exits 3, not blaming
    // the password; the window shows it in its box.
    void serverWithoutTlsRefused()
    {
        PRICEL_REQUIRE_DB();
        const QString ini = TestDb::WriteIni(m_dir->path(), {{QStringLiteral("DataBase/tls"), QStringLiteral("1")},
                                                             {QStringLiteral("DataBase/tls_ca"), m_server->Ca()}});
        const QString refused =
            CDbConnections::kTlsRefused +
            QStringLiteral(" (сервер %1:%2 не предложил шифрования)").arg(TestDb::Host()).arg(TestDb::Port());
        {
            CAppCore core(QStringLiteral("plain"));
            core.Start(ini);
            const auto outcome = CConnectionSequence(core.Db(), core.Log()).Run();
            QVERIFY(!outcome.tariff);
            QCOMPARE(outcome.tariffError, refused);
            QVERIFY(!core.Db().DBTariff().isOpen());
        }
        const CliResult r = CliResult::Run({QStringLiteral("--config"), ini, QStringLiteral("check")}, m_dir->path());
        QCOMPARE(r.status, 3);
        QVERIFY2(r.err.contains(refused), qPrintable(r.err));
        QVERIFY2(!r.err.contains(QStringLiteral("логина и пароля")), qPrintable(r.err));
        QVERIFY(r.out.isEmpty());

        QStringList shown;
        TfrmMain w(ini, std::make_unique<RecordingDialogs>(&shown));
        w.show();
        QTRY_COMPARE(shown.size(), 1);
        QCOMPARE(shown[0], QStringLiteral("Невозможно соединиться с БД тарифов.\n") + refused);
        QTRY_VERIFY(!w.isVisible());
        const QByteArray log = TestDb::ReadFile(m_dir->filePath(QStringLiteral("Log.txt")));
        QVERIFY(QString::fromLatin1(log).contains(TestDb::Cp1251(refused)));
    }

    // A server of the test's own offers no TLS and asks for the password in
    // clear: with tls = 1 not one byte leaves the batch tool (no login, user
    // name, password or statement) and the refusal says why. Without TLS the
    // same server gets the login: it is a server the client talks to.
    void fakeServerGetsNothing()
    {
        FakeMysqlServer fake;
        QMap<QString, QString> keys{{QStringLiteral("DataBase/port"), QString::number(fake.Port())},
                                    {QStringLiteral("DataBase/username"), QStringLiteral("fake_user")},
                                    {QStringLiteral("DataBase/password"), QStringLiteral("fake-secret-7")}};
        const CliResult r =
            CliResult::Run({QStringLiteral("--config"), Ini(m_server->Ca(), keys), QStringLiteral("check")},
                           m_dir->path());
        QCOMPARE(r.status, 3);
        QVERIFY2(r.err.contains(CDbConnections::kTlsRefused +
                                QStringLiteral(" (сервер 127.0.0.1:%1 не предложил шифрования)").arg(fake.Port())),
                 qPrintable(r.err));
        QVERIFY(!r.err.contains(QStringLiteral("fake server")));
        QVERIFY(fake.Connections() >= 1);
        QCOMPARE(fake.Received(), QByteArray());

        keys[QStringLiteral("DataBase/tls")] = QStringLiteral("0");
        keys[QStringLiteral("DataBase/tls_ca")] = QString();
        const CliResult plain = CliResult::Run(
            {QStringLiteral("--config"), Ini(QString(), keys), QStringLiteral("check")}, m_dir->path());
        QVERIFY(plain.status != 0);
        QVERIFY2(fake.Received().contains("fake_user"), fake.Received().toHex().constData());
    }

    // A server proven by the CA that asks, once TLS stands, for the password
    // itself: refused, the password not sent even encrypted.
    void clearTextLoginRefused()
    {
        FakeMysqlServer fake(m_server->ServerCert(), m_server->ServerKey());
        const QMap<QString, QString> keys{{QStringLiteral("DataBase/port"), QString::number(fake.Port())},
                                          {QStringLiteral("DataBase/username"), QStringLiteral("fake_user")},
                                          {QStringLiteral("DataBase/password"), QStringLiteral("fake-secret-7")}};
        const CliResult r =
            CliResult::Run({QStringLiteral("--config"), Ini(m_server->Ca(), keys), QStringLiteral("check")},
                           m_dir->path());
        QCOMPARE(r.status, 3);
        QVERIFY2(r.err.startsWith(CDbConnections::kTlsRefused + QStringLiteral(" (сервер 127.0.0.1:%1 потребовал")
                                                                     .arg(fake.Port())),
                 qPrintable(r.err));
        QVERIFY(fake.Encrypted());
        QVERIFY2(fake.Received().contains("fake_user"), fake.Received().toHex().constData());
        QVERIFY(!fake.Received().contains("fake-secret-7"));
    }

    // What crosses the wire, as a proxy between program and server sees it.
    // To a server without TLS: nothing at all. To the TLS server: neither
    // password, user name, database name nor a statement, readable.
    void whatCrosses()
    {
        PRICEL_REQUIRE_DB();
        {
            StallProxy proxy(TestDb::Port());
            const QString ini = TestDb::WriteIni(
                m_dir->path(), {{QStringLiteral("DataBase/host"), QStringLiteral("127.0.0.1")},
                                {QStringLiteral("DataBase/port"), QString::number(proxy.Port())},
                                {QStringLiteral("DataBase/tls"), QStringLiteral("1")},
                                {QStringLiteral("DataBase/tls_ca"), m_server->Ca()}});
            const CliResult r = CliResult::Run({QStringLiteral("--config"), ini, QStringLiteral("check")}, m_dir->path());
            QCOMPARE(r.status, 3);
            QVERIFY2(r.err.contains(QStringLiteral("не предложил шифрования")), qPrintable(r.err));
            QCOMPARE(QByteArray::fromStdString(proxy.FromClients()), QByteArray());
        }
        StallProxy proxy(m_server->Port());
        const CliResult r = CliResult::Run(
            {QStringLiteral("--config"),
             Ini(m_server->Ca(), {{QStringLiteral("DataBase/port"), QString::number(proxy.Port())}}),
             QStringLiteral("check")},
            m_dir->path());
        QCOMPARE(r.err, QString());
        QCOMPARE(r.status, 0);
        const std::string sent = proxy.FromClients();
        QVERIFY(sent.size() > 100);
        const QString found = Found(sent, {QLatin1String(TlsServer::kPassword), QLatin1String(TlsServer::kUser),
                                           QStringLiteral("tivar"), QStringLiteral("select"), QStringLiteral("set "),
                                           QStringLiteral("show "), QStringLiteral("sql_mode")});
        QVERIFY2(found.isEmpty(), qPrintable(found));
    }

    // A certificate of the right CA made out for another host name is
    // refused before the login, by the window's sequence and the batch tool.
    void otherHostNameRefused()
    {
        // The certificate names 127.0.0.1; the program is told 127.0.0.2.
        StallProxy proxy(m_server->Port(), "127.0.0.2");
        const QString ini = Ini(m_server->Ca(), {{QStringLiteral("DataBase/host"), QStringLiteral("127.0.0.2")},
                                                 {QStringLiteral("DataBase/port"), QString::number(proxy.Port())}});
        {
            CAppCore core(QStringLiteral("name"));
            core.Start(ini);
            const auto outcome = CConnectionSequence(core.Db(), core.Log()).Run();
            QVERIFY(!outcome.tariff);
            QVERIFY2(outcome.tariffError.startsWith(CDbConnections::kTlsRefused +
                                                    QStringLiteral(" (сертификат сервера выдан не на имя 127.0.0.2")),
                     qPrintable(outcome.tariffError));
        }
        const CliResult r = CliResult::Run({QStringLiteral("--config"), ini, QStringLiteral("check")}, m_dir->path());
        QCOMPARE(r.status, 3);
        QVERIFY2(r.err.startsWith(CDbConnections::kTlsRefused), qPrintable(r.err));
        const QString found = Found(proxy.FromClients(), {QLatin1String(TlsServer::kPassword),
                                                          QLatin1String(TlsServer::kUser), QStringLiteral("tivar")});
        QVERIFY2(found.isEmpty(), qPrintable(found));
    }

    // The connection string carries what the driver cannot: TLS enforced,
    // the host name checked, only challenge-answering logins; a host that
    // cannot be written into it is refused without connecting.
    void connectionString()
    {
        QString error;
        QCOMPARE(CDbConnections::TlsConnectionString(QStringLiteral("db.example;ssl-enforce=0"), &error),
                 QStringLiteral("host={db.example;ssl-enforce=0};ssl-enforce=1;ssl-verify-server-cert=1;"
                                "restricted-auth={mysql_native_password,client_ed25519}"));
        for (const QString& host : {QString(), QStringLiteral(" "), QStringLiteral("a}b"), QStringLiteral("{a")}) {
            error.clear();
            QVERIFY(CDbConnections::TlsConnectionString(host, &error).isEmpty());
            QVERIFY2(error.startsWith(CDbConnections::kTlsRefused), qPrintable(error));
        }
    }

    // The batch tool with a verified server and with one of another CA.
    void batchTool()
    {
        const CliResult ok =
            CliResult::Run({QStringLiteral("--config"), Ini(m_server->Ca()), QStringLiteral("check")}, m_dir->path());
        QCOMPARE(ok.err, QString());
        QCOMPARE(ok.status, 0);
        QCOMPARE(ok.out, QStringLiteral("ok\n"));
        const CliResult refused = CliResult::Run(
            {QStringLiteral("--config"), Ini(m_server->OtherCa()), QStringLiteral("check")}, m_dir->path());
        QCOMPARE(refused.status, 3);
        QVERIFY2(refused.err.startsWith(CDbConnections::kTlsRefused), qPrintable(refused.err));
        QVERIFY(refused.out.isEmpty());
    }

private:
    // A pricel.ini for the TLS server's account with `ca`; `overrides` as in TestDb::WriteIni.
    QString Ini(const QString& ca, const QMap<QString, QString>& overrides = {})
    {
        QMap<QString, QString> keys{
            {QStringLiteral("DataBase/host"), QStringLiteral("127.0.0.1")},
            {QStringLiteral("DataBase/port"), QString::number(m_server->Port())},
            {QStringLiteral("DataBase/username"), QLatin1String(TlsServer::kUser)},
            {QStringLiteral("DataBase/password"), QLatin1String(TlsServer::kPassword)},
            {QStringLiteral("DataBase/tls"), QStringLiteral("1")},
            {QStringLiteral("DataBase/tls_ca"), ca},
        };
        for (auto it = overrides.begin(); it != overrides.end(); ++it)
            keys[it.key()] = it.value();
        return TestDb::WriteIni(m_dir->path(), keys);
    }

    // The TLS server runs the job's sleep (seen from the administrator's side).
    bool Sleeping() const
    {
        return m_server->Scalar(QStringLiteral("select count(*) from information_schema.processlist "
                                               "where info = 'select sleep(60)'")) == QStringLiteral("1");
    }

    std::unique_ptr<TlsServer> m_server;
    std::unique_ptr<QTemporaryDir> m_dir;
};

QTEST_MAIN(TlsTest)
#include "tls-test.moc"
