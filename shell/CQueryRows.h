#pragma once

#include <QList>
#include <QStringList>
#include <QVariant>

class CJobContext;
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
    // Each field as text (FieldText), as the exports take them.
    QList<QStringList> Texts() const;
};
