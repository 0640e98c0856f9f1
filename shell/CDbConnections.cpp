#include "CDbConnections.h"

#include "CSettings.h"

namespace {

void Apply(QSqlDatabase db, const CSettings& s, const QString& database)
{
    db.close();
    db.setHostName(s.host);
    db.setPort(s.port);
    db.setDatabaseName(database);
    db.setUserName(s.username);
    db.setPassword(s.password);
    db.setConnectOptions(QStringLiteral("MYSQL_OPT_CONNECT_TIMEOUT=30"));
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
