/*
 * Checks a period's chargeable calls against what the summary counts. One statement returns each
 * call with how often the literal joins count it, how many of those rows carry a price, its
 * amounts, and whether its caller is listed. Run classes each call as billed, unpriced (no zone or
 * no period) or left out (not listed or another country), and sums it both overall and per caller.
 * It also lists each call counted more than once, with causes and the extra amount over the price
 * of the latest-starting period.
 */
#include "billing/CReconciliation.h"

#include "billing/CRatingStatements.h"
#include "billing/CUnpricedCalls.h"
#include "shell/CDecimalSum.h"
#include "shell/FieldText.h"
#include "shell/db/CSessionSettings.h"
#include "shell/db/CSqlRunner.h"
#include "shell/jobs/CJobContext.h"

#include <QDateTime>
#include <QMap>
#include <QSqlQuery>

// The status and cause texts are joined by '|' into keys and are split back at the first '|' for
// output, so none of them may contain that character.
const QString CReconciliation::kBilled = QStringLiteral("в счёте");
const QString CReconciliation::kUnpriced = QStringLiteral("без цены");
const QString CReconciliation::kLeftOut = QStringLiteral("вне сводной");
const QString CReconciliation::kTotal = QStringLiteral("итого");
const QString CReconciliation::kNotListed = QStringLiteral("вызывающий не в списке абонентов (channel)");
const QString CReconciliation::kOtherCountry = QStringLiteral("вызывающий другой страны");

// After status and cause, these follow the order of Sums::Fields.
const QStringList CReconciliation::kFields{
    QStringLiteral("status"),          QStringLiteral("cause"),    QStringLiteral("calls"),
    QStringLiteral("minutes"),         QStringLiteral("summary_minutes"), QStringLiteral("xr_price"),
    QStringLiteral("gb_price"),        QStringLiteral("imp_price"),
};
const QStringList CReconciliation::kSubscriberFields = QStringList{QStringLiteral("abonent")} + kFields;
const QStringList CReconciliation::kMultipleFields{
    QStringLiteral("id"),           QStringLiteral("call_time"),     QStringLiteral("abonent"),
    QStringLiteral("called_number"), QStringLiteral("minutes"),      QStringLiteral("counted"),
    QStringLiteral("cause"),        QStringLiteral("summary_minutes"), QStringLiteral("xr_price"),
    QStringLiteral("once_xr_price"), QStringLiteral("extra_xr_price"), QStringLiteral("gb_price"),
    QStringLiteral("once_gb_price"), QStringLiteral("extra_gb_price"),
};

namespace {

// Minutes and amounts of one status and cause, overall or for one caller.
struct Sums {
    qint64 calls = 0;
    qint64 minutes = 0; // each call once
    qint64 summaryMinutes = 0; // as often as the summary counts them
    CDecimalSum xr, gb, imp;

    QStringList Fields() const
    {
        // A sum that received no amounts shows as "0".
        const auto money = [](const CDecimalSum& s) { return s.IsEmpty() ? QStringLiteral("0") : s.Text(); };
        return {QString::number(calls), QString::number(minutes), QString::number(summaryMinutes), money(xr),
                money(gb), money(imp)};
    }
};

// The lines' order: billed, unpriced, left out; causes in a fixed order.
int Rank(const QString& status, const QString& cause)
{
    // The index in this list is the line's position: 0 for billed (whose cause is empty), up to 4
    // for other-country callers; every key Run builds is one of these five.
    const QStringList order{CReconciliation::kBilled + QLatin1Char('|'),
                            CReconciliation::kUnpriced + QLatin1Char('|') + CUnpricedCalls::kNoZone,
                            CReconciliation::kUnpriced + QLatin1Char('|') + CUnpricedCalls::kNoPeriod,
                            CReconciliation::kLeftOut + QLatin1Char('|') + CReconciliation::kNotListed,
                            CReconciliation::kLeftOut + QLatin1Char('|') + CReconciliation::kOtherCountry};
    return int(order.indexOf(status + QLatin1Char('|') + cause));
}

// The amount beyond one pricing: "3.50" and "1.25" give 3.50 + (-1.25) = 2.25; a negative once is
// added with its sign dropped.
QString Difference(const QString& all, const QString& once)
{
    CDecimalSum d;
    d.Add(all);
    if (!once.isEmpty())
        d.Add(once.startsWith(QLatin1Char('-')) ? once.mid(1) : QLatin1Char('-') + once);
    return d.IsEmpty() ? QStringLiteral("0") : d.Text();
}

} // namespace

CReconciliation::CReconciliation(QSqlDatabase tariff, const QString& callRecordDatabase, CLogFile* log)
    : m_tariff(std::move(tariff))
    , m_callRecords(callRecordDatabase)
    , m_log(log)
{
}

CReconciliation::Result CReconciliation::Run(const QDate& from, const QDate& to, int archiveYear, CJobContext* job)
{
    // Reads the same calls as the summary would, including a copy set with ReadCallsFrom.
    const CStatement statement = CRatingStatements(m_callRecords).ReadCallsFrom(m_copy).ReconciliationCalls(from, to, archiveYear);
    CSqlRunner runner(m_tariff, m_log, true);
    // Each row is read once, in order, so a forward-only query is enough.
    runner.SetForwardOnly(true);
    Result result;
    // Key: rank, cause text, caller (for the caller's lines) — ordered.
    QMap<QPair<int, QString>, Sums> totals;
    QMap<QString, QMap<QPair<int, QString>, Sums>> byCaller;
    qint64 read = 0;
    // The same session settings as the summary's minute sums, set only around this read.
    CSessionSettings(m_tariff, CRatingStatements::kMinuteSumSettings, m_log).Around([&] {
        QSqlQuery q = runner.Open(statement);
        while (q.next()) {
            // Columns follow ReconciliationCalls' select: 2 abonent, 5 minutes, 6 counted, 7
            // priced, 8 periods, 9 has_zone, 10–12 amounts, 13–14 once amounts, 15 listed.
            const QString abonent = FieldText(q.value(2));
            const qint64 minutes = q.value(5).toLongLong();
            const qint64 counted = q.value(6).toLongLong();
            const qint64 priced = q.value(7).toLongLong();
            const qint64 periods = q.value(8).toLongLong();
            const bool hasZone = q.value(9).toInt() != 0;
            const bool listed = q.value(15).toInt() != 0;
            QString status, cause;
            // An unlisted caller is left out even when the call has a price; only listed callers
            // are tested for a price.
            if (!listed) {
                status = kLeftOut;
                // Column 1 is the caller's country; 64 is the same country code the subscriber
                // list is filtered on.
                cause = q.value(1).toInt() != 64 ? kOtherCountry : kNotListed;
            } else if (priced == 0) {
                status = kUnpriced;
                cause = hasZone ? CUnpricedCalls::kNoPeriod : CUnpricedCalls::kNoZone;
            } else {
                status = kBilled;
            }
            const QPair<int, QString> key{Rank(status, cause), status + QLatin1Char('|') + cause};
            // Each call goes into the overall line and into its caller's line under the same key.
            for (Sums* s : {&totals[key], &byCaller[abonent][key]}) {
                s->calls += 1;
                s->minutes += minutes;
                // The summary counts only listed callers, so the minutes and amounts it would bill
                // come only from them.
                if (listed) {
                    // For example, 3 minutes joined twice count 6 in the summary.
                    s->summaryMinutes += minutes * counted;
                    s->xr.Add(FieldText(q.value(10)));
                    s->gb.Add(FieldText(q.value(11)));
                    s->imp.Add(FieldText(q.value(12)));
                }
            }
            result.calls += 1;
            result.minutes += minutes;

            // Only listed calls counted more than once inflate the summary.
            if (listed && counted > 1) {
                QStringList causes;
                // With counted 4 over 2 periods, perPeriod is 2, so both the overlapping periods
                // and the duplicate zone binding are named.
                const qint64 perPeriod = periods > 0 ? counted / periods : counted;
                if (periods > 1)
                    causes << QStringLiteral("перекрываются периоды цен группы (%1)").arg(periods);
                if (perPeriod > 1)
                    causes << QStringLiteral("направление привязано к зонам %1 раза").arg(perPeriod);
                // Some joined rows priced and some not, for example 1 unpriced of 3.
                if (priced > 0 && priced < counted)
                    causes << QStringLiteral("без цены в %1 из %2").arg(counted - priced).arg(counted);
                const QString xr = FieldText(q.value(10));
                const QString gb = FieldText(q.value(11));
                const QString onceXr = FieldText(q.value(13));
                const QString onceGb = FieldText(q.value(14));
                const QVariant time = q.value(3);
                result.multiple.append(
                    {FieldText(q.value(0)),
                     time.isNull() ? QString() : time.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                     abonent, FieldText(q.value(4)), QString::number(minutes), QString::number(counted),
                     causes.join(QStringLiteral("; ")), QString::number(minutes * counted), xr, onceXr,
                     Difference(xr, onceXr), gb, onceGb, Difference(gb, onceGb)});
            }
            // Reports progress every 1000 calls only.
            if (job && (++read % 1000) == 0)
                job->SetRows(read);
        }
    });

    // Rebuilds the status and cause columns from the key's text.
    const auto line = [](const QString& key, const Sums& s) {
        const qsizetype bar = key.indexOf(QLatin1Char('|'));
        return QStringList{key.left(bar), key.mid(bar + 1)} + s.Fields();
    };
    Sums all;
    // The map iterates by rank then text, so the lines come out in Rank's order.
    for (auto it = totals.cbegin(); it != totals.cend(); ++it) {
        result.totals.append(line(it.key().second, it.value()));
        all.calls += it.value().calls;
        all.minutes += it.value().minutes;
        all.summaryMinutes += it.value().summaryMinutes;
        all.xr.Add(it.value().xr.Text());
        all.gb.Add(it.value().gb.Text());
        all.imp.Add(it.value().imp.Text());
    }
    // The grand total row has an empty cause.
    result.totals.append(QStringList{kTotal, QString()} + all.Fields());
    // Callers in ascending text order, each with its lines in rank order.
    for (auto caller = byCaller.cbegin(); caller != byCaller.cend(); ++caller)
        for (auto it = caller.value().cbegin(); it != caller.value().cend(); ++it)
            result.subscribers.append(QStringList{caller.key()} + line(it.key().second, it.value()));
    return result;
}
