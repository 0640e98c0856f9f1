#pragma once

#include <QSqlDatabase>
#include <QString>

struct CSettings;

// The two MySQL connections of a run: DBTariff (the tariff database) and
// DBCountry (the call-record database). Both get the same server, user and
// password; each its own database.
class CDbConnections {
public:
    // `tag` keeps the connection names apart when several sets live in one
    // process (tests).
    explicit CDbConnections(const QString& tag = QStringLiteral("main"));
    ~CDbConnections();
    CDbConnections(const CDbConnections&) = delete;
    CDbConnections& operator=(const CDbConnections&) = delete;

    void Configure(const CSettings& settings);

    QSqlDatabase DBTariff() const;
    QSqlDatabase DBCountry() const;
    // The configured call-record database name (the prefix of call-record tables).
    QString CountryDatabaseName() const;

private:
    QString m_tariffName;
    QString m_countryName;
};
