#include "billing/CUnpricedCalls.h"

#include "export/C2Excel.h"
#include "shell/jobs/CJobContext.h"
#include "shell/db/CQueryRows.h"
#include "billing/CRatingStatements.h"
#include "shell/db/CSessionSettings.h"
#include "shell/db/CSqlRunner.h"
#include "shell/FieldText.h"

#include <QDateTime>
#include <QSqlQuery>
#include <QSqlRecord>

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
    const CStatement statement = CRatingStatements(m_callRecords).UnpricedCalls(from, to, archiveYear);
    CSqlRunner runner(m_tariff, m_log, true);
    runner.SetForwardOnly(true);
    Result result;
    // The same joins as the minute sums, so the same plan settings.
    CSessionSettings(m_tariff, CRatingStatements::kMinuteSumSettings, m_log).Around([&] {
        QSqlQuery query = runner.Open(statement);
        const auto stamp = [](const QVariant& v) {
            return v.isNull() ? QString() : v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        };
        while (query.next()) {
            const qint64 calls = query.value(6).toLongLong();
            const qint64 minutes = query.value(7).toLongLong();
            result.rows.append({FieldText(query.value(0)), FieldText(query.value(1)), FieldText(query.value(2)),
                                FieldText(query.value(3)), query.value(4).toInt() != 0 ? kNoZone : kNoPeriod,
                                FieldText(query.value(5)), QString::number(calls), QString::number(minutes),
                                FieldText(query.value(8)), stamp(query.value(9)), stamp(query.value(10))});
            result.calls += calls;
            result.minutes += minutes;
            if (job)
                job->SetRows(result.rows.size());
        }
    });
    return result;
}

QString CUnpricedCalls::Hint(qint64 minutes, qint64 subscribers)
{
    if (minutes <= 0)
        return {};
    return QStringLiteral("Без цены: %1 мин. у %2 абонентов — см. «%3»").arg(minutes).arg(subscribers).arg(kTitle);
}

void CUnpricedCalls::Fill(C2Excel& excel, const Result& result, const QDate& from, const QDate& to)
{
    const int n = static_cast<int>(result.rows.size());
    excel.InsertRows(6, n - 2);
    excel.SetRangeValues(5, 1, std::make_shared<CListRowSource>(result.rows), static_cast<int>(kFields.size()), n);
    excel.FormatCell(2, 1, 2, 14);
    excel.SetCellText(2, 1,
                      QStringLiteral("За период с %1 по %2")
                          .arg(from.toString(QStringLiteral("yyyy-MM-dd")), to.toString(QStringLiteral("yyyy-MM-dd"))));
    const int totals = 5 + std::max(n, 2) + 1;
    excel.SetCellText(totals, 1, QStringLiteral("Итого:"));
    excel.SetCellValue(totals, 7, result.calls);
    excel.SetCellValue(totals, 8, result.minutes);
}
