#include "reference/CReferenceDuplicates.h"

#include "shell/db/CSqlRunner.h"

#include <QSqlQuery>

QStringList ReferenceDuplicates::Find(QSqlDatabase tariff, QSqlDatabase callRecords)
{
    QStringList lines;
    CSqlRunner tariffRunner(tariff, nullptr);
    QSqlQuery countries =
        tariffRunner.Open(QStringLiteral("select country, count(*), group_concat(concat('«', name, '» (группа ', "
                                         "groups, ')') order by id separator ', ') "
                                         "from country group by country having count(*) > 1 order by country"));
    while (countries.next())
        lines << QStringLiteral("Страна %1 стоит в списке стран тарификации %2 раза: %3.")
                     .arg(countries.value(0).toString(), countries.value(1).toString(), countries.value(2).toString());

    QSqlQuery zones = tariffRunner.Open(
        QStringLiteral("select country, zone, coalesce(ind, '') as i, count(*), "
                       "group_concat(coalesce(id_tariff, 'не выбран') order by id_tariff separator ', ') "
                       "from zone group by country, zone, i having count(*) > 1 order by country, zone, i"));
    while (zones.next()) {
        const QString ind = zones.value(2).toString();
        lines << QStringLiteral("Зона страна %1, МИ %2, НИ %3 стоит в списке зон %4 раза (тарифы %5).")
                     .arg(zones.value(0).toString(), zones.value(1).toString(),
                          ind.isEmpty() ? QStringLiteral("пусто (вся зона)") : ind, zones.value(3).toString(),
                          zones.value(4).toString());
    }

    if (callRecords.isOpen()) {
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
    }
    return lines;
}

QStringList ReferenceDuplicates::OverlappingPeriods(QSqlDatabase tariff)
{
    QStringList lines;
    QSqlQuery q = CSqlRunner(tariff, nullptr)
                      .Open(QStringLiteral(
                          "select a.id_tariff, g.name, a.id, cast(a.period_start as char), cast(a.period_end as char), "
                          "b.id, cast(b.period_start as char), cast(b.period_end as char), "
                          "cast(greatest(a.period_start, b.period_start) as char), "
                          "cast(least(a.period_end, b.period_end) as char) "
                          "from group_tariff_data as a join group_tariff_data as b on b.id_tariff = a.id_tariff and "
                          "b.id > a.id and a.period_start <= b.period_end and b.period_start <= a.period_end "
                          "left join group_tariff as g on g.id = a.id_tariff order by a.id_tariff, a.id, b.id"));
    while (q.next())
        lines << QStringLiteral("Периоды цен группы «%1» (id %2) перекрываются: %3 — %4 (id %5) и %6 — %7 (id %8); "
                                "вызов с %9 по %10 считается дважды.")
                     .arg(q.value(1).toString(), q.value(0).toString(), q.value(3).toString(),
                          q.value(4).toString(), q.value(2).toString(), q.value(6).toString(), q.value(7).toString(),
                          q.value(5).toString(), q.value(8).toString())
                     .arg(q.value(9).toString());
    return lines;
}
