#include "shell/db/CDbConnections.h"
#include "shell/db/CDbError.h"

#include "shell/CSettings.h"

#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>

const QString CDbConnections::kTlsRefused = QStringLiteral(
    "Соединение с сервером БД отклонено: в pricel.ini требуется TLS (tls = 1), а сервер не прошёл проверку");

const QString CDbConnections::kSessionSqlMode =
    QStringLiteral("ERROR_FOR_DIVISION_BY_ZERO,NO_AUTO_CREATE_USER,NO_ENGINE_SUBSTITUTION");

namespace {

void Apply(QSqlDatabase db, const CSettings& s, const QString& database)
{
    db.close();
    db.setHostName(s.host);
    db.setPort(s.port);
    db.setDatabaseName(database);
    db.setUserName(s.username);
    db.setPassword(s.password);
    db.setConnectOptions(CDbConnections::ConnectOptions(s));
}

} // namespace

CDbConnections::CDbConnections(const QString& tag)
    : m_tariffName(QStringLiteral("DBTariff/") + tag)
    , m_countryName(QStringLiteral("DBCountry/") + tag)
{
    QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), m_tariffName);
    QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), m_countryName);
}

CDbConnections::~CDbConnections()
{
    {
        QSqlDatabase::database(m_tariffName, false).close();
        QSqlDatabase::database(m_countryName, false).close();
    }
    QSqlDatabase::removeDatabase(m_tariffName);
    QSqlDatabase::removeDatabase(m_countryName);
}

void CDbConnections::Configure(const CSettings& settings)
{
    Apply(DBTariff(), settings, settings.dbname);
    Apply(DBCountry(), settings, settings.db_country_name);
}

QSqlDatabase CDbConnections::DBTariff() const
{
    return QSqlDatabase::database(m_tariffName, false);
}

QSqlDatabase CDbConnections::DBCountry() const
{
    return QSqlDatabase::database(m_countryName, false);
}

QString CDbConnections::CountryDatabaseName() const
{
    return DBCountry().databaseName();
}

QString CDbConnections::ConnectOptions(int seconds)
{
    const int timeout = seconds > 0 ? seconds : CSettings::kDefaultTimeout;
    return QStringLiteral("MYSQL_OPT_CONNECT_TIMEOUT=%1;MYSQL_OPT_READ_TIMEOUT=%2;MYSQL_OPT_WRITE_TIMEOUT=%2")
        .arg(std::min(timeout, 30))
        .arg(timeout);
}

QString CDbConnections::ConnectOptions(const CSettings& settings)
{
    QString options = ConnectOptions(settings.timeout);
    if (!settings.tls)
        return options;
    // The driver of Qt 6.4 takes only these: the client library then checks
    // the server's certificate chain against the CA before logging in. That
    // the session is encrypted at all is checked by Open.
    options += QStringLiteral(";SSL_CA=") + settings.tls_ca;
    if (!settings.tls_cert.isEmpty())
        options += QStringLiteral(";SSL_CERT=%1;SSL_KEY=%2").arg(settings.tls_cert, settings.tls_key);
    return options;
}

QString CDbConnections::WithTimeout(const QString& options, int seconds)
{
    QStringList kept{ConnectOptions(seconds)};
    for (const QString& option : options.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString name = option.section(QLatin1Char('='), 0, 0).trimmed();
        if (!name.endsWith(QLatin1String("_TIMEOUT")))
            kept << option;
    }
    return kept.join(QLatin1Char(';'));
}

bool CDbConnections::RequiresTls(const QString& options)
{
    for (const QString& option : options.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        if (option.section(QLatin1Char('='), 0, 0).trimmed() == QLatin1String("SSL_CA"))
            return true;
    return false;
}

namespace {

// The session's cipher; empty when it is not encrypted.
QString SessionCipher(QSqlDatabase db, QString* error)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("show session status like 'Ssl_cipher'"))) {
        *error = ServerText(q.lastError());
        return {};
    }
    return q.next() ? q.value(1).toString() : QString();
}

} // namespace

bool CDbConnections::Open(QSqlDatabase db, QString* error)
{
    const bool tls = RequiresTls(db.connectOptions());
    if (!db.open()) {
        const QSqlError e = db.lastError();
        *error = ServerText(e);
        // 2026: the client library's TLS error (a certificate that does not
        // verify, a CA file it cannot use): say what was refused and why.
        if (tls && e.nativeErrorCode() == QLatin1String("2026"))
            *error = kTlsRefused +
                     QStringLiteral(" (сертификат сервера не подписан центром из tls_ca или не "
                                    "читается):\n") +
                     *error;
        return false;
    }
    if (tls) {
        // A server without TLS (or a man in the middle who strips it) lets the
        // library go on in the clear: nothing is sent on such a session.
        QString queryError;
        if (SessionCipher(db, &queryError).isEmpty()) {
            *error =
                queryError.isEmpty()
                    ? kTlsRefused +
                          QStringLiteral(" (сервер %1:%2 не предложил шифрования)").arg(db.hostName()).arg(db.port())
                    : queryError;
            db.close();
            return false;
        }
    }
    QSqlQuery session(db);
    if (!session.exec(QStringLiteral("set session sql_mode='%1'").arg(kSessionSqlMode))) {
        *error = ServerText(session.lastError());
        session = QSqlQuery();
        db.close();
        return false;
    }
    return true;
}
