#pragma once

#include "billing/CMonthClose.h"

#include <QDate>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>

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
        QStringList letters; // centres' letters whose totals would change, as the question says it
    };

    // The closed months under `dir` (folders YYYY-MM holding summary.csv, as
    // close-month --out DIR makes them) that share a day with [from, to],
    // oldest first.
    static QList<QDate> ClosedMonths(const QString& dir, const QDate& from, const QDate& to);

    // A destination a zone row binds: calls to the country dialled with the
    // zone code first, or routed to that zone.
    struct Destination {
        QVariant country;
        QString zone;
    };
    // Of `months`, those with a chargeable call to one of `destinations`, read
    // where each month lives (CArchiveYears::WhereMonthLives): only these can
    // change when the destinations' zone rows do. Throws CDbError.
    static QList<QDate> MonthsCalling(QSqlDatabase tariff, const QString& callRecordDatabase, CLogFile* log,
                                      const QList<QDate>& months, const QList<Destination>& destinations);

    // Runs `edit` on `tariff` inside a transaction, sums each month again
    // (from where it lives: the current records or its year's archive) and
    // rolls the transaction back whatever happens. Throws CDbError.
    static QList<Month> Compute(QSqlDatabase tariff, const QString& callRecordDatabase, CLogFile* log,
                                const QString& dir, const QList<QDate>& months,
                                const std::function<void(QSqlDatabase)>& edit);

    // The same for the centres' letters of the closed months (the impulses
    // come from the tariff groups): each letter the month's folder holds is
    // made again with `edit` applied and its total line compared.
    static QList<Month> ComputeLetters(QSqlDatabase tariff, const QString& callRecordDatabase, CLogFile* log,
                                       const QString& dir, const QList<QDate>& months,
                                       const std::function<void(QSqlDatabase)>& edit);

    // The question to ask before the edit is written; empty when no closed
    // month would change.
    static QString Question(const QString& what, const QList<Month>& months);
};
