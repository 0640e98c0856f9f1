#pragma once

#include "TestDb.h"

#include <QScopeGuard>
#include <QSqlQuery>
#include <QString>

// A call-record database of its own whose `connection` keeps the incoming
// call's time in another type than the schema's (fractions of a second,
// NULL-able), as some switches do; the program's user may read it.
//
// Record n (1..records) has id, in_channel and duration n, so a row read
// back tells its record. Times are given so that a page edge falls among
// records of one second: every second record (when the type takes NULL) has
// none; every 97th a zero date; the others lie within three seconds from
// 10:00:00 of 15 November or 23:59:59 of 16 November 2026, in steps of a
// millisecond (plus a few microseconds) that do not follow the id, several
// records on the very same instant.
namespace CallRecordVariant {

inline QString Users()
{
    return QStringLiteral("'%1'@'localhost', '%1'@'127.0.0.1'").arg(TestDb::User());
}

// The database and the user's right to it (a right outlives its database).
inline void Drop(const QString& database)
{
    QSqlQuery(TestDb::Root()).exec(QStringLiteral("revoke select on %1.* from %2").arg(database, Users()));
    TestDb::Exec(QStringLiteral("drop database if exists %1").arg(database));
}

inline void Create(const QString& database, const QString& timeType, int records)
{
    const bool nullable = !timeType.contains(QStringLiteral("not null"), Qt::CaseInsensitive);
    Drop(database);
    TestDb::ExecAll({
        QStringLiteral("create database %1").arg(database),
        QStringLiteral("create table %1.connection like tivar.connection").arg(database),
        QStringLiteral("alter table %1.connection modify incomingCallTime %2").arg(database, timeType),
        QStringLiteral("create table %1.con_close_reason like tivar.con_close_reason").arg(database),
        QStringLiteral("insert into %1.con_close_reason values (1, 'Норма')").arg(database),
        QStringLiteral("grant select on %1.* to %2").arg(database, Users()),
    });
    // The root session's mode takes zero dates as the switch writes them.
    TestDb::Exec(QStringLiteral("set session sql_mode = ''"));
    const auto mode = qScopeGuard([] { TestDb::Exec(QStringLiteral("set session sql_mode = default")); });
    TestDb::Exec(
        QStringLiteral(
            "insert into %1.connection (id, in_country, in_zone, in_ind, in_channel, incomingCallTime, calledNumber, "
            "out_country, out_zone, out_ind, duration, closereason) "
            "select seq, 64, '141', '101', seq, "
            "case when %2 and seq % 2 = 0 then null "
            "when seq % 97 = 1 then '0000-00-00 00:00:00' "
            "else (case when seq % 3 = 0 then timestamp'2026-11-16 23:59:59' else timestamp'2026-11-15 10:00:00' end) "
            "+ interval ((seq * 7919) % 3000) * 1000 + seq % 3 microsecond end, "
            "'142105', 64, '142', '105', seq, 1 from %1.seq_1_to_%3")
            .arg(database, nullable ? QStringLiteral("true") : QStringLiteral("false"))
            .arg(records));
}

} // namespace CallRecordVariant
