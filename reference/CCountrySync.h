#pragma once

#include "reference/CFieldRules.h"
#include "shell/db/CStatement.h"

#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QString>

class CLogFile;

// Brings the tariff database's country list into step with the switch's:
// codes the switch has and the tariff list lacks are added (no group, the
// switch's name), codes the switch lacks are deleted, and a row that repeats
// another of its code in every value is removed. All in one transaction that
// locks the tariff list, so syncs of several processes at once add each
// country once. Every step is logged once the transaction is committed.
class CCountrySync {
public:
    struct Change {
        enum Kind { Added, Deleted, Duplicate } kind;
        int country;
        QString name;
    };

    CCountrySync(QSqlDatabase tariff, QSqlDatabase callRecords, CLogFile* log);
    // Throws CDbError; without the call-record database it says so, in Russian,
    // before anything is written.
    QList<Change> Run();

private:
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
    // A code that another row of the list has is refused before anything is
    // written: the text naming that country goes back (empty: written).
    QString Add(const QString& country, const QVariant& group, const QString& name);
    // False, with nothing written or logged, when the row is gone or another
    // row has the code; `refused` then gets the text naming that country
    // (empty when the row is gone).
    bool Change(int id, const QString& country, const QVariant& group, const QString& name, QString* refused = nullptr);
    int ZoneCount(const QString& country) const;
    // False when the row is already gone.
    bool Delete(int id, const QString& country, const QString& name);

private:
    // Runs `statement` in a transaction holding the list locked, unless a row
    // other than `exceptId` has the code; logs `logText` once committed.
    QString Write(const QString& country, int exceptId, const CStatement& statement, const QString& logText,
                  const QString& failedText, bool* gone = nullptr);

    QSqlDatabase m_db;
    CLogFile* m_log;
};
