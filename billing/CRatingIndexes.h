#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

// The indexes the rating statements and the statistics of a period need (db/indexes.sql): what the server
// has of them and the statements that add the missing ones. The program's
// user may not alter tables; an administrator runs the statements then.
class CRatingIndexes {
public:
    struct Index {
        QString database;
        QString table;
        QString name;
        QStringList columns;
        bool present = false;
        QString presentAs; // the server's name of an index with these columns
        // Only an index of exactly these columns serves: the server passes
        // over a wider one for a range it costs above a full scan.
        bool exact = false;

        // ALTER TABLE … ADD INDEX, built in place while the switch writes.
        QString CreateStatement() const;
    };

    // Throws CDbError when the call-record database name is not a valid name.
    explicit CRatingIndexes(const QString& callRecordDatabase);

    // The required indexes with their state on the server: the call records,
    // the tariff zones, and each yearly archive table the server holds. An
    // index with the same leading columns under another name counts as present
    // (with exactly those columns, for an `exact` one).
    // Throws CDbError.
    QList<Index> Survey(QSqlDatabase db) const;

    // The server refused the statement for want of a right.
    static bool IsDenied(const QString& nativeErrorCode);

private:
    QString m_callRecords;
};
