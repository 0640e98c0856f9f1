#pragma once

#include "billing/CRatingStatements.h"

#include <QList>
#include <QSqlDatabase>
#include <QStringList>

#include <memory>

class C2Excel;
class CRowReader;
class CRowSource;
class QSqlQuery;

// Runs the statement of one subscriber on the tariff connection.
class CSubscriberStatement {
public:
    static const QString kTitlePrefix; // "Исходящие соединения для абонента "
    static constexpr int kColumns = 9;

    CSubscriberStatement(QSqlDatabase tariff, const QString& callRecordDatabase);

    QStringList Subscribers() const;
    QSqlQuery Open(const CRatingStatements::Request& request) const;
    // The same statement opened on a reader of the same connection.
    void Stream(CRowReader& reader, const CRatingStatements::Request& request) const;

    static QString Title(const QString& abonent) { return kTitlePrefix + abonent; }
    // Every row of an open result, each field as text.
    static QList<QStringList> ReadRows(QSqlQuery& query);

private:
    QSqlDatabase m_tariff;
    CRatingStatements m_statements;
};

// The four totals under a statement or summary: length (seconds or tariff
// minutes), the two prices and the impulses, as exact decimal texts.
struct CBillTotals {
    QString length, xr, gb, imp;

    // Exact sums of the four columns (by their index in the rows).
    static CBillTotals Sum(const QList<QStringList>& rows, int length, int xr, int gb, int imp);
};

// The statement in its workbook: template by the two price boxes, the rows
// as one block from row 5, title, period and totals below.
class CStatementExport {
public:
    using Totals = CBillTotals;

    // "Г/Б" alone: Г/Б prices; "Х/Ф" alone: Х/Р prices; both or neither: all.
    static QString TemplateFile(bool gb, bool xz);
    // Exact sums of the length, the two prices and the impulses.
    static Totals Sum(const QList<QStringList>& rows);
    static QString PeriodText(const QDate& from, const QDate& to);
    // The exporter's calls, in their order, for a workbook opened from the template.
    static void Fill(C2Excel& excel, const QList<QStringList>& rows, const Totals& totals, const QString& title,
                     const QDate& from, const QDate& to);
    // The same with `n` rows handed to the writer one at a time.
    static void Fill(C2Excel& excel, std::shared_ptr<CRowSource> rows, int n, const Totals& totals,
                     const QString& title, const QDate& from, const QDate& to);
    // Title, period and the totals of n rows, each cell formatted first; the
    // summary's workbook has the same cells.
    static void WriteTitleAndTotals(C2Excel& excel, int n, const QString& title, const QDate& from, const QDate& to,
                                    const CBillTotals& totals);
};
