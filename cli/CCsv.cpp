/*
 * Writes CSV lines to a text stream, quoting each field through GridText::CsvField and joining the
 * fields with commas. WriteRow and WriteRecord return the stream's status after each line.
 * WriteTable stops at the first row that fails and flushes only when every row was written.
 */
#include "cli/CCsv.h"

#include "shell/FieldText.h"
#include "shell/GridText.h"

#include <QSqlQuery>
#include <QTextStream>

namespace Csv {

QString Field(const QString& text)
{
    return GridText::CsvField(text);
}

bool WriteRow(QTextStream& out, const QStringList& fields)
{
    QStringList quoted;
    quoted.reserve(fields.size());
    for (const QString& f : fields)
        quoted << Field(f);
    out << quoted.join(QLatin1Char(',')) << '\n';
    return out.status() == QTextStream::Ok;
}

bool WriteRecord(QTextStream& out, const QSqlQuery& query, int columns)
{
    for (int i = 0; i < columns; ++i) {
        if (i > 0)
            out << ',';
        // Each value goes through FieldText and then the quoting, so a record is written without
        // first building a row list.
        out << Field(FieldText(query.value(i)));
    }
    out << '\n';
    return out.status() == QTextStream::Ok;
}

bool WriteTable(QTextStream& out, const QStringList& header, const QList<QStringList>& rows)
{
    if (!WriteRow(out, header))
        return false;
    for (const QStringList& row : rows)
        if (!WriteRow(out, row))
            return false;
    out.flush();
    return out.status() == QTextStream::Ok;
}

} // namespace Csv
