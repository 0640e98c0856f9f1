/*
 * Builds and runs the direction statistics: per direction of a kind, a period's incoming and
 * outgoing call counts with failures, failure share, OCC and DER. Preparation() lists the drops
 * and creates of the work tables tempDirs, inDir and outDir. Prepare() executes them in order
 * inside one CWorkTables session and consults the Steps callback before each one. Run() then opens
 * FinalSelect() on that same session, either as a QSqlQuery or streamed into a CRowReader.
 * ReadRows turns the result into text rows, Extended() adds ratio and duration figures with one
 * more select over the same work tables, and CDirectionExport::Fill writes the rows into a
 * workbook.
 */
#include "stats/CDirectionStatistics.h"

#include "shell/db/CRowReader.h"

#include "export/C2Excel.h"
#include "shell/db/CDbError.h"
#include "shell/db/CWorkTables.h"
#include "shell/db/DbName.h"
#include "shell/FieldText.h"

#include <QHash>
#include <QSqlQuery>

namespace {

// The lower bound of a whole day as a server datetime text, so that calls from midnight on count.
QString DayStart(const QDate& d)
{
    return d.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 00:00:00");
}

// The upper bound of the last day, so that `to` itself is included; the two bounds are bound
// values, not spliced text.
QString DayEnd(const QDate& d)
{
    return d.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 23:59:59");
}

// One side's counts per direction; `side` is "in" or "out". Both sides take
// the calls by the time of the incoming call.
QString SideSelect(const QString& side, const QString& calls)
{
    // Every %1 becomes the side, so "in" yields columns in_direct, in_count, in_occ (close reason
    // 4), in_der (close reason 5) and so on. The per cent is failed of all times 100, for example
    // 3 failed of 10 gives 30, and 0 when a direction has at most one call. The two ? take the
    // period's bounds in this order.
    const QString s = side;
    return QStringLiteral("select concat(%1_country,'-', %1_zone, %1_ind) as '%1_direct',  count(*) as '%1_count',  "
                          "sum(if(duration>0,1,0)) as '%1_succsessful',  sum(if(duration=0,1,0)) as "
                          "'%1_unsuccsessful',  sum(if(closereason=4,1,0)) as '%1_occ',  sum(if(closereason=5,1,0)) "
                          "as '%1_der',  if(count(*)>1,((sum(if(duration=0,1,0))/count(*))*100),0) as '%1_percent'  "
                          "from ")
               .arg(s) +
           calls +
           QStringLiteral("  where incomingCallTime >= ? and incomingCallTime <= ?  group by "
                          "concat(%1_country,'-' ,%1_zone, %1_ind) ")
               .arg(s);
}

// Inter-station directions: the points in state 4 or indexes marked ispipe.
const CDirectionKind kStation{
    CDirectionKind::Station,
    "frmViaStation",
    QStringLiteral("Статистика межстанционных направлений"),
    QStringLiteral("Статистика по межстанционным направлениям"),
    QStringLiteral("Получить статистику за период с"),
    QStringLiteral("% неуспешных"),
    QStringLiteral("where p.state=4 or i.ispipe=1"),
    QStringLiteral("ViaStation.xltx"),
    QStringLiteral("  "),
};

// Down directions: the complement of the station filter, so a direction belongs to exactly one
// kind unless its columns are NULL.
const CDirectionKind kDown{
    CDirectionKind::Down,
    "frmViaDown",
    QStringLiteral("Статистика низовых направлений"),
    QStringLiteral("Статистика по низовым направлениям"),
    QStringLiteral("Расчет статистики за период с "),
    QStringLiteral("%"),
    QStringLiteral("where p.state<>4 and i.ispipe<>1"),
    QStringLiteral("ViaDown.xltx"),
    QStringLiteral("   "),
};

} // namespace

// Any id other than Station yields the down kind.
const CDirectionKind& CDirectionKind::Get(Id id)
{
    return id == Station ? kStation : kDown;
}

// Returns addresses of the two static kinds, which live for the whole program.
const CDirectionKind* CDirectionKind::ByName(const QString& name)
{
    if (name == QLatin1String("station"))
        return &kStation;
    if (name == QLatin1String("down"))
        return &kDown;
    return nullptr;
}

// The names that CWorkTables drops and that FinalSelect and ExtendedSelect read, in creation
// order.
const QStringList CDirectionStatistics::kWorkTables{QStringLiteral("tempDirs"), QStringLiteral("inDir"),
                                                    QStringLiteral("outDir")};

// Same order as the columns of FinalSelect and as Titles(); kColumns must equal its size.
const QStringList CDirectionStatistics::kFields{
    QStringLiteral("direct"),     QStringLiteral("in_count"),  QStringLiteral("in_unsuccsessful"),
    QStringLiteral("in_percent"), QStringLiteral("out_count"), QStringLiteral("out_unsuccsessful"),
    QStringLiteral("in_occ"),     QStringLiteral("in_der"),    QStringLiteral("out_percent"),
};

// Columns 1 to 4 of ExtendedSelect; Extended() reads exactly this many after the direction column.
const QStringList CDirectionStatistics::kExtendedFields{QStringLiteral("in_asr"), QStringLiteral("out_asr"),
                                                        QStringLiteral("in_avg_duration"),
                                                        QStringLiteral("out_avg_duration")};

const QString CDirectionStatistics::kStopped = QStringLiteral("Расчет статистики прерван.");

// The nine titles line up one by one with kFields; both per cent columns take the kind's title.
QStringList CDirectionStatistics::Titles(const CDirectionKind& kind)
{
    return {QStringLiteral("Направление"),
            QStringLiteral("Кол-во входящих вызовов"),
            QStringLiteral("Кол-во неуспешных"),
            kind.percentTitle,
            QStringLiteral("Кол-во исходящих вызовов"),
            QStringLiteral("Кол-во неуспешных"),
            QStringLiteral("OCC"),
            QStringLiteral("DER"),
            kind.percentTitle};
}

// m_calls starts as the call records' connection table until ReadCallsFrom names a copy.
CDirectionStatistics::CDirectionStatistics(QSqlDatabase tariff, const QString& callRecordDatabase, CLogFile* log)
    : m_tariff(std::move(tariff))
    , m_callRecords(DbName::Quoted(callRecordDatabase))
    , m_calls(m_callRecords + QStringLiteral(".connection"))
    , m_log(log)
{
}

// An empty name restores the default table; any other name is checked before it is spliced into
// the side selects, and on a throw m_calls keeps its previous value.
void CDirectionStatistics::ReadCallsFrom(const QString& copy)
{
    if (copy.isEmpty()) {
        m_calls = m_callRecords + QStringLiteral(".connection");
        return;
    }
    if (!DbName::IsValid(copy))
        throw CDbError(QStringLiteral("Недопустимое имя копии вызовов: «%1»").arg(copy));
    m_calls = copy;
}

QString CDirectionStatistics::PeriodText(const QDate& from, const QDate& to)
{
    return QStringLiteral("за период с ") + from.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" по ") +
           to.toString(QStringLiteral("yyyy-MM-dd"));
}

// Yields the three drops, then tempDirs, inDir and outDir, in the order Prepare executes them.
// tempDirs lists every direction of the kind from the index, channel and point tables, even those
// without calls, so that FinalSelect shows them with zeros. Note that tempDirs reads
// m_callRecords, while the two sides read m_calls.
QList<CStatement> CDirectionStatistics::Preparation(const CDirectionKind& kind, const QDate& from,
                                                    const QDate& to) const
{
    const QString& db = m_callRecords;
    QList<CStatement> steps;
    for (const QString& table : kWorkTables)
        steps << CWorkTables::DropStatement(table);
    steps << CStatement(CWorkTables::CreateAs(QStringLiteral("tempDirs")) +
                        QStringLiteral("select concat(i.country,'-',i.zone,i.ind) as direct from ") + db +
                        QStringLiteral(".ind as i left join ") + db +
                        QStringLiteral(".channel as c on c.country=i.country and c.zone=i.zone and c.ind=i.ind "
                                       "left join ") +
                        db + QStringLiteral(".point as p on p.ac=c.ac and p.point=c.point ") + kind.directionFilter +
                        QStringLiteral(" group by concat(i.country,'-',i.zone,i.ind)"));
    // One list shared by both side creates, each with two placeholders.
    const QVariantList period{DayStart(from), DayEnd(to)};
    steps << CStatement(CWorkTables::CreateAs(QStringLiteral("inDir")) + SideSelect(QStringLiteral("in"), m_calls), period);
    steps << CStatement(CWorkTables::CreateAs(QStringLiteral("outDir")) + SideSelect(QStringLiteral("out"), m_calls),
                        period);
    return steps;
}

// Left joins from tempDirs keep every direction; the NULL checks turn a side without calls into
// zeros. finalGap only adds blanks between two select items.
CStatement CDirectionStatistics::FinalSelect(const CDirectionKind& kind)
{
    return CStatement(
        QStringLiteral("select   t.direct,  if(i.in_count is null,0,i.in_count) as 'in_count',   "
                       "if(i.in_unsuccsessful is null,0,i.in_unsuccsessful) as 'in_unsuccsessful',  "
                       "if(i.in_percent is null,0,i.in_percent) as 'in_percent',   "
                       "if(o.out_count is null,0,o.out_count) as 'out_count',  "
                       "if(o.out_unsuccsessful is null,0,o.out_unsuccsessful) as 'out_unsuccsessful',  "
                       "if(i.in_occ is null,0,i.in_occ) as 'in_occ',  if(i.in_der is null,0,i.in_der) as 'in_der',") +
        kind.finalGap +
        QStringLiteral("if(o.out_percent is null,0,o.out_percent) as 'out_percent'  from  tivar_tarif.tempDirs as t  "
                       "left join tivar_tarif.inDir as i on i.in_direct=t.direct  left join tivar_tarif.outDir as o "
                       "on o.out_direct=t.direct"));
}

// The returned query belongs to the session of `tables`; the work tables stay after return because
// nothing here drops them.
QSqlQuery CDirectionStatistics::Run(const CDirectionKind& kind, const QDate& from, const QDate& to, const Steps& steps)
{
    // One session from the first drop to the final select: the work tables live there.
    CWorkTables tables(m_tariff, kWorkTables, m_log);
    Prepare(tables, kind, from, to, steps);
    return tables.Open(FinalSelect(kind), true);
}

// Same steps as the other Run; the rows arrive through `reader` instead of a returned query.
void CDirectionStatistics::Run(CRowReader& reader, const CDirectionKind& kind, const QDate& from, const QDate& to,
                               const Steps& steps)
{
    CWorkTables tables(m_tariff, kWorkTables, m_log);
    Prepare(tables, kind, from, to, steps);
    tables.Stream(reader, FinalSelect(kind), true);
}

// Begin() opens the session before the first drop, so every statement shares it.
void CDirectionStatistics::Prepare(CWorkTables& tables, const CDirectionKind& kind, const QDate& from, const QDate& to,
                                   const Steps& steps)
{
    const QList<CStatement> preparation = Preparation(kind, from, to);
    // Six statements plus the final select: total is 7. Steps sees 0 to 5 before the statements
    // and 6 before the final select.
    const int total = int(preparation.size()) + 1;
    tables.Begin();
    for (int i = 0; i < preparation.size(); ++i) {
        // Checked before executing, so a stop leaves the earlier work tables in place and throws
        // kStopped.
        if (steps && !steps(i, total))
            throw CDbError(kStopped);
        tables.Execute(preparation.at(i));
    }
    // The last call announces the final select, which the caller opens only when this passes.
    if (steps && !steps(total - 1, total))
        throw CDbError(kStopped);
}

// Reads tempDirs, inDir and outDir unqualified, so it only works on the session that created them.
CStatement CDirectionStatistics::ExtendedSelect(const QDate& from, const QDate& to) const
{
    // Average duration of one side's successful calls per direction; the
    // work tables hold only counts.
    const auto durations = [this](const QString& side) {
        return QStringLiteral("(select concat(%1_country,'-', %1_zone, %1_ind) as direct, avg(duration) as seconds "
                              "from ")
                   .arg(side) +
               m_callRecords +
               QStringLiteral(".connection where incomingCallTime >= ? and incomingCallTime <= ? and duration > 0 "
                              "group by concat(%1_country,'-', %1_zone, %1_ind))")
                   .arg(side);
    };
    // ASR is successful over all times 100, rounded to two places: 7 of 8 gives 87.5. The two
    // duration subqueries each take the period once, hence the bounds twice in the order the ?
    // appear.
    return CStatement(
        QStringLiteral("select t.direct, "
                       "if(i.in_count > 0, round(i.in_succsessful * 100 / i.in_count, 2), null) as in_asr, "
                       "if(o.out_count > 0, round(o.out_succsessful * 100 / o.out_count, 2), null) as out_asr, "
                       "round(ai.seconds, 1) as in_avg_duration, round(ao.seconds, 1) as out_avg_duration "
                       "from tempDirs as t left join inDir as i on i.in_direct = t.direct "
                       "left join outDir as o on o.out_direct = t.direct left join ") +
            durations(QStringLiteral("in")) + QStringLiteral(" as ai on ai.direct = t.direct left join ") +
            durations(QStringLiteral("out")) + QStringLiteral(" as ao on ao.direct = t.direct"),
        {DayStart(from), DayEnd(to), DayStart(from), DayEnd(to)});
}

// Builds a map from direction to its four figures, then looks up each given row by its column 0. A
// direction missing from the select gets four empty strings; on duplicate directions the last row
// read wins.
QList<QStringList> CDirectionStatistics::Extended(const QList<QStringList>& rows, const QDate& from, const QDate& to)
{
    CRowReader reader(m_tariff, m_log);
    CWorkTables(m_tariff, kWorkTables, m_log).Stream(reader, ExtendedSelect(from, to), true);
    QHash<QString, QStringList> byDirection;
    while (reader.Next()) {
        QStringList figures;
        // Columns 1 to 4 follow the direction in column 0.
        for (int i = 1; i <= kExtendedFields.size(); ++i)
            figures << reader.Text(i);
        byDirection.insert(reader.Text(0), figures);
    }
    reader.Close();
    QList<QStringList> result;
    result.reserve(rows.size());
    // Used for rows whose direction the extended select did not return.
    const QStringList none(kExtendedFields.size(), QString());
    for (const QStringList& row : rows)
        result << byDirection.value(row.value(0), none);
    return result;
}

// Reads to the end and leaves the query positioned after its last row.
QList<QStringList> CDirectionStatistics::ReadRows(QSqlQuery& query)
{
    QList<QStringList> rows;
    while (query.next()) {
        QStringList row;
        for (int i = 0; i < kColumns; ++i)
            row << FieldText(query.value(i));
        rows << row;
    }
    return rows;
}

// Closes the reader after the last row, so it cannot be read again.
QList<QStringList> CDirectionStatistics::ReadRows(CRowReader& reader)
{
    QList<QStringList> rows;
    while (reader.Next()) {
        QStringList row;
        row.reserve(kColumns);
        for (int i = 0; i < kColumns; ++i)
            row << reader.Text(i);
        rows << row;
    }
    reader.Close();
    return rows;
}

// Builds its own CWorkTables on the tariff connection, so it can run after the statistics object
// that made the tables is gone.
bool CDirectionStatistics::DropWorkTables(QString* error) noexcept
{
    return CWorkTables(m_tariff, kWorkTables, m_log).Drop(error);
}

// Inserts rowCount - 2 rows at row 7, for example 8 rows for 10 results, writes the block of
// kColumns columns from row 7, column 1, and sets cell 3,3 to the period.
void CDirectionExport::Fill(C2Excel& excel, std::shared_ptr<CRowSource> rows, int rowCount, const QString& periodText)
{
    excel.InsertRows(7, rowCount - 2);
    excel.SetRangeValues(7, 1, std::move(rows), CDirectionStatistics::kColumns, rowCount);
    excel.SetCellText(3, 3, periodText);
}
