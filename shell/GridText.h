#pragma once

#include <QList>
#include <QStringList>

class QVariant;

// Grid contents as text for the clipboard and for CSV files, and the order
// the grids sort their values in. No widgets here.
namespace GridText {

// A title "A|B" (A shown above B) as one line: "A B".
QString FlatTitle(const QString& title);

// Tab-separated lines, titles first, as spreadsheets take a paste; tabs and
// line breaks inside a value become spaces.
QString TabText(const QStringList& titles, const QList<QStringList>& rows);

// RFC 4180: comma separated, a field with a comma, quote or line break
// quoted, quotes doubled, CRLF line ends; UTF-8 without a byte-order mark.
QByteArray Csv(const QStringList& titles, const QList<QStringList>& rows);
// One line of such a file, with its CRLF (for files written as they are read).
QByteArray CsvLine(const QStringList& fields);

// The order of a column's values: empty first, then numbers by value
// (also numbers held as text, as the server sends decimals), then dates and
// times, then text in the locale's order.
bool Less(const QVariant& left, const QVariant& right);

} // namespace GridText
