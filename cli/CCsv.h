#pragma once

#include <QStringList>

class QTextStream;

// RFC 4180: comma separated, fields with a comma, quote or line break quoted,
// quotes doubled, CRLF-free "\n" line ends as the batch tool's other output.
namespace Csv {
QString Field(const QString& text);
void WriteRow(QTextStream& out, const QStringList& fields);
} // namespace Csv
