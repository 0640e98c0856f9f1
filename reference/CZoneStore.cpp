#include "CZoneStore.h"

#include "CSqlRunner.h"

#include <QSqlQuery>

const char* const CZoneStore::kListStatement = "select\n  z.country,\n  z.zone,\n  z.ind,\n  z.id_tariff,\n  g.name\nfrom\n"
                                               "  zone as z\nleft join group_tariff as g on g.id=z.id_tariff\n"
                                               "order by country, zone, z.ind, id_tariff";

namespace {

const char* const kSameRow = " where country<=>? and zone<=>? and ind<=>? and id_tariff<=>?";

} // namespace

CZoneStore::CZoneStore(QSqlDatabase tariff)
    : m_db(std::move(tariff))
{
}

const CField& CZoneStore::Field(FieldIndex index)
{
    static const CField fields[] = {
        {QStringLiteral("Страна"), CField::Kind::Integer, CFieldRules::kIntegerDigits, true},
        {QStringLiteral("МИ"), CField::Kind::Digits, CFieldRules::kZoneCode, true},
        {QStringLiteral("НИ"), CField::Kind::Digits, CFieldRules::kZoneCode, false}, // empty: the whole zone
        {QStringLiteral("Тариф"), CField::Kind::Text, 0, true},
    };
    return fields[index];
}

QString CZoneStore::Validate(const QString& country, const QString& zone, const QString& ind, const QVariant& idTariff,
                             FieldIndex* bad)
{
    const QString* texts[] = {&country, &zone, &ind};
    for (FieldIndex i : {kCountry, kZone, kInd}) {
        if (QString problem = CFieldRules::Check(Field(i), *texts[i]); !problem.isEmpty()) {
            if (bad)
                *bad = i;
            return problem;
        }
    }
    if (idTariff.isNull() || !idTariff.isValid()) {
        if (bad)
            *bad = kTariff;
        return CFieldRules::kMissingFields + QStringLiteral("\nВ поле «Тариф» не выбран тариф.");
    }
    return {};
}

void CZoneStore::Add(const QString& country, const QString& zone, const QString& ind, const QVariant& idTariff)
{
    CSqlRunner(m_db, nullptr)
        .Execute({QStringLiteral("insert into zone (country, zone, ind, id_tariff) values (?,?,?,?)"),
                  {country, zone, ind, idTariff}});
}

bool CZoneStore::Exists(const Row& row) const
{
    QSqlQuery q = CSqlRunner(m_db, nullptr)
                      .Open({QStringLiteral("select count(*) from zone") + QLatin1String(kSameRow),
                             {row.country, row.zone, row.ind, row.idTariff}});
    return q.next() && q.value(0).toInt() > 0;
}

bool CZoneStore::Change(const Row& old, const QString& country, const QString& zone, const QString& ind,
                        const QVariant& idTariff)
{
    if (!Exists(old))
        return false;
    CSqlRunner(m_db, nullptr)
        .Execute({QStringLiteral("update zone set country=?,zone=?,ind=?,id_tariff=?") + QLatin1String(kSameRow),
                  {country, zone, ind, idTariff, old.country, old.zone, old.ind, old.idTariff}});
    return true;
}

bool CZoneStore::Delete(const Row& old)
{
    if (!Exists(old))
        return false;
    CSqlRunner(m_db, nullptr)
        .Execute({QStringLiteral("delete from zone") + QLatin1String(kSameRow),
                  {old.country, old.zone, old.ind, old.idTariff}});
    return true;
}
