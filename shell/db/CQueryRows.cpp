/*
 * Reads a whole open result into memory, from a QSqlQuery or a CRowReader, as typed values or as
 * text. Both ReadAll templates take the field names first, then build each row through a cell
 * function picked by the public Read methods, and tell the optional job the running row count.
 */
#include "shell/db/CQueryRows.h"

#include "shell/jobs/CJobContext.h"
#include "shell/db/CRowReader.h"
#include "shell/FieldText.h"

#include <QSqlQuery>
#include <QSqlRecord>

namespace {

// Field names, then every row as `cell` makes its values; the job hears the
// count as rows arrive.
template <class Result, class Cell> Result ReadAll(QSqlQuery& query, CJobContext* job, Cell cell)
{
    Result result;
    // The record is taken before the first next(), so the field names are there even when the
    // result has no rows.
    const QSqlRecord record = query.record();
    const int columns = record.count();
    for (int i = 0; i < columns; ++i)
        result.fields << record.fieldName(i);
    while (query.next()) {
        // The row type comes from the rows' element type, so one template fills QVariantList rows
        // for CQueryRows and QStringList rows for CQueryTexts.
        typename decltype(result.rows)::value_type row;
        row.reserve(columns);
        for (int i = 0; i < columns; ++i)
            row << cell(query.value(i));
        result.rows << row;
        if (job)
            job->SetRows(result.rows.size());
    }
    // Reported once more after the loop, so a job hears the final count even when no row arrived
    // and the count is zero.
    if (job)
        job->SetRows(result.rows.size());
    return result;
}

// The same from a reader: `cell(reader, column)` makes each value.
template <class Result, class Cell> Result ReadAll(CRowReader& reader, CJobContext* job, Cell cell)
{
    Result result;
    result.fields = reader.Fields();
    const int columns = reader.Columns();
    while (reader.Next()) {
        typename decltype(result.rows)::value_type row;
        row.reserve(columns);
        for (int i = 0; i < columns; ++i)
            row << cell(reader, i);
        result.rows << row;
        if (job)
            job->SetRows(result.rows.size());
    }
    if (job)
        job->SetRows(result.rows.size());
    return result;
}

} // namespace

CQueryRows CQueryRows::Read(CRowReader& reader, CJobContext* job)
{
    return ReadAll<CQueryRows>(reader, job, [](const CRowReader& r, int i) { return r.Value(i); });
}

CQueryTexts CQueryTexts::Read(CRowReader& reader, CJobContext* job)
{
    return ReadAll<CQueryTexts>(reader, job, [](const CRowReader& r, int i) { return r.Text(i); });
}

CQueryRows CQueryRows::Read(QSqlQuery& query, CJobContext* job)
{
    return ReadAll<CQueryRows>(query, job, [](const QVariant& v) { return v; });
}

// Converts after the whole read, so while this runs each value is held both as a QVariant and as
// its text.
QList<QStringList> CQueryRows::Texts() const
{
    QList<QStringList> texts;
    texts.reserve(rows.size());
    for (const QVariantList& row : rows) {
        QStringList fieldTexts;
        fieldTexts.reserve(row.size());
        for (const QVariant& value : row)
            fieldTexts << FieldText(value);
        texts << fieldTexts;
    }
    return texts;
}

CQueryTexts CQueryTexts::Read(QSqlQuery& query, CJobContext* job)
{
    return ReadAll<CQueryTexts>(query, job, [](const QVariant& v) { return FieldText(v); });
}
