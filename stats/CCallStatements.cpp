/*
 * Builds the call record browser's SQL statements as text plus bound values. Conditions turns a
 * filter into " and …" clauses placed after "where id>0", which Select, Count, Ordered and Page
 * all share, so they see the same records. Page and Ordered sort by incoming call time, then by
 * id. Page continues from the last record of the previous page, and an optional last id bounds
 * every read to a fixed set of records. The lookup lists are fixed statements over the tables they
 * name, and FileName turns a filter into a file name through ResultNames::Calls.
 */
#include "stats/CCallStatements.h"

#include "shell/db/DbName.h"
#include "shell/ResultNames.h"

namespace {

// A key counts as chosen only when it is valid, not null and its text is not empty.
bool Chosen(const QVariant& key)
{
    return key.isValid() && !key.isNull() && !key.toString().isEmpty();
}

// Conditions are nested and stop at the first unchosen level. With country 64, zone 141 and no
// index on prefix "in", the text gains " and in_country=? and in_zone=?" and the values 64 and
// 141, in that order.
void AddSide(CStatement& s, const CCallFilter::Side& side, const QString& prefix)
{
    if (!side.useCountry || !Chosen(side.country))
        return;
    s.text += QStringLiteral(" and %1_country=?").arg(prefix);
    s.values << side.country;
    if (!side.useZone || !Chosen(side.zone))
        return;
    s.text += QStringLiteral(" and %1_zone=?").arg(prefix);
    s.values << side.zone;
    if (!side.useIndex || !Chosen(side.index))
        return;
    s.text += QStringLiteral(" and %1_ind=?").arg(prefix);
    s.values << side.index;
}

// A side's chosen direction as the statistics write it ("64-141101"), as
// far as it is chosen; only letters and digits of the keys reach a file name.
QString SideText(const CCallFilter::Side& side)
{
    // Every character that is not a letter or digit becomes '_'.
    const auto part = [](const QVariant& key) {
        QString text = key.toString();
        for (QChar& c : text)
            if (!c.isLetterOrNumber())
                c = QLatin1Char('_');
        return text;
    };
    if (!side.useCountry || !Chosen(side.country))
        return {};
    QString text = part(side.country);
    if (!side.useZone || !Chosen(side.zone))
        return text;
    // The zone follows a '-' and the index is appended directly: country "64", zone "141", index
    // "101" give "64-141101".
    text += QLatin1Char('-') + part(side.zone);
    if (side.useIndex && Chosen(side.index))
        text += part(side.index);
    return text;
}

} // namespace

// The period dates are passed only when the period is used; otherwise both are null pointers.
QString CCallStatements::FileName(const CCallFilter& filter)
{
    return filter.usePeriod ? ResultNames::Calls(&filter.from, &filter.to, SideText(filter.in), SideText(filter.out))
                            : ResultNames::Calls(nullptr, nullptr, SideText(filter.in), SideText(filter.out));
}

// The same order and names as the aliases in Head.
const QStringList CCallStatements::kTitles{
    QStringLiteral("Исх. страна"),
    QStringLiteral("Исх. зона"),
    QStringLiteral("Исх. индекс"),
    QStringLiteral("Исх. канал"),
    QStringLiteral("Время исх. вызова"),
    QStringLiteral("Набранный номер"),
    QStringLiteral("Выз. страна"),
    QStringLiteral("Выз. зона"),
    QStringLiteral("Выз. индекс"),
    QStringLiteral("Выз. канал"),
    QStringLiteral("Время подтверждения вызова"),
    QStringLiteral("Время разъединения"),
    QStringLiteral("Продолжительность"),
    QStringLiteral("Причина разъединения"),
};

// The database name is quoted once here and prefixes every call-record table below.
CCallStatements::CCallStatements(const QString& callRecordDatabase)
    : m_callRecords(DbName::Quoted(callRecordDatabase))
{
}

CStatement CCallStatements::CloseReasons()
{
    return CStatement(
        QStringLiteral("select\n  id_reas,\n  description\nfrom\n  tivar.con_close_reason\norder by id_reas"));
}

CStatement CCallStatements::Countries()
{
    return CStatement(QStringLiteral(
        "select\n  country,\n  concat(comment,' (',country,')') as 'comment'\nfrom\n  tivar.country\norder by type"));
}

CStatement CCallStatements::Zones(const QVariant& country) const
{
    return CStatement(QStringLiteral("select zone,   concat(comment,' (',zone,')') as 'comment' from ") +
                          m_callRecords + QStringLiteral(".zone where country=? order by 'comment' "),
                      {country});
}

CStatement CCallStatements::CallingIndexes(const QVariant& country, const QVariant& zone)
{
    return CStatement(QStringLiteral("select ind,   concat(comment,' (',ind,')') as 'comment' from tivar.ind where "
                                     "country=? and zone=?"),
                      {country, zone});
}

CStatement CCallStatements::CalledIndexes(const QVariant& country, const QVariant& zone) const
{
    return CStatement(QStringLiteral("select ind,   concat(comment,' (',ind,')') as 'comment' from ") + m_callRecords +
                          QStringLiteral(".ind where country=? and zone=?"),
                      {country, zone});
}

// Values are appended in the order their placeholders appear: calling side, called side, reason,
// period. The period is sent as text covering whole days, so from and to on the same day cover it
// from 00:00:00 to 23:59:59.
CStatement CCallStatements::Conditions(const CCallFilter& filter)
{
    CStatement s;
    AddSide(s, filter.in, QStringLiteral("in"));
    AddSide(s, filter.out, QStringLiteral("out"));
    if (filter.useReason && Chosen(filter.reason)) {
        s.text += QStringLiteral(" and t1.closereason=?");
        s.values << filter.reason;
    }
    if (filter.usePeriod) {
        s.text += QStringLiteral(" and incomingcalltime >= ? and incomingcalltime <=? ");
        s.values << filter.from.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 00:00:00")
                 << filter.to.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 23:59:59");
    }
    return s;
}

// The 14 aliased fields, in kTitles' order; the last comes from the joined close-reason table t2.
QString CCallStatements::Head() const
{
    return QStringLiteral(
        "select in_country as 'Исх. страна', in_zone as 'Исх. зона', in_ind as 'Исх. индекс', in_channel as "
        "'Исх. канал', incomingcalltime as 'Время исх. вызова', callednumber as 'Набранный номер', "
        "out_country as 'Выз. страна', out_zone as 'Выз. зона', out_ind as 'Выз. индекс', out_channel as "
        "'Выз. канал', establishconnectiontime as 'Время подтверждения вызова', disconnecttime as 'Время "
        "разъединения', duration as 'Продолжительность', t2.description as 'Причина разъединения'");
}

CStatement CCallStatements::Select(const CCallFilter& filter) const
{
    const CStatement conditions = Conditions(filter);
    // The left join keeps records whose close reason has no row in t2; their last field is NULL.
    return CStatement(Head() + QStringLiteral(" from ") + m_callRecords + QStringLiteral(".connection t1 left join ") +
                          m_callRecords +
                          QStringLiteral(".con_close_reason t2 on t1.closereason = t2.id_reas where id>0 ") +
                          conditions.text,
                      conditions.values);
}

// The id bound is added after the filter's conditions so its value follows theirs in the bound
// list.
CStatement CCallStatements::Count(const CCallFilter& filter, qint64 last) const
{
    CStatement s = Conditions(filter);
    s.text = QStringLiteral("select count(*), max(t1.id) from ") + m_callRecords +
             QStringLiteral(".connection t1 where id>0 ") + s.text;
    if (last >= 0) {
        s.text += QStringLiteral(" and t1.id<=?");
        s.values << last;
    }
    return s;
}

CStatement CCallStatements::Newest() const
{
    return CStatement(QStringLiteral("select max(id) from ") + m_callRecords + QStringLiteral(".connection"));
}

// The id bound must come before "order by", which closes the text.
CStatement CCallStatements::Ordered(const CCallFilter& filter, qint64 last) const
{
    CStatement s = Select(filter);
    if (last >= 0) {
        s.text += QStringLiteral(" and t1.id<=?");
        s.values << last;
    }
    s.text += QStringLiteral(" order by t1.incomingcalltime, t1.id");
    return s;
}

// Keyset paging: the id and the time cast to text are added as fields 15 and 16 for the next
// position. After a record with time T and id 42, the next page has times after T, or time T with
// ids after 42. After a NULL time it has the remaining NULL times with higher ids, then every
// non-NULL time.
CStatement CCallStatements::Page(const CCallFilter& filter, const PagePosition& after, qint64 last, int limit,
                                 qint64 skip) const
{
    const CStatement conditions = Conditions(filter);
    CStatement s(Head() + QStringLiteral(", t1.id, cast(t1.incomingcalltime as char) from ") + m_callRecords +
                     QStringLiteral(".connection t1 left join ") + m_callRecords +
                     QStringLiteral(".con_close_reason t2 on t1.closereason = t2.id_reas where id>0 ") +
                     conditions.text,
                 conditions.values);
    if (after.started && after.timeIsNull) {
        // The rest of the NULL times, then every time there is.
        s.text +=
            QStringLiteral(" and ((t1.incomingcalltime is null and t1.id > ?) or t1.incomingcalltime is not null)");
        s.values << after.id;
    } else if (after.started) {
        // Compared as the server's own date-time, to the last fraction; the
        // first condition alone gives the server the start of the range (and
        // leaves out the NULL times, which came before).
        s.text += QStringLiteral(" and t1.incomingcalltime >= ? and (t1.incomingcalltime > ? or t1.id > ?)");
        s.values << after.time << after.time << after.id;
    }
    if (last >= 0) {
        s.text += QStringLiteral(" and t1.id<=?");
        s.values << last;
    }
    // The limit and offset are written into the text rather than bound.
    s.text += QStringLiteral(" order by t1.incomingcalltime, t1.id limit %1").arg(limit); // a number of ours
    if (skip > 0)
        s.text += QStringLiteral(" offset %1").arg(skip); // a number of ours too
    return s;
}
