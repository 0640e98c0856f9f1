#pragma once

#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QString>

class CLogFile;

// Brings the tariff database's country list into step with the switch's:
// codes the switch has and the tariff list lacks are added (no group, the
// switch's name), codes the switch lacks are deleted. Every step is logged.
class CCountrySync {
public:
    struct Change {
        bool added; // false: deleted
        int country;
        QString name;
    };

    CCountrySync(QSqlDatabase tariff, QSqlDatabase callRecords, CLogFile* log);
    QList<Change> Run();

private:
    // The codes in list order; `names` gets each code's name (first row of a code).
    QList<int> TariffCodes(QHash<int, QString>* names = nullptr) const;
    void Step(const QString& statement, const QVariantList& values, const QString& logText);

    QSqlDatabase m_tariff;
    QSqlDatabase m_callRecords;
    CLogFile* m_log;
};

// Changes of a country row through the dialog.
class CCountryStore {
public:
    CCountryStore(QSqlDatabase tariff, CLogFile* log);
    // Empty when code, name and group are given.
    static QString Validate(const QString& country, const QVariant& group, const QString& name);
    void Add(const QString& country, const QVariant& group, const QString& name);
    void Change(int id, const QString& country, const QVariant& group, const QString& name);
    int ZoneCount(const QString& country) const;
    void Delete(int id, const QString& country, const QString& name);

private:
    QSqlDatabase m_db;
    CLogFile* m_log;
};
