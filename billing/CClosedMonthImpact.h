#pragma once

#include "billing/CMonthClose.h"

#include <QDate>
#include <QList>
#include <QSqlDatabase>
#include <QString>

#include <functional>

class CLogFile;

// What an edit of the tariffs would change in months already closed: each
// closed month the edit touches is summed again with the edit applied inside
// a transaction that is then rolled back, and compared per subscriber with
// the summary its close wrote (the same delta a re-close writes).
class CClosedMonthImpact {
public:
    struct Month {
        QDate month; // its first day
        QList<CMonthClose::Change> changes; // subscribers whose minutes or amounts would change
    };

    // The closed months under `dir` (folders YYYY-MM holding summary.csv, as
    // close-month --out DIR makes them) that share a day with [from, to],
    // oldest first.
    static QList<QDate> ClosedMonths(const QString& dir, const QDate& from, const QDate& to);

    // Runs `edit` on `tariff` inside a transaction, sums each month again and
    // rolls the transaction back whatever happens. Throws CDbError.
    static QList<Month> Compute(QSqlDatabase tariff, const QString& callRecordDatabase, CLogFile* log,
                                const QString& dir, const QList<QDate>& months,
                                const std::function<void(QSqlDatabase)>& edit);

    // The question to ask before the edit is written; empty when no closed
    // month would change.
    static QString Question(const QString& what, const QList<Month>& months);
};
