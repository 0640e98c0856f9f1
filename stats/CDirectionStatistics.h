#pragma once

#include "shell/db/CStatement.h"

#include <QDate>
#include <QList>
#include <QSqlDatabase>
#include <QStringList>

#include <functional>
#include <memory>

class C2Excel;
class CLogFile;
class CRowSource;
class CRowReader;
class CWorkTables;
class QSqlQuery;

// The two kinds of direction statistics differ only in these items.
struct CDirectionKind {
    enum Id { Station, Down };
    Id id;
    const char* objectName; // "frmViaStation"
    QString caption; // the window's caption
    QString menuCommand; // the main menu's text
    QString periodLabel; // the label before the first date
    QString percentTitle; // title of both per cent columns
    QString directionFilter; // the last piece of the tempDirs statement
    QString templateFile; // the workbook template beside the program
    QString finalGap; // blanks before the outgoing per cent in the final select

    static const CDirectionKind& Get(Id id);
    // "station" or "down" (the batch tool's names); nullptr for anything else.
    static const CDirectionKind* ByName(const QString& name);
};

// Per direction of a kind: incoming and outgoing calls of a period, their
// failures, the share of failures, OCC and DER. Built on the tariff
// connection through the work tables tempDirs, inDir and outDir, temporary
// tables of that connection (every run has its own), then read by the final
// select. The period's bounds are bound values.
class CDirectionStatistics {
public:
    static const QStringList kWorkTables;
    // The result's fields, in order.
    static const QStringList kFields;
    // Grid titles of the fields (the per cent titles come from the kind).
    static QStringList Titles(const CDirectionKind& kind);
    static constexpr int kColumns = 9;
    // Digits after the decimal sign of the per cents as the windows show them
    // (the server's quotient stays whole in files).
    static constexpr int kPercentDecimals = 2;

    // Throws CDbError when the call-record database name is not a valid name.
    CDirectionStatistics(QSqlDatabase tariff, const QString& callRecordDatabase, CLogFile* log);

    // The calls read from a copy of them: a temporary table of the tariff
    // connection with the call table's columns (the month's close reads every
    // job from one). Empty: the call records. Throws CDbError for anything
    // but a plain name.
    void ReadCallsFrom(const QString& copy);

    // The statements of a run in their order: the three drops, the three
    // creates; then FinalSelect().
    QList<CStatement> Preparation(const CDirectionKind& kind, const QDate& from, const QDate& to) const;
    static CStatement FinalSelect(const CDirectionKind& kind);

    // Called before each statement of a run with the step and the number of
    // steps; returning false stops the run (CDbError kStopped).
    using Steps = std::function<bool(int step, int steps)>;
    static const QString kStopped;

    // Drops and creates the work tables and opens the final select, all on
    // one session of the tariff connection.
    QSqlQuery Run(const CDirectionKind& kind, const QDate& from, const QDate& to, const Steps& steps = {});
    // Every row of the final select, each field as the server gives it.
    static QList<QStringList> ReadRows(QSqlQuery& query);
    // The same run with the final select opened on a reader of the same
    // connection, and its rows read to the end.
    void Run(CRowReader& reader, const CDirectionKind& kind, const QDate& from, const QDate& to,
             const Steps& steps = {});
    static QList<QStringList> ReadRows(CRowReader& reader);
    // The extra figures per direction, in this order: the answer-seizure
    // ratio of each side (successful of all calls, per cent, two decimals;
    // NULL without calls) and the average duration of each side's successful
    // calls (seconds, one decimal; NULL without any). One more select on the
    // work tables of the run just made (the same session) and the call records.
    static const QStringList kExtendedFields;
    CStatement ExtendedSelect(const QDate& from, const QDate& to) const;
    // Run() first, on the same connection. The figures of each of `rows`
    // (as ReadRows gave them), in their order; empty fields where missing.
    QList<QStringList> Extended(const QList<QStringList>& rows, const QDate& from, const QDate& to);

    // Drops the work tables; never throws (a lost connection took them along).
    bool DropWorkTables(QString* error = nullptr) noexcept;

    // "за период с yyyy-mm-dd по yyyy-mm-dd".
    static QString PeriodText(const QDate& from, const QDate& to);

private:
    // Everything before the final select, on the session of `tables`.
    void Prepare(CWorkTables& tables, const CDirectionKind& kind, const QDate& from, const QDate& to,
                 const Steps& steps);

    QSqlDatabase m_tariff;
    QString m_callRecords; // quoted
    QString m_calls; // the calls' table as the side selects name it
    CLogFile* m_log; // every statement is traced when debugging
};

// The statistics in its workbook: rows inserted at row 7, the block from
// row 7, the period text at row 3, column 3.
namespace CDirectionExport {
void Fill(C2Excel& excel, std::shared_ptr<CRowSource> rows, int rowCount, const QString& periodText);
}
