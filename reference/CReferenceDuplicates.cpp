/*
 * Read-only checks of the reference data and its schema, each returning Russian report lines; a
 * list is empty when nothing is found. Find lists repeated countries, zones and cues indices, and
 * indices whose cues row is gone. MissingKeys lists absent unique, foreign and primary keys, which
 * the messages tie to writes on two cluster nodes. OverlappingPeriods lists price periods of one
 * group that share a moment, and IsClusterNode tells whether Galera is on. The call-records checks
 * run only when that connection is open, and every runner here is made without a log.
 */
#include "reference/CReferenceDuplicates.h"

#include "shell/db/CSqlRunner.h"

#include <QSqlQuery>

QStringList ReferenceDuplicates::Find(QSqlDatabase tariff, QSqlDatabase callRecords)
{
    QStringList lines;
    // One runner serves both tariff queries; nullptr means nothing is logged.
    CSqlRunner tariffRunner(tariff, nullptr);
    // Countries are grouped by code. group_concat lists each duplicate's name and groups in id
    // order, and the count gives the number of rows.
    QSqlQuery countries =
        tariffRunner.Open(QStringLiteral("select country, count(*), group_concat(concat('«', name, '» (группа ', "
                                         "groups, ')') order by id separator ', ') "
                                         "from country group by country having count(*) > 1 order by country"));
    while (countries.next())
        lines << QStringLiteral("Страна %1 стоит в списке стран тарификации %2 раза: %3.")
                     .arg(countries.value(0).toString(), countries.value(1).toString(), countries.value(2).toString());

    // ind is coalesced to an empty string before grouping, so a NULL ind and an empty one count as
    // the same zone. A NULL id_tariff is listed as "не выбран".
    QSqlQuery zones = tariffRunner.Open(
        QStringLiteral("select country, zone, coalesce(ind, '') as i, count(*), "
                       "group_concat(coalesce(id_tariff, 'не выбран') order by id_tariff separator ', ') "
                       "from zone group by country, zone, i having count(*) > 1 order by country, zone, i"));
    while (zones.next()) {
        // An empty ind means the row stands for the whole zone, and the line says so in words.
        const QString ind = zones.value(2).toString();
        lines << QStringLiteral("Зона страна %1, МИ %2, НИ %3 стоит в списке зон %4 раза (тарифы %5).")
                     .arg(zones.value(0).toString(), zones.value(1).toString(),
                          ind.isEmpty() ? QStringLiteral("пусто (вся зона)") : ind, zones.value(3).toString(),
                          zones.value(4).toString());
    }

    // Without an open call-records connection, only the tariff findings are returned.
    if (callRecords.isOpen()) {
        // The left join keeps indices whose cues row is missing. Their description comes back null
        // and prints empty.
        QSqlQuery numbers =
            CSqlRunner(callRecords, nullptr)
                .Open(QStringLiteral("select i.id_cues, c.description, i.ind, count(*) from cues_index as i "
                                     "left join cues as c on c.id = i.id_cues "
                                     "group by i.id_cues, c.description, i.ind having count(*) > 1 "
                                     "order by i.id_cues, i.ind"));
        while (numbers.next())
            lines << QStringLiteral("Индекс %1 стоит у ЦУЭСа «%2» (id %3) %4 раза.")
                         .arg(numbers.value(2).toString(), numbers.value(1).toString(), numbers.value(0).toString(),
                              numbers.value(3).toString());
        // Lists cues_index rows whose id_cues matches no cues row, one line per missing id with
        // its indices joined.
        QSqlQuery orphans = CSqlRunner(callRecords, nullptr)
                                .Open(QStringLiteral("select i.id_cues, count(*), group_concat(i.ind order by i.ind "
                                                     "separator ', ') from cues_index as i left join cues as c on "
                                                     "c.id = i.id_cues where c.id is null group by i.id_cues "
                                                     "order by i.id_cues"));
        while (orphans.next())
            lines << QStringLiteral("ЦУЭСа с id %1 нет, а в cues_index за ним числятся индексы: %2.")
                         .arg(orphans.value(0).toString(), orphans.value(2).toString());
    }
    return lines;
}

namespace {

// The key columns of each primary and unique key of a table, comma-joined in
// their order ("PRIMARY" first when there is one).
QStringList UniqueKeys(QSqlDatabase db, const QString& table)
{
    // Columns come in key order. PRIMARY sorts first because the "<> 'PRIMARY'" test is false only
    // for it.
    QStringList keys;
    QSqlQuery q = CSqlRunner(db, nullptr)
                      .Open({QStringLiteral("select index_name, group_concat(column_name order by seq_in_index) from "
                                            "information_schema.statistics where table_schema=database() and "
                                            "table_name=? and non_unique=0 group by index_name "
                                            "order by index_name <> 'PRIMARY', index_name"),
                             {table}});
    // The primary key is named as such, and any other key by its lower-cased column list. Callers
    // therefore test a key by its exact columns in order, such as "country,zone,ind_key".
    while (q.next())
        keys << (q.value(0).toString() == QLatin1String("PRIMARY") ? QStringLiteral("PRIMARY")
                                                                     : q.value(1).toString().toLower());
    return keys;
}

// Tables of the connection's database without a primary key.
QStringList TablesWithoutPrimaryKey(QSqlDatabase db)
{
    QStringList tables;
    // Views are excluded by table_type. A table counts as keyed only through an index named
    // PRIMARY.
    QSqlQuery q = CSqlRunner(db, nullptr)
                      .Open(QStringLiteral("select t.table_name from information_schema.tables as t where "
                                           "t.table_schema=database() and t.table_type='BASE TABLE' and not exists "
                                           "(select 1 from information_schema.statistics as s where "
                                           "s.table_schema=t.table_schema and s.table_name=t.table_name and "
                                           "s.index_name='PRIMARY') order by t.table_name"));
    while (q.next())
        tables << q.value(0).toString();
    return tables;
}

} // namespace

QStringList ReferenceDuplicates::MissingKeys(QSqlDatabase tariff, QSqlDatabase callRecords)
{
    QStringList lines;
    // Each message names the table after the connection's database name.
    const QString tariffName = tariff.databaseName();
    // A key on other columns, or on the same columns in another order, does not count as this key.
    if (!UniqueKeys(tariff, QStringLiteral("country")).contains(QStringLiteral("country")))
        lines << QStringLiteral("%1.country: нет уникального ключа на коде страны (ux_country): две сверки стран "
                                "на двух узлах добавят страну дважды.")
                     .arg(tariffName);
    if (!UniqueKeys(tariff, QStringLiteral("zone")).contains(QStringLiteral("country,zone,ind_key")))
        lines << QStringLiteral("%1.zone: нет уникального ключа на зоне (ux_zone: страна, МИ, НИ, пустой и NULL НИ "
                                "одно и то же): одна зона, добавленная на двух узлах, останется дважды.")
                     .arg(tariffName);
    for (const QString& table : TablesWithoutPrimaryKey(tariff))
        lines << QStringLiteral("%1.%2: нет первичного ключа: кластер не сертифицирует записи в неё надёжно, а с "
                                "wsrep_certify_nonPK=OFF не пропустит ни одной.")
                     .arg(tariffName, table);
    if (callRecords.isOpen()) {
        const QString name = callRecords.databaseName();
        if (!UniqueKeys(callRecords, QStringLiteral("cues_index")).contains(QStringLiteral("id_cues,ind")))
            lines << QStringLiteral("%1.cues_index: нет уникального ключа на индексе ЦУЭСа (ux_cues_ind): индекс, "
                                    "добавленный на двух узлах, останется дважды.")
                         .arg(name);
        // (referential_constraints shows the user nothing without further rights.)
        QSqlQuery fk = CSqlRunner(callRecords, nullptr)
                           .Open(QStringLiteral("select count(*) from information_schema.key_column_usage where "
                                                "table_schema=database() and table_name='cues_index' and "
                                                "column_name='id_cues' and referenced_table_name='cues'"));
        // Both no row and a count of 0 mean that no foreign key from cues_index.id_cues to cues
        // was found.
        if (!fk.next() || fk.value(0).toInt() == 0)
            lines << QStringLiteral("%1.cues_index: нет внешнего ключа на ЦУЭС (fk_cues_index_cues): удаление ЦУЭСа "
                                    "на одном узле и новый его индекс на другом оставят индекс без ЦУЭСа.")
                         .arg(name);
        for (const QString& table : TablesWithoutPrimaryKey(callRecords))
            lines << QStringLiteral("%1.%2: нет первичного ключа: кластер не сертифицирует записи в неё надёжно, а с "
                                    "wsrep_certify_nonPK=OFF не пропустит ни одной.")
                         .arg(name, table);
    }
    return lines;
}

bool ReferenceDuplicates::IsClusterNode(QSqlDatabase db)
{
    // A plain query rather than the runner, so an unknown variable makes exec fail and gives false
    // instead of a CDbError.
    QSqlQuery q(db);
    // A server without Galera (or without the variable at all) is no node.
    return q.exec(QStringLiteral("select @@global.wsrep_on")) && q.next() && q.value(0).toInt() == 1;
}

QStringList ReferenceDuplicates::OverlappingPeriods(QSqlDatabase tariff)
{
    QStringList lines;
    // Each group's periods are joined with each other. b.id > a.id reports each pair once and
    // never a row with itself. Ends are inclusive as in CPeriodRules::Check, so a period ending in
    // the second another begins is listed.
    QSqlQuery q = CSqlRunner(tariff, nullptr)
                      .Open(QStringLiteral(
                          "select a.id_tariff, g.name, a.id, cast(a.period_start as char), cast(a.period_end as char), "
                          "b.id, cast(b.period_start as char), cast(b.period_end as char), "
                          "cast(greatest(a.period_start, b.period_start) as char), "
                          "cast(least(a.period_end, b.period_end) as char) "
                          "from group_tariff_data as a join group_tariff_data as b on b.id_tariff = a.id_tariff and "
                          "b.id > a.id and a.period_start <= b.period_end and b.period_start <= a.period_end "
                          "left join group_tariff as g on g.id = a.id_tariff order by a.id_tariff, a.id, b.id"));
    // Times are cast to text on the server and print as it writes them; greatest and least give
    // the shared span. QString::arg takes at most nine strings at once, so a second arg call fills
    // %10.
    while (q.next())
        lines << QStringLiteral("Периоды цен группы «%1» (id %2) перекрываются: %3 — %4 (id %5) и %6 — %7 (id %8); "
                                "вызов с %9 по %10 считается дважды.")
                     .arg(q.value(1).toString(), q.value(0).toString(), q.value(3).toString(),
                          q.value(4).toString(), q.value(2).toString(), q.value(6).toString(), q.value(7).toString(),
                          q.value(5).toString(), q.value(8).toString())
                     .arg(q.value(9).toString());
    return lines;
}
