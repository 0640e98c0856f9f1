#include "CGroupStore.h"

#include "CLogFile.h"
#include "CSqlRunner.h"

#include <QSqlQuery>

const QString CGroupStore::kMissingFields = QStringLiteral("Не заполнены все необходимые поля!");

CGroupStore::CGroupStore(QSqlDatabase tariff, CLogFile* log)
    : m_db(std::move(tariff))
    , m_log(log)
{
}

QString CGroupStore::Validate(const Group& g)
{
    for (const QString* text : {&g.xr, &g.gb, &g.name, &g.impulses})
        if (text->isEmpty())
            return kMissingFields;
    return {};
}

QString CGroupStore::Describe(const Group& g)
{
    return g.name + QStringLiteral("(Х/Р ") + g.xr + QStringLiteral(", Г/Б ") + g.gb + QStringLiteral(", Кол-во Имп. ")
        + g.impulses + QLatin1Char(')');
}

void CGroupStore::Add(const Group& g)
{
    if (m_log)
        m_log->Write(QStringLiteral("\nДобавлен тариф ") + Describe(g));
    CSqlRunner(m_db, m_log).Execute(
        {QStringLiteral("insert into group_tariff (id,date, tariff_xr, tariff_gb, imp_cnt, name)  values (NULL, "
                        "sysdate(),?, ?, ?, ?)"),
         {g.xr, g.gb, g.impulses, g.name}});
}

void CGroupStore::Change(int id, const Group& g)
{
    if (m_log)
        m_log->Write(QStringLiteral("\nИзменен тариф ") + Describe(g));
    CSqlRunner(m_db, m_log).Execute(
        {QStringLiteral("update group_tariff set date=sysdate(),  tariff_xr=?, tariff_gb=?, imp_cnt=?, name=? where id=?"),
         {g.xr, g.gb, g.impulses, g.name, id}});
}

int CGroupStore::ZoneCount(int id) const
{
    QSqlQuery q = CSqlRunner(m_db, m_log).Open({QStringLiteral("select count(*) as cnt from zone where id_tariff=?"), {id}});
    return q.next() ? q.value(0).toInt() : 0;
}

QString CGroupStore::DeleteQuestion(int zones)
{
    return QStringLiteral("Вы действительно хотите удалить \n тариф на который ссылается ") + QString::number(zones)
        + QStringLiteral(" индексов?");
}

void CGroupStore::Delete(int id, const Group& g)
{
    if (m_log)
        m_log->Write(QStringLiteral("\nУдален тариф ") + Describe(g));
    CSqlRunner(m_db, m_log).Execute({QStringLiteral("delete from group_tariff where id=?"), {id}});
}

QString CPeriodRules::Check(const Period& period, const QList<Period>& others)
{
    const QString format = QStringLiteral("dd.MM.yyyy HH:mm:ss");
    if (!period.start.isValid() || !period.end.isValid())
        return QStringLiteral("Укажите начало и конец периода.");
    if (period.end < period.start)
        return QStringLiteral("Конец периода (%1) раньше его начала (%2).")
            .arg(period.end.toString(format), period.start.toString(format));
    for (const Period& other : others) {
        if (other.id != 0 && other.id == period.id)
            continue;
        // Both ends are inclusive: touching periods overlap in that second.
        if (period.start <= other.end && other.start <= period.end)
            return QStringLiteral("Период %1 – %2 пересекается с периодом %3 – %4 этого тарифа: звонок "
                                  "тарифицировался бы дважды.")
                .arg(period.start.toString(format), period.end.toString(format), other.start.toString(format),
                     other.end.toString(format));
    }
    return {};
}
