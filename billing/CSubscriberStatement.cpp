/*
 * Runs one subscriber's statement, and the list of subscribers, on the tariff connection through
 * the SQL of CRatingStatements, then lays the statement's rows into a workbook. The rows travel as
 * lists of text fields, CSubscriberStatement::kColumns wide. CStatementExport picks the template
 * by the two price boxes and sums length, prices and impulses exactly through CBillTotals. Fill
 * inserts the rows and writes the block, then hands title, period and totals to
 * WriteTitleAndTotals, which the summary's export calls too.
 */
#include "billing/CSubscriberStatement.h"

#include "export/C2Excel.h"
#include "shell/CDecimalSum.h"
#include "shell/db/CQueryRows.h"
#include "shell/db/CRowReader.h"
#include "shell/db/CSqlRunner.h"
#include "shell/FieldText.h"

#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>

const QString CSubscriberStatement::kTitlePrefix = QStringLiteral("Исходящие соединения для абонента ");

CSubscriberStatement::CSubscriberStatement(QSqlDatabase tariff, const QString& callRecordDatabase)
    : m_tariff(std::move(tariff))
    , m_statements(callRecordDatabase)
{
}

QStringList CSubscriberStatement::Subscribers() const
{
    // Read with no log; each number is the first column as text, in the order the select returns
    // them.
    QSqlQuery q = CSqlRunner(m_tariff, nullptr).Open(m_statements.SubscriberList());
    QStringList numbers;
    while (q.next())
        numbers << q.value(0).toString();
    return numbers;
}

QSqlQuery CSubscriberStatement::Open(const CRatingStatements::Request& request) const
{
    // Not traced: the statement window traces only its work-table statements.
    // Every reader goes through the rows once.
    CSqlRunner runner(m_tariff, nullptr);
    runner.SetForwardOnly(true);
    return runner.Open(m_statements.SubscriberStatement(request));
}

void CSubscriberStatement::Stream(CRowReader& reader, const CRatingStatements::Request& request) const
{
    // Not traced, as Open.
    reader.Open(m_statements.SubscriberStatement(request), false);
}

QList<QStringList> CSubscriberStatement::ReadRows(QSqlQuery& query)
{
    return CQueryTexts::Read(query).rows;
}

QString CStatementExport::TemplateFile(bool gb, bool xz)
{
    if (gb && !xz)
        return QStringLiteral("AbonStatGB.xltx");
    if (xz && !gb)
        return QStringLiteral("AbonStatXZ.xltx");
    return QStringLiteral("AbonStat.xltx");
}

CBillTotals CBillTotals::Sum(const QList<QStringList>& rows, int length, int xr, int gb, int imp)
{
    // CDecimalSum keeps each sum as exact decimal text rather than a double. A row shorter than a
    // column index gives row.value's empty string to Add.
    CDecimalSum sums[4];
    const int columns[4] = {length, xr, gb, imp};
    for (const QStringList& row : rows)
        for (int i = 0; i < 4; ++i)
            sums[i].Add(row.value(columns[i]));
    return {sums[0].Text(), sums[1].Text(), sums[2].Text(), sums[3].Text()};
}

CStatementExport::Totals CStatementExport::Sum(const QList<QStringList>& rows)
{
    // Statement rows by zero-based index: 2 is the length, 5 the Х/Р price, 6 the Г/Б price and 7
    // the impulses.
    return CBillTotals::Sum(rows, 2, 5, 6, 7);
}

QString CStatementExport::PeriodText(const QDate& from, const QDate& to)
{
    return QStringLiteral("Телексная связь за период с ") + from.toString(QStringLiteral("yyyy-MM-dd")) +
           QStringLiteral(" по ") + to.toString(QStringLiteral("yyyy-MM-dd"));
}

void CStatementExport::Fill(C2Excel& excel, const QList<QStringList>& rows, const Totals& totals, const QString& title,
                            const QDate& from, const QDate& to)
{
    // The list is wrapped as a row source so both overloads share one writing path, with n taken
    // from the list's size.
    Fill(excel, std::make_shared<CListRowSource>(rows), static_cast<int>(rows.size()), totals, title, from, to);
}

void CStatementExport::Fill(C2Excel& excel, std::shared_ptr<CRowSource> rows, int n, const Totals& totals,
                            const QString& title, const QDate& from, const QDate& to)
{
    const int f = CSubscriberStatement::kColumns;
    // Rows are inserted from row 5 so the block grows inside the template's formatted rows; 10
    // rows insert 8.
    excel.InsertRows(5, n - 2);
    // The block starts at row 5, column 1, and is kColumns (9) wide and n high.
    excel.SetRangeValues(5, 1, std::move(rows), f, n);
    WriteTitleAndTotals(excel, n, title, from, to, totals);
}

void CStatementExport::WriteTitleAndTotals(C2Excel& excel, int n, const QString& title, const QDate& from,
                                           const QDate& to, const CBillTotals& totals)
{
    // Every cell is formatted before it gets its value; number cells go in as values rather than
    // text, so the workbook can still compute with them.
    auto text = [&](int row, int column, const QString& value, int alignment) {
        excel.FormatCell(row, column, alignment, 14);
        excel.SetCellText(row, column, value);
    };
    auto number = [&](int row, int column, const QString& value) {
        excel.FormatCell(row, column, 4, 14);
        excel.SetCellValue(row, column, value);
    };
    text(1, 1, title, 2);
    text(2, 1, PeriodText(from, to), 2);
    // The template's totals cells, each formatted for its total, stand below
    // its two data rows: with fewer rows nothing moved them up, so the totals
    // go where they are (n + 7 from two rows on).
    const int t = std::max(n, 2) + 7;
    // Traced: with 10 rows t is 17, so the labels sit in rows 17 to 21 of column 2 and the figures
    // in column 4; with 1 row t is 9.
    text(t, 1, QStringLiteral("Итого: "), 2);
    text(t, 2, QStringLiteral("Соединений"), 2);
    text(t, 4, QString::number(n), 4);
    text(t + 1, 2, QStringLiteral("Продолж."), 2);
    number(t + 1, 4, totals.length);
    text(t + 2, 2, QStringLiteral("Сумма (Х/Р)"), 2);
    number(t + 2, 4, totals.xr);
    text(t + 3, 2, QStringLiteral("Сумма (Г/Б)"), 2);
    number(t + 3, 4, totals.gb);
    text(t + 4, 2, QStringLiteral("Количество импульсов"), 2);
    number(t + 4, 4, totals.imp);
}
