/*
 * Reads the unpriced-calls report with a row reader under the minute-sum session settings. Each
 * row becomes the kFields text columns, and the calls and minutes are added up as the rows come
 * in. Hint words the status-bar note from a summary's figures. Fill lays the rows into the
 * template with the period and the totals.
 */
#include "billing/CUnpricedCalls.h"

#include "export/C2Excel.h"
#include "shell/jobs/CJobContext.h"
#include "shell/db/CQueryRows.h"
#include "billing/CRatingStatements.h"
#include "shell/db/CSessionSettings.h"
#include "shell/db/CRowReader.h"


const QString CUnpricedCalls::kTitle = QStringLiteral("Нетарифицированные вызовы");
const QString CUnpricedCalls::kNoZone = QStringLiteral("нет тарифной зоны");
const QString CUnpricedCalls::kNoPeriod = QStringLiteral("нет периода цен на дату");
const QStringList CUnpricedCalls::kFields{
    QStringLiteral("country"),      QStringLiteral("zone"),      QStringLiteral("ind"),
    QStringLiteral("country_name"), QStringLiteral("cause"),     QStringLiteral("tariff_name"),
    QStringLiteral("calls"),        QStringLiteral("minutes"),   QStringLiteral("subscribers"),
    QStringLiteral("first_call"),   QStringLiteral("last_call"),
};

CUnpricedCalls::CUnpricedCalls(QSqlDatabase tariff, const QString& callRecordDatabase, CLogFile* log)
    : m_tariff(std::move(tariff))
    , m_callRecords(callRecordDatabase)
    , m_log(log)
{
}

CUnpricedCalls::Result CUnpricedCalls::Run(const QDate& from, const QDate& to, int archiveYear, CJobContext* job)
{
    const CStatement statement = CRatingStatements(m_callRecords).ReadCallsFrom(m_copy).UnpricedCalls(from, to, archiveYear);
    // Read through the client library's own binding: Qt 6.4's driver takes a
    // prepared statement's date-time for no value when the library reports
    // it with the length 0 (libmariadb 3.3.19), and this statement has values.
    Result result;
    // The same joins as the minute sums, so the same plan settings.
    CSessionSettings(m_tariff, CRatingStatements::kMinuteSumSettings, m_log).Around([&] {
        // Closed (by its end) before the settings are restored on the connection.
        CRowReader reader(m_tariff, m_log);
        reader.Open(statement);
        while (reader.Next()) {
            // The counts are parsed and then written back with QString::number, so the row texts
            // match the totals; text that is not a number counts as 0.
            const qint64 calls = reader.Text(6).toLongLong();
            const qint64 minutes = reader.Text(7).toLongLong();
            // Column 4 chooses the cause: any non-zero value means no tariff zone, zero means no
            // price period on the date.
            result.rows.append({reader.Text(0), reader.Text(1), reader.Text(2), reader.Text(3),
                                reader.Text(4).toInt() != 0 ? kNoZone : kNoPeriod, reader.Text(5),
                                QString::number(calls), QString::number(minutes), reader.Text(8), reader.Text(9),
                                reader.Text(10)});
            result.calls += calls;
            result.minutes += minutes;
            // The row count is reported after each row; a cancel of the job ends the read here.
            if (job)
                job->SetRows(result.rows.size());
        }
    });
    return result;
}

QString CUnpricedCalls::Hint(qint64 minutes, qint64 subscribers)
{
    // Zero or negative minutes give an empty text, so no hint is shown.
    if (minutes <= 0)
        return {};
    return QStringLiteral("Без цены: %1 мин. у %2 абонентов — см. «%3»").arg(minutes).arg(subscribers).arg(kTitle);
}

void CUnpricedCalls::Fill(C2Excel& excel, const Result& result, const QDate& from, const QDate& to)
{
    const int n = static_cast<int>(result.rows.size());
    // The block starts at row 5 and is as wide as kFields; extra rows go in at row 6, so 10 rows
    // insert 8.
    excel.InsertRows(6, n - 2);
    excel.SetRangeValues(5, 1, std::make_shared<CListRowSource>(result.rows), static_cast<int>(kFields.size()), n);
    excel.FormatCell(2, 1, 2, 14);
    excel.SetCellText(2, 1,
                      QStringLiteral("За период с %1 по %2")
                          .arg(from.toString(QStringLiteral("yyyy-MM-dd")), to.toString(QStringLiteral("yyyy-MM-dd"))));
    // Traced: 10 rows put the totals in row 16; 0, 1 or 2 rows put them in row 8.
    const int totals = 5 + std::max(n, 2) + 1;
    excel.SetCellText(totals, 1, QStringLiteral("Итого:"));
    // Workbook columns 7 and 8 are one-based and match the Calls and Minutes fields.
    excel.SetCellValue(totals, 7, result.calls);
    excel.SetCellValue(totals, 8, result.minutes);
}
