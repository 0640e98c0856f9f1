#include "billing/CRatingStatements.h"

#include "shell/db/CDbError.h"
#include "shell/db/CWorkTables.h"
#include "shell/db/DbName.h"

#include <atomic>

namespace {

// Tariff minutes of a call: chargeable above 5 seconds, a further minute
// once a call runs 6 seconds into it.
const char* const kMinutes = "if (connection.duration > 5, truncate((connection.duration+54)/60,0),0)";

// The four candidate zone rows of a call: exact dialled, whole-zone dialled,
// exact routed, whole-zone routed (joined here; chosen by coalesce).
const char* const kZoneJoins = " left join tivar_tarif.zone as t1 on t1.country = connection.out_country and  "
                               "t1.zone=left(connection.calledNumber,3) and t1.ind=right(connection.calledNumber,3) "
                               "left join tivar_tarif.zone as t2 on t2.country = connection.out_country and  "
                               "t2.zone=left(connection.calledNumber,3) and (t2.ind is null or t2.ind=\"\""
                               ") left join tivar_tarif.zone as t3 on t3.country = connection.out_country and  "
                               "t3.zone=connection.out_zone and t3.ind=connection.out_ind "
                               "left join tivar_tarif.zone as t4 on t4.country = connection.out_country and  "
                               "t4.zone=connection.out_zone and (t4.ind is null or t4.ind=\"\"";

// The price period of a call's group at the call's time, as the minute sums
// join it; no row matched means the call's minutes carry no price.
const char* const kPeriodJoin = ") left join tivar_tarif.group_tariff_data on  incomingCallTime between "
                                "group_tariff_data.period_start and group_tariff_data.period_end  and "
                                "group_tariff_data.id_tariff=coalesce(t1.id_tariff, t3.id_tariff,t2.id_tariff, "
                                "t4.id_tariff)";

// The chargeable calls of the period (bound: first and last second).
const char* const kChargeableInPeriod =
    " where connection.incomingCallTime between ? and ?  and connection.duration > 5 ";

QString DayStart(const QDate& d)
{
    return d.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 00:00:00");
}

QString DayEnd(const QDate& d)
{
    return d.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 23:59:59");
}

} // namespace

CRatingStatements::CRatingStatements(const QString& callRecordDatabase)
    : m_callRecords(DbName::Quoted(callRecordDatabase))
{
}

CRatingStatements& CRatingStatements::ReadCallsFrom(const QString& copy)
{
    if (!copy.isEmpty() && !DbName::IsValid(copy))
        throw CDbError(QStringLiteral("Недопустимое имя копии вызовов: «%1»").arg(copy));
    m_copy = copy;
    return *this;
}

QString CRatingStatements::SourceTable(int archiveYear) const
{
    if (!m_copy.isEmpty())
        return m_copy + QStringLiteral(" as connection ");
    if (archiveYear == 0)
        return m_callRecords + QStringLiteral(".connection");
    // Pasted into the table name, so only a plain four-digit year.
    if (archiveYear < 1000 || archiveYear > 9999)
        throw CDbError(QStringLiteral("Нет архива за %1 год").arg(archiveYear));
    return QStringLiteral("tivar_archive.connection_%1 as connection ").arg(archiveYear);
}

CStatement CRatingStatements::SubscriberList() const
{
    return CStatement(QStringLiteral("select  concat(i.zone, i.ind) as abonent  from ") + m_callRecords +
                      QStringLiteral(".ind as i where i.country=64 group by i.zone, i.ind order by abonent"));
}

CStatement CRatingStatements::SubscriberStatement(const Request& r) const
{
    const QString minutes = QLatin1String(kMinutes);
    QString text =
        QStringLiteral("select connection.incomingCallTime, connection.calledNumber, connection.duration, ") + minutes +
        QStringLiteral(" as 'duration_min', country.name as 'cname', ") + minutes +
        QStringLiteral(" * gtd.tariff_xr /100 as 'xr_price', ") + minutes +
        QStringLiteral(" * gtd.tariff_gb /100 as 'gb_price', ") + minutes +
        QStringLiteral(" * gtd.imp_cnt as 'imp_price', gt.name as 'gtname' from ") + SourceTable(r.archiveYear) +
        QLatin1String(kZoneJoins) +
        QStringLiteral(")left join tivar_tarif.group_tariff gt on  gt.id=coalesce(t1.id_tariff, t3.id_tariff,"
                       "t2.id_tariff, t4.id_tariff) left join tivar_tarif.group_tariff_data gtd on  incomingCallTime "
                       "between gtd.period_start and gtd.period_end  and gtd.id_tariff=gt.id left join "
                       "tivar_tarif.country on country.country=connection.out_country where "
                       "connection.incomingCallTime >= ? and connection.incomingCallTime <= ? ");
    if (r.successfulOnly)
        text += QStringLiteral(" and connection.duration > 0 ");
    text += QStringLiteral(" and in_zone=? and in_ind=?");
    return CStatement(text, {DayStart(r.from), DayEnd(r.to), r.abonent.left(3), r.abonent.mid(3, 3)});
}

QString CRatingStatements::MinuteSumSelect(int archiveYear) const
{
    return QStringLiteral("select CONCAT(in_zone,in_ind) as abonent, "
                          "sum(truncate((connection.duration+54)/60,0)) as sum, coalesce(t1.id_tariff, "
                          "t3.id_tariff,t2.id_tariff, t4.id_tariff) as id_group_tariff, group_tariff_data.id as "
                          "id_group_tariff_data from ") +
           SourceTable(archiveYear) + QLatin1String(kZoneJoins) + QLatin1String(kPeriodJoin) +
           QLatin1String(kChargeableInPeriod) +
           QStringLiteral(" group by in_zone, in_ind, id_group_tariff, id_group_tariff_data");
}

QList<CStatement> CRatingStatements::SummaryPreparation(const QDate& from, const QDate& to, int archiveYear) const
{
    const QString minuteSums = CWorkTables::CreateAs(QStringLiteral("duration")) + MinuteSumSelect(archiveYear);
    return {
        CWorkTables::DropStatement(QStringLiteral("abonents")),
        CWorkTables::DropStatement(QStringLiteral("duration")),
        CStatement(CWorkTables::CreateAs(QStringLiteral("abonents")) +
                   QStringLiteral("select concat(c.zone, c.ind) as abonent from ") + m_callRecords +
                   QStringLiteral(".channel as c where c.country=64 group by c.zone, c.ind")),
        CStatement(minuteSums, {DayStart(from), DayEnd(to)}),
    };
}

namespace {

std::atomic<CRatingStatements::Kind> g_defaultKind{CRatingStatements::Kind::Literal};

// The slice of a call: how many boundaries it lies past (each term only
// grows with time, so equal numbers mean the same periods for every group).
// The boundaries compare as date-times, as the price periods' own columns
// do in the literal joins, whatever type the call's time is kept in.
QString SliceExpression(const QList<CRatingStatements::Boundary>& boundaries, QVariantList* values)
{
    if (boundaries.isEmpty())
        return QStringLiteral("0");
    QStringList terms;
    for (const CRatingStatements::Boundary& b : boundaries) {
        terms << (b.afterEnd ? QStringLiteral("(connection.incomingCallTime > cast(? as datetime))")
                             : QStringLiteral("(connection.incomingCallTime >= cast(? as datetime))"));
        values->append(b.at);
    }
    return QLatin1Char('(') + terms.join(QStringLiteral(" + ")) + QLatin1Char(')');
}

} // namespace

CRatingStatements::Kind CRatingStatements::DefaultKind()
{
    return g_defaultKind.load();
}

void CRatingStatements::SetDefaultKind(Kind kind)
{
    g_defaultKind.store(kind);
}

const QString CRatingStatements::kDestinationMap = QStringLiteral("rating_calls");

CStatement CRatingStatements::PriceBoundaries(const QDate& from, const QDate& to)
{
    // A start inside (from, to] or an end inside [from, to): outside them
    // every call of the dates lies on the same side.
    return CStatement(
        QStringLiteral("select cast(b.at as char) as at, b.after_end from (select period_start as at, 0 as after_end "
                       "from tivar_tarif.group_tariff_data where period_start > ? and period_start <= ? union "
                       "select period_end, 1 from tivar_tarif.group_tariff_data where period_end >= ? and "
                       "period_end < ?) as b order by b.at, b.after_end"),
        {DayStart(from), DayEnd(to), DayStart(from), DayEnd(to)});
}

QList<CStatement> CRatingStatements::DestinationMinuteSums(const QDate& from, const QDate& to, int archiveYear,
                                                           const QList<Boundary>& boundaries) const
{
    const QString source = SourceTable(archiveYear);
    // The columns exactly as the literal statement makes them (not run: limit 0).
    const CStatement shape(CWorkTables::CreateAs(QStringLiteral("duration")) + MinuteSumSelect(archiveYear) +
                               QStringLiteral(" limit 0"),
                           {DayStart(from), DayEnd(to)});

    // The one read of the calls: each caller, destination and slice once,
    // with its calls, minutes and first and last time. Grouped by the exact
    // bytes of every code, so that two spellings the call table's collation
    // takes as equal ('abc'/'ABC', '101'/'101 ') stay apart and each meets the
    // zone rows as its own calls do in the literal joins. Every column keeps
    // the type and collation of the call table.
    QVariantList callValues;
    const QString slice = SliceExpression(boundaries, &callValues);
    callValues << DayStart(from) << DayEnd(to);
    const CStatement calls(
        CWorkTables::CreateAs(kDestinationMap) +
            QStringLiteral("select connection.in_zone, connection.in_ind, connection.out_country, "
                           "left(connection.calledNumber,3) as dz, right(connection.calledNumber,3) as di, "
                           "connection.out_zone, connection.out_ind, ") +
            slice +
            QStringLiteral(" as slice, count(*) as calls, sum(truncate((connection.duration+54)/60,0)) as minutes, "
                           "min(connection.incomingCallTime) as first_call, max(connection.incomingCallTime) as "
                           "last_call from ") +
            source + QLatin1String(kChargeableInPeriod) +
            QStringLiteral(" group by cast(connection.in_zone as binary), cast(connection.in_ind as binary), "
                           "cast(connection.out_country as binary), cast(left(connection.calledNumber,3) as binary), "
                           "cast(right(connection.calledNumber,3) as binary), cast(connection.out_zone as binary), "
                           "cast(connection.out_ind as binary), slice"),
        callValues);

    // The literal look-ups and period rule on those rows (every call of a
    // row has its codes and, within its slice, its periods); the calls'
    // table is not read again. Of the spellings of one calling number that
    // the collation takes as equal, the number is written as the one that
    // sorts first byte by byte, so that two runs give the same rows.
    const CStatement sums(
        QStringLiteral("insert into duration select min(cast(CONCAT(connection.in_zone,connection.in_ind) as "
                       "binary)) as abonent, sum(connection.minutes) as sum, coalesce(t1.id_tariff, "
                       "t3.id_tariff,t2.id_tariff, t4.id_tariff) as id_group_tariff, group_tariff_data.id as "
                       "id_group_tariff_data from ") +
        kDestinationMap +
        QStringLiteral(
            " as connection left join tivar_tarif.zone as t1 on t1.country = connection.out_country and "
            "t1.zone=connection.dz and t1.ind=connection.di left join tivar_tarif.zone as t2 on t2.country = "
            "connection.out_country and t2.zone=connection.dz and (t2.ind is null or t2.ind=\"\") left join "
            "tivar_tarif.zone as t3 on t3.country = connection.out_country and t3.zone=connection.out_zone and "
            "t3.ind=connection.out_ind left join tivar_tarif.zone as t4 on t4.country = connection.out_country and "
            "t4.zone=connection.out_zone and (t4.ind is null or t4.ind=\"\") left join tivar_tarif.group_tariff_data "
            "on connection.first_call between group_tariff_data.period_start and group_tariff_data.period_end and "
            "group_tariff_data.id_tariff=coalesce(t1.id_tariff, t3.id_tariff,t2.id_tariff, t4.id_tariff) group by "
            "connection.in_zone, connection.in_ind, id_group_tariff, id_group_tariff_data"));

    return {shape, calls, sums};
}

const QList<CSessionSettings::Setting> CRatingStatements::kMinuteSumSettings{
    {QStringLiteral("join_cache_level"), 3},
    // A consistent read that locks nothing: under REPEATABLE READ a create
    // or insert ... select takes shared locks on the calls it reads, and the
    // switch's inserts into the month would wait for it (on a cluster, abort it).
    {QStringLiteral("tx_isolation"), QStringLiteral("READ-COMMITTED")},
};

const QStringList CRatingStatements::kSummaryWorkTables{QStringLiteral("abonents"), QStringLiteral("duration")};

CStatement CRatingStatements::SummarySelect(bool splitByZone)
{
    if (splitByZone) {
        return CStatement(QStringLiteral(
            "select a.abonent as abonent, ifnull(d.sum,0) as duration_min, (ifnull(d.sum,0) * "
            "group_tariff_data.tariff_xr)/100 as 'xr_price', (ifnull(d.sum,0) * group_tariff_data.tariff_gb)/100 as "
            "'gb_price', (ifnull(d.sum,0) * group_tariff_data.imp_cnt) as 'imp_price', group_tariff.name as "
            "tariff_name from abonents a left join duration d on a.abonent=d.abonent left join "
            "tivar_tarif.group_tariff on group_tariff.id=d.id_group_tariff left join tivar_tarif.group_tariff_data on "
            "group_tariff_data.id=d.id_group_tariff_data "));
    }
    return CStatement(QStringLiteral(
        "select a.abonent as abonent, sum(ifnull(d.sum,0)) as duration_min, sum((ifnull(d.sum,0) * "
        "group_tariff_data.tariff_xr)/100) as 'xr_price', sum((ifnull(d.sum,0) * group_tariff_data.tariff_gb)/100) "
        "as 'gb_price', sum((ifnull(d.sum,0) * group_tariff_data.imp_cnt)) as 'imp_price', '---' as tariff_name "
        "from abonents a left join duration d on a.abonent=d.abonent left join tivar_tarif.group_tariff_data on "
        "group_tariff_data.id=id_group_tariff_data group by a.abonent"));
}

CStatement CRatingStatements::UnpricedCalls(const QDate& from, const QDate& to, int archiveYear) const
{
    // The calls the minute sums count without a price period, from the same
    // joins; only callers of the summary's subscriber list, as it attributes them.
    const QString text =
        QStringLiteral("select connection.out_country as country, connection.out_zone as zone, "
                       "connection.out_ind as ind, country.name as country_name, coalesce(t1.id_tariff, "
                       "t3.id_tariff,t2.id_tariff, t4.id_tariff) is null as no_zone, gt.name as tariff_name, "
                       "count(*) as calls, sum(truncate((connection.duration+54)/60,0)) as minutes, "
                       "count(distinct connection.in_zone, connection.in_ind) as subscribers, "
                       "min(connection.incomingCallTime) as first_call, max(connection.incomingCallTime) as "
                       "last_call from ") +
        SourceTable(archiveYear) + QLatin1String(kZoneJoins) + QLatin1String(kPeriodJoin) +
        QStringLiteral(" left join tivar_tarif.group_tariff gt on gt.id=coalesce(t1.id_tariff, t3.id_tariff,"
                       "t2.id_tariff, t4.id_tariff) left join tivar_tarif.country on "
                       "country.country=connection.out_country") +
        QLatin1String(kChargeableInPeriod) +
        QStringLiteral(" and group_tariff_data.id is null and concat(connection.in_zone, connection.in_ind) in "
                       "(select concat(c.zone, c.ind) from ") +
        m_callRecords +
        // Codes grouped and ordered by their exact bytes: each spelling its own
        // row, and tied rows always in the same order.
        QStringLiteral(".channel as c where c.country=64) group by cast(connection.out_country as binary), "
                       "cast(connection.out_zone as binary), cast(connection.out_ind as binary), country.name, "
                       "no_zone, gt.name order by minutes desc, calls desc, country, zone, ind, "
                       "cast(connection.out_country as binary), cast(connection.out_zone as binary), "
                       "cast(connection.out_ind as binary), no_zone, cast(gt.name as binary)");
    return CStatement(text, {DayStart(from), DayEnd(to)});
}

CStatement CRatingStatements::SummaryUnpriced()
{
    return CStatement(QStringLiteral(
        "select coalesce(sum(d.sum),0) as minutes, count(distinct d.abonent) as subscribers from abonents a join "
        "duration d on a.abonent=d.abonent where d.id_group_tariff_data is null"));
}

CStatement CRatingStatements::ReconciliationCalls(const QDate& from, const QDate& to, int archiveYear) const
{
    const QString m = QStringLiteral("truncate((connection.duration+54)/60,0)");
    // The amount at the price of the period that starts last (ties: the later row).
    const auto once = [&m](const QString& column) {
        return QStringLiteral("cast(substring_index(group_concat(%1 * group_tariff_data.%2 / 100 order by "
                              "group_tariff_data.period_start, group_tariff_data.id separator ','), ',', -1) as "
                              "decimal(20,4))")
            .arg(m, column);
    };
    const QString text =
        QStringLiteral("select connection.id, min(connection.in_country) as in_country, "
                       "min(concat(connection.in_zone, connection.in_ind)) as abonent, "
                       "min(connection.incomingCallTime) as call_time, min(connection.calledNumber) as "
                       "called_number, min(%1) as minutes, count(*) as counted, count(group_tariff_data.id) as "
                       "priced, count(distinct group_tariff_data.id) as periods, max(coalesce(t1.id_tariff, "
                       "t3.id_tariff,t2.id_tariff, t4.id_tariff)) is not null as has_zone, "
                       "sum(%1 * group_tariff_data.tariff_xr / 100) as xr_price, "
                       "sum(%1 * group_tariff_data.tariff_gb / 100) as gb_price, "
                       "sum(%1 * group_tariff_data.imp_cnt) as imp_price, %2 as once_xr_price, %3 as "
                       "once_gb_price, max(callers.abonent is not null) as listed from ")
            .arg(m, once(QStringLiteral("tariff_xr")), once(QStringLiteral("tariff_gb"))) +
        SourceTable(archiveYear) + QLatin1String(kZoneJoins) + QLatin1String(kPeriodJoin) +
        // The summary's subscriber list, each number once so no call is counted twice here.
        QStringLiteral(" left join (select distinct concat(c.zone, c.ind) as abonent from ") + m_callRecords +
        QStringLiteral(".channel as c where c.country=64) as callers on callers.abonent = "
                       "concat(connection.in_zone, connection.in_ind)") +
        QLatin1String(kChargeableInPeriod) + QStringLiteral(" group by connection.id order by connection.id");
    return CStatement(text, {DayStart(from), DayEnd(to)});
}
