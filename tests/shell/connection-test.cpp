#include "CAppCore.h"
#include "CConnectionSequence.h"
#include "TestDb.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

namespace {

QString LogText(const QString& dir)
{
    return QString::fromLatin1(TestDb::ReadFile(dir + QStringLiteral("/Log.txt")));
}


} // namespace

class ConnectionTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { PRICEL_REQUIRE_DB(); }
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(QDir::setCurrent(m_dir->path()));
    }

    void bothDatabasesConnect()
    {
        const QString ini = TestDb::WriteIni(m_dir->path());
        QStringList statuses;
        {
            CAppCore core(QStringLiteral("ok"));
            core.Start(ini);
            core.LogIniRead();
            CConnectionSequence sequence(core.Db(), core.Log(), [&](const QString& s) { statuses << s; });
            const auto outcome = sequence.Run();
            QVERIFY(outcome.tariff);
            QVERIFY(outcome.country);
            QCOMPARE(statuses, QStringList({CConnectionSequence::kConnecting, CConnectionSequence::kTariffOk}));
            QCOMPARE(core.Db().CountryDatabaseName(), QStringLiteral("tivar"));

            // Shown again: already connected, nothing more happens.
            const QString before = LogText(m_dir->path());
            QVERIFY(sequence.Run().alreadyConnected);
            QCOMPARE(LogText(m_dir->path()), before);
            QCOMPARE(statuses.size(), 2);
        }
        const QString log = LogText(m_dir->path());
        const QString expected = TestDb::Cp1251(QStringLiteral("Started\n\nПрочитали INI\n\nСоединение с БД тарифов произведено "
                                                   "успешно\n\nПодключена БД стран\n\n"));
        QVERIFY2(log.contains(expected), qPrintable(log));
        QVERIFY(log.endsWith(QStringLiteral("\nStopped\n")));
    }

    void wrongPassword()
    {
        const QString ini = TestDb::WriteIni(m_dir->path(), {{QStringLiteral("DataBase/password"), QStringLiteral("wrong")}});
        QStringList statuses;
        {
            CAppCore core(QStringLiteral("wrong"));
            core.Start(ini);
            CConnectionSequence sequence(core.Db(), core.Log(), [&](const QString& s) { statuses << s; });
            const auto outcome = sequence.Run();
            QVERIFY(!outcome.tariff);
            QVERIFY(!outcome.country);
            QVERIFY2(outcome.tariffError.contains(QStringLiteral("Access denied")), qPrintable(outcome.tariffError));
            QCOMPARE(statuses.last(), CConnectionSequence::kTariffFailed);
        }
        const QString log = LogText(m_dir->path());
        // The server's text without a line break, then the failure line; the
        // password itself never reaches the log.
        const int server = log.indexOf(QStringLiteral("Access denied for user '%1'").arg(TestDb::User()));
        QVERIFY2(server > 0, qPrintable(log));
        const QString failure = TestDb::Cp1251(QLatin1Char('\n') + CConnectionSequence::kTariffFailed + QLatin1Char('\n'));
        const int failed = log.indexOf(failure);
        QVERIFY(failed > server);
        QVERIFY(!log.mid(server, failed - server).contains(QLatin1Char('\n')));
        QVERIFY(!log.contains(TestDb::Cp1251(CConnectionSequence::kTariffOk)));
        QVERIFY(!log.contains(QStringLiteral("wrong")));
    }

    void callRecordDatabaseUnreachable()
    {
        const QString ini = TestDb::WriteIni(m_dir->path(),
                                             {{QStringLiteral("DataBase/db_country_name"), QStringLiteral("no_such_db")}});
        {
            CAppCore core(QStringLiteral("half"));
            core.Start(ini);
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
        QCOMPARE(core.Settings().port, 1);
        const auto outcome = CConnectionSequence(core.Db(), core.Log()).Run();
        QVERIFY(!outcome.tariff);
        QVERIFY(!outcome.tariffError.isEmpty());
    }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

QTEST_GUILESS_MAIN(ConnectionTest)
#include "connection-test.moc"
