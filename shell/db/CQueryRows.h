#pragma once

#include <QList>
#include <QStringList>
#include <QVariant>

class CJobContext;
class CRowReader;
class QSqlQuery;

// A result read whole: field names and the values of every row, as the
// server gave their types (dates stay dates). Read where the query runs and
// handed to a grid on another thread, since it holds no query.
struct CQueryRows {
    QStringList fields;
    QList<QVariantList> rows;

    // Every row of an open result. With a job, the rows read so far are
    // reported and a cancelled job stops here (CJobCancelled).
    static CQueryRows Read(QSqlQuery& query, CJobContext* job = nullptr);
    // The same from an open reader, the values as Qt's driver gives them.
    static CQueryRows Read(CRowReader& reader, CJobContext* job = nullptr);
    // Each field as text (FieldText), as the exports take them.
    QList<QStringList> Texts() const;
};

// A result read whole as texts: each value turned into its text (FieldText)
// as it arrives, so the values are never held twice.
struct CQueryTexts {
    QStringList fields;
    QList<QStringList> rows;

    // Every row of an open result; with a job as CQueryRows::Read.
    static CQueryTexts Read(QSqlQuery& query, CJobContext* job = nullptr);
    // The same from an open reader: the server's texts, no value built between.
    static CQueryTexts Read(CRowReader& reader, CJobContext* job = nullptr);
};
