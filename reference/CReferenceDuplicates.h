#pragma once

#include <QSqlDatabase>
#include <QStringList>

// Rows of the reference tables that repeat what the statements join on, so
// that each call matching them is counted once per row: countries by code,
// zones by country, zone and index (an empty and a NULL index alike), a
// centre's subscriber numbers; and numbers of a centre that is gone. Entry
// refuses such rows; a site's older data may still hold them.
namespace ReferenceDuplicates {

// One Russian line per repeated key, naming it and its rows. `callRecords`
// may be closed: then the centres' numbers are not looked at. Throws CDbError.
QStringList Find(QSqlDatabase tariff, QSqlDatabase callRecords);

// Keys that keep those duplicates out between the nodes of a Galera cluster,
// where a row lock holds only on its own node: the unique keys on a country
// code, on a zone's destination and on a centre's number, the foreign key of
// a centre's numbers, and a primary key on every table of the three
// databases. One Russian line per missing key, naming the table and the key;
// db/unique-keys.sql adds them. Throws CDbError.
QStringList MissingKeys(QSqlDatabase tariff, QSqlDatabase callRecords);

// Whether the server of `db` is a node of a Galera cluster (wsrep on).
bool IsClusterNode(QSqlDatabase db);

// Price periods of one group that share a moment: a call then finds both and
// the summary counts its minutes (and money) once per period. One Russian
// line per pair. Throws CDbError.
QStringList OverlappingPeriods(QSqlDatabase tariff);

} // namespace ReferenceDuplicates
