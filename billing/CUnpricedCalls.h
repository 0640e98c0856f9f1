#pragma once

#include <QDate>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

class C2Excel;
class CJobContext;
class CLogFile;

// "Нетарифицированные вызовы": the chargeable calls of a period that the
// summary counts in its minutes but prices nowhere (the rating joins tariffs
// with left joins, so they vanish from the amounts without a word). Built
// from the rating's own look-ups (CRatingStatements::UnpricedCalls), so the
// report's minutes and the priced minutes add up to the summary's total.
class CUnpricedCalls {
public:
    static const QString kTitle;
    static const QString kNoZone; // "нет тарифной зоны"
    static const QString kNoPeriod; // "нет периода цен на дату"
    static constexpr const char* kTemplate = "Unpriced.xltx";
    // The report's columns, in order (CSV header and workbook block).
    static const QStringList kFields;
    enum Column {
        Country,
        Zone,
        Ind,
        CountryName,
        Cause,
        TariffName,
        Calls,
        Minutes,
        Subscribers,
        FirstCall,
        LastCall
    };

    struct Result {
        QList<QStringList> rows; // kFields; date-times as "yyyy-MM-dd HH:mm:ss"
        qint64 calls = 0;
        qint64 minutes = 0;
    };

    CUnpricedCalls(QSqlDatabase tariff, const QString& callRecordDatabase, CLogFile* log);
    // Runs the report on the tariff connection; throws CDbError. With a job
    // the rows read are reported and a cancel stops the read.
    Result Run(const QDate& from, const QDate& to, int archiveYear, CJobContext* job = nullptr);

    // The status bar's hint after a summary: how many minutes went unpriced
    // and where to look; empty when none did.
    static QString Hint(qint64 minutes, qint64 subscribers);

    // The report in its workbook: title, period, the block from row 5, totals.
    static void Fill(C2Excel& excel, const Result& result, const QDate& from, const QDate& to);

    // The calls read from a copy of them on the tariff connection (see
    // CRatingStatements::ReadCallsFrom); empty: the call records.
    void ReadCallsFrom(const QString& copy) { m_copy = copy; }

private:
    QSqlDatabase m_tariff;
    QString m_callRecords;
    CLogFile* m_log;
    QString m_copy;
};
