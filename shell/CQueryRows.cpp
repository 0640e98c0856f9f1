/*
 * Reads an open query's whole result into plain lists: CQueryRows keeps the raw values, and
 * CQueryTexts keeps each value already converted by FieldText. Both read the field names from the
 * record first. They then walk the query forward once, reporting the growing row count to the job
 * after each row.
 */
#include "CQueryRows.h"

#include "CJobContext.h"
#include "FieldText.h"

#include <QSqlQuery>
#include <QSqlRecord>

CQueryRows CQueryRows::Read(QSqlQuery& query, CJobContext* job)
{
    CQueryRows result;
    const QSqlRecord record = query.record();
    const int columns = record.count();
    for (int i = 0; i < columns; ++i)
        result.fields << record.fieldName(i);
    while (query.next()) {
        QVariantList row;
        row.reserve(columns);
        for (int i = 0; i < columns; ++i)
            row << query.value(i);
        result.rows << row;
        if (job)
            job->SetRows(result.rows.size());
    }
    // Reported once more after the loop, so an empty result still reports 0 rows.
    if (job)
        job->SetRows(result.rows.size());
    return result;
}

// Converts afterwards with FieldText, keeping the order of rows and columns.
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
    CQueryTexts result;
    const QSqlRecord record = query.record();
    const int columns = record.count();
    for (int i = 0; i < columns; ++i)
        result.fields << record.fieldName(i);
    while (query.next()) {
        QStringList row;
        row.reserve(columns);
        // Converted while reading, so only the texts are kept, never the values.
        for (int i = 0; i < columns; ++i)
            row << FieldText(query.value(i));
        result.rows << row;
        if (job)
            job->SetRows(result.rows.size());
    }
    if (job)
        job->SetRows(result.rows.size());
    return result;
}
