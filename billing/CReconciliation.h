#pragma once

#include <QDate>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

class CJobContext;
class CLogFile;

// Where every chargeable call of a period went: each counted once as billed,
// unpriced (with its cause) or left out of the summary (with the reason), so
// that the totals add up to the period's chargeable calls and minutes. The
// summary keeps its own figures; the calls it counts more than once (price
// periods of a group that overlap, a destination bound to several zone rows)
// are listed with what they add. Built from one per-call query with the
// rating's joins (CRatingStatements::ReconciliationCalls).
class CReconciliation {
public:
    static const QString kBilled; // "в счёте"
    static const QString kUnpriced; // "без цены"
    static const QString kLeftOut; // "вне сводной"
    static const QString kTotal; // "итого"
    static const QString kNotListed; // the caller is not in the subscriber list
    static const QString kOtherCountry; // the caller is of another country

    // reconciliation.csv: one line per status and cause, then the total.
    static const QStringList kFields;
    // reconciliation-subscribers.csv: the same per caller.
    static const QStringList kSubscriberFields;
    // reconciliation-multiple.csv: each call the summary counts more than once.
    static const QStringList kMultipleFields;

    struct Result {
        QList<QStringList> totals; // kFields, the total last
        QList<QStringList> subscribers; // kSubscriberFields, by caller, status, cause
        QList<QStringList> multiple; // kMultipleFields, by call id
        qint64 calls = 0; // chargeable calls of the period
        qint64 minutes = 0; // their minutes, each call once
    };

    CReconciliation(QSqlDatabase tariff, const QString& callRecordDatabase, CLogFile* log);
    // Throws CDbError; with a job the calls read are reported and a cancel stops.
    Result Run(const QDate& from, const QDate& to, int archiveYear, CJobContext* job = nullptr);

    // The calls read from a copy of them on the tariff connection (see
    // CRatingStatements::ReadCallsFrom); empty: the call records.
    void ReadCallsFrom(const QString& copy) { m_copy = copy; }

private:
    QSqlDatabase m_tariff;
    QString m_callRecords;
    CLogFile* m_log;
    QString m_copy;
};
