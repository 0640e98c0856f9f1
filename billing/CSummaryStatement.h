#pragma once

#include <QDate>
#include <QList>
#include <QSqlDatabase>
#include <QStringList>

#include "billing/CRatingStatements.h"
#include "billing/CSubscriberStatement.h"

class C2Excel;
struct CBillTotals;
class CJobContext;
class CLogFile;
class CRowReader;
class CWorkTables;
class QSqlQuery;

// The summary of all subscribers: built on the tariff connection through the
// work tables abonents and duration (temporary tables of that connection, so
// each run has its own), then read by the final select.
class CSummaryStatement {
public:
    static constexpr int kColumns = 6;

    CSummaryStatement(QSqlDatabase tariff, const QString& callRecordDatabase, CLogFile* log);

    // The minute-sum statements to send (by default the program's setting).
    void SetKind(CRatingStatements::Kind kind) { m_kind = kind; }
    // The calls read from a copy of them on the tariff connection (see
    // CRatingStatements::ReadCallsFrom); empty: the call records.
    void ReadCallsFrom(const QString& copy) { m_copy = copy; }

    // Drops and creates the work tables (traced when debugging; the minute-sum
    // statements always go to the log) and opens the final select.
    QSqlQuery Run(const QDate& from, const QDate& to, int archiveYear, bool splitByZone);
    // The same, the final select opened on a reader of the same connection.
    void Run(CRowReader& reader, const QDate& from, const QDate& to, int archiveYear, bool splitByZone);
    // Drops the work tables of this connection; never throws (a lost
    // connection took them with it). False with the server's text on failure.
    bool DropWorkTables(QString* error = nullptr) noexcept;
    // After Run, on the same session: the minutes of the summary that carry
    // no price, and the subscribers that have them.
    struct Unpriced {
        qint64 minutes = 0;
        qint64 subscribers = 0;
    };
    Unpriced UnpricedTotals();

private:
    QSqlDatabase m_tariff;
    QString m_callRecords;
    CLogFile* m_log;
    CRatingStatements::Kind m_kind = CRatingStatements::DefaultKind();
    QString m_copy;

    // The minute sums through the destination map; false (nothing sent) when
    // the dates hold too many price-period boundaries for it.
    bool DestinationMinuteSums(CWorkTables& tables, const QDate& from, const QDate& to, int archiveYear);
    void Send(CWorkTables& tables, const CStatement& statement, bool minuteSums);
    // Everything before the final select, on the session of `tables`.
    void Prepare(CWorkTables& tables, const QDate& from, const QDate& to, int archiveYear);
};

// The summary in its workbook: the block from row 4, title, period and totals.
class CSummaryExport {
public:
    static const QString kTitle;
    static constexpr const char* kTemplate = "AllAbonStat.xltx";
    using Totals = CBillTotals;
    static Totals Sum(const QList<QStringList>& rows);
    static void Fill(C2Excel& excel, const QList<QStringList>& rows, const Totals& totals, const QDate& from,
                     const QDate& to);
};

// The subscribers' "Х/Р" amounts as a DBF file for accounting: AUTO_OTV (C 10)
// and SUMMA (N 8.2), one record per row with a positive amount.
class CSummaryDbf {
public:
    struct Entry {
        QString abonent;
        QString amount; // "%8.2f"
    };

    // The rows to write: the selected ones in their order, or all when none
    // is selected; only positive amounts. Rows are summary rows (abonent first,
    // xr_price third).
    static QList<Entry> Entries(const QList<QStringList>& rows, const QList<int>& selected);
    // The first subscriber number that does not fit AUTO_OTV or amount that
    // does not fit SUMMA, as a message naming the subscriber; empty when all
    // fit. A value is never cut to fit: two numbers would become one.
    static QString CheckFits(const QList<Entry>& entries);
    // Writes the file; a failure throws CFileError with a message naming the
    // file, and leaves no file behind that looks complete. Within a job the
    // records written are reported, and the file takes its name only through
    // the job's commit (a cancelled job leaves none: CJobCancelled).
    // A failure is also noted in `log`.
    static void Write(const QString& path, const QList<Entry>& entries, CJobContext* job = nullptr,
                      CLogFile* log = nullptr);
};
