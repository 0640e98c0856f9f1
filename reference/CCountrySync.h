#pragma once

#include "CFieldRules.h"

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
    // Throws CDbError; without the call-record database it says so, in Russian,
    // before anything is written.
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
    enum FieldIndex { kCountry, kGroup, kName };
    static const CField& Field(FieldIndex index);
    // Empty when code, name and group are given and fit their columns;
    // otherwise the message naming the field, whose index goes to `bad`.
    static QString Validate(const QString& country, const QVariant& group, const QString& name,
                            FieldIndex* bad = nullptr);
    void Add(const QString& country, const QVariant& group, const QString& name);
    // False, with nothing written or logged, when the row is gone.
    bool Change(int id, const QString& country, const QVariant& group, const QString& name);
    int ZoneCount(const QString& country) const;
    // False when the row is already gone.
    bool Delete(int id, const QString& country, const QString& name);

private:
    QSqlDatabase m_db;
    CLogFile* m_log;
};
