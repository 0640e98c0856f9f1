#pragma once

#include <QSqlDatabase>
#include <QStringList>

// Rows of the reference tables that repeat what the statements join on, so
// that each call matching them is counted once per row: countries by code,
// zones by country, zone and index (an empty and a NULL index alike), a
// centre's subscriber numbers. Entry refuses such rows; a site's older data
// may still hold them.
namespace ReferenceDuplicates {

// One Russian line per repeated key, naming it and its rows. `callRecords`
// may be closed: then the centres' numbers are not looked at. Throws CDbError.
QStringList Find(QSqlDatabase tariff, QSqlDatabase callRecords);

// Price periods of one group that share a moment: a call then finds both and
// the summary counts its minutes (and money) once per period. One Russian
// line per pair. Throws CDbError.
QStringList OverlappingPeriods(QSqlDatabase tariff);

} // namespace ReferenceDuplicates
