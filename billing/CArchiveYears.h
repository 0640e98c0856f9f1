#pragma once

#include <QDate>
#include <QList>
#include <QSqlDatabase>
#include <QString>

class CLogFile;

// The yearly archive tables the server really has (connection_YYYY in the
// archive database), read from information_schema: the server shows there
// only the tables the user may read, so a year listed can also be rated.
namespace CArchiveYears {

// The archive database the rating statements name.
extern const QString kDatabase;

// The years, newest first. The database name is checked and bound, never
// pasted. Throws CDbError when the name is not valid or the server refuses.
QList<int> List(QSqlDatabase db, CLogFile* log, const QString& archiveDatabase = kDatabase);

// Whether the archive table of `year` holds any call of the period (whole
// days), so an empty statement of an archive year can say why.
bool HasCalls(QSqlDatabase db, CLogFile* log, int year, const QDate& from, const QDate& to,
              const QString& archiveDatabase = kDatabase);

// Where a period lives: the year of its archive table when the current call
// records (`callRecordDatabase`) hold no chargeable call of it and the
// archive of its first day's year holds calls of it; 0 (the current records)
// otherwise. Throws CDbError.
int WhereMonthLives(QSqlDatabase db, CLogFile* log, const QString& callRecordDatabase, const QDate& from,
                    const QDate& to, const QString& archiveDatabase = kDatabase);

// What an empty statement of an archive year says.
QString NoCallsText(int year, const QDate& from, const QDate& to);

// The year of an archive table's name ("connection_2014"), 0 for any other name.
int YearOf(const QString& tableName);

} // namespace CArchiveYears
