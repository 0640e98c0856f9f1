#pragma once

#include <QList>
#include <QStringList>

class QSqlQuery;
class QTextStream;

// RFC 4180: comma separated, fields with a comma, quote or line break quoted,
// quotes doubled, CRLF-free "\n" line ends as the batch tool's other output.
namespace Csv {
QString Field(const QString& text);
// False once the stream could not write (the rows after that are pointless).
bool WriteRow(QTextStream& out, const QStringList& fields);
// The same line for the current row of a result, each value as FieldText,
// without building the row first.
bool WriteRecord(QTextStream& out, const QSqlQuery& query, int columns);
// Header and rows; false when any of it could not be written.
bool WriteTable(QTextStream& out, const QStringList& header, const QList<QStringList>& rows);
} // namespace Csv
