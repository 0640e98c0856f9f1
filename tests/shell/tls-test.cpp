#include "shell/CAppCore.h"
#include "shell/db/CConnectionSequence.h"
#include "shell/db/CDbConnections.h"
#include "shell/jobs/CJobRunner.h"
#include "CliRunner.h"
#include "RecordingDialogs.h"
#include "TestDb.h"
#include "shell/ui/TfrmMain.h"
#include "TlsServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

namespace {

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
