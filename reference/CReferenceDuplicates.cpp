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
