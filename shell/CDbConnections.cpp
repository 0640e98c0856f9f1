/*
 * Registers the two MySQL connections under names carrying the tag and configures both from one
 * set of settings, each with its own database. A connection is opened by also setting the session
 * sql_mode. Errors are returned as the server's own text when it gives one.
 */
#include "CDbConnections.h"

#include "CSettings.h"

#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>

const QString CDbConnections::kSessionSqlMode
    = QStringLiteral("ERROR_FOR_DIVISION_BY_ZERO,NO_AUTO_CREATE_USER,NO_ENGINE_SUBSTITUTION");

namespace {

void Apply(QSqlDatabase db, const CSettings& s, const QString& database)
{
    // Closing first lets the new parameters take effect on the next open.
    db.close();
    db.setHostName(s.host);
    db.setPort(s.port);
    db.setDatabaseName(database);
    db.setUserName(s.username);
    db.setPassword(s.password);
    db.setConnectOptions(CDbConnections::ConnectOptions(s.timeout));
}

QString ServerText(const QSqlError& e)
{
    // The server's message is preferred; Qt's text is used when the server gave none.
    return e.databaseText().isEmpty() ? e.text() : e.databaseText();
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
        // These handles are temporaries, gone before removeDatabase, which expects no copy of the
        // connection to remain.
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
    // A timeout of zero or less uses the default. The connect timeout is capped at 30 seconds
    // while reads and writes get the full value, so 60 gives 30, 60 and 60.
    const int timeout = seconds > 0 ? seconds : CSettings::kDefaultTimeout;
    return QStringLiteral("MYSQL_OPT_CONNECT_TIMEOUT=%1;MYSQL_OPT_READ_TIMEOUT=%2;MYSQL_OPT_WRITE_TIMEOUT=%2")
        .arg(std::min(timeout, 30))
        .arg(timeout);
}

bool CDbConnections::Open(QSqlDatabase db, QString* error)
{
    if (!db.open()) {
        *error = ServerText(db.lastError());
        return false;
    }
    QSqlQuery session(db);
    if (!session.exec(QStringLiteral("set session sql_mode='%1'").arg(kSessionSqlMode))) {
        *error = ServerText(session.lastError());
        // The query is released before closing, so no live query is left on the closed connection.
        session = QSqlQuery();
        db.close();
        return false;
    }
    return true;
}
