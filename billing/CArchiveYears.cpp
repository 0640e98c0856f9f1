/*
 * Finds whether a period's calls are in the current connection table or in a yearly archive table
 * named connection_YYYY. WhereMonthLives first asks the current table for any call of the period
 * with duration above 5, and answers 0 if there is one. Otherwise it lists the archive's years
 * from information_schema and answers the period's start year when that year's table has calls in
 * the period. NoCallsText builds the message for an archive year that has no calls in the period.
 */
#include "billing/CArchiveYears.h"

#include "shell/db/CDbError.h"
#include "shell/db/CSqlRunner.h"
#include "shell/db/DbName.h"

#include <QRegularExpression>
#include <QSqlQuery>

#include <algorithm>
#include <functional>

const QString CArchiveYears::kDatabase = QStringLiteral("tivar_archive");

int CArchiveYears::YearOf(const QString& tableName)
{
    // The pattern is anchored and ignores case. Connection_2023 gives 2023; connection_2023_old or
    // connection_23 gives 0.
    static const QRegularExpression pattern(QStringLiteral("^connection_([0-9]{4})$"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(tableName);
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

bool CArchiveYears::HasCalls(QSqlDatabase db, CLogFile* log, int year, const QDate& from, const QDate& to,
                             const QString& archiveDatabase)
{
    // The year is a number of ours; the table name is built from it, never typed.
    const QString table = DbName::Table(archiveDatabase, QStringLiteral("connection_%1").arg(year));
    CSqlRunner runner(db, log);
    // The bounds cover whole days, inclusive. Example: from and to both 2023-03-05 give
    // '2023-03-05 00:00:00' and '2023-03-05 23:59:59'.
    QSqlQuery query = runner.Open(CStatement(
        QStringLiteral("select exists(select 1 from %1 where incomingcalltime >= ? and incomingcalltime <= ?)")
            .arg(table),
        {from.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 00:00:00"),
         to.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 23:59:59")}));
    // No row, or a zero, counts as no calls.
    return query.next() && query.value(0).toInt() != 0;
}

int CArchiveYears::WhereMonthLives(QSqlDatabase db, CLogFile* log, const QString& callRecordDatabase,
                                   const QDate& from, const QDate& to, const QString& archiveDatabase)
{
    {
        CSqlRunner runner(db, log);
        QSqlQuery query = runner.Open(CStatement(
            QStringLiteral("select exists(select 1 from %1 where incomingCallTime >= ? and incomingCallTime <= ? and "
                           "duration > 5)")
                .arg(DbName::Table(callRecordDatabase, QStringLiteral("connection"))),
            {from.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 00:00:00"),
             to.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 23:59:59")}));
        // A qualifying call in the current table settles it, even if an archive also holds the
        // period.
        if (query.next() && query.value(0).toInt() != 0)
            return 0;
    }
    QList<int> years;
    // Only a database-kind error from List falls back to 0; errors of any other kind pass up to
    // the caller.
    try {
        years = List(db, log, archiveDatabase);
    } catch (const CDbError& e) {
        if (e.ErrorKind() != CError::Kind::Database)
            throw;
        return 0; // no archive to look in: the current records stand
    }
    // Only the start date's year is tried. Example: 2022-12-15 to 2023-01-15 looks in
    // connection_2022 alone, though over the whole period.
    const int year = from.year();
    if (years.contains(year) && HasCalls(db, log, year, from, to, archiveDatabase))
        return year;
    return 0;
}

QString CArchiveYears::NoCallsText(int year, const QDate& from, const QDate& to)
{
    return QStringLiteral("В архиве %1 года нет вызовов за период с %2 по %3: выберите архив года этого периода.")
        .arg(year)
        .arg(from.toString(QStringLiteral("dd.MM.yyyy")), to.toString(QStringLiteral("dd.MM.yyyy")));
}

QList<int> CArchiveYears::List(QSqlDatabase db, CLogFile* log, const QString& archiveDatabase)
{
    // An invalid name is refused with CDbError before any query is run; HasCalls later builds
    // table names from the same name.
    if (!DbName::IsValid(archiveDatabase))
        throw CDbError(QStringLiteral("Недопустимое имя архивной базы данных: «%1»").arg(archiveDatabase));
    CSqlRunner runner(db, log);
    runner.SetForwardOnly(true);
    QSqlQuery query = runner.Open(CStatement(QStringLiteral("select table_name from information_schema.tables "
                                                            "where table_schema = ?"),
                                             {archiveDatabase}));
    QList<int> years;
    // Names not matching the pattern are skipped, and a year is kept once even when two table
    // names differ only in case.
    while (query.next())
        if (const int year = YearOf(query.value(0).toString()); year > 0 && !years.contains(year))
            years << year;
    // Newest first: 2021, 2023, 2022 becomes 2023, 2022, 2021.
    std::sort(years.begin(), years.end(), std::greater<int>());
    return years;
}
