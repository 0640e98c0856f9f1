#include "CZoneStore.h"

#include "CGroupStore.h"
#include "CSqlRunner.h"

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

QString CZoneStore::Validate(const QVariant& idTariff)
{
    return idTariff.isNull() || !idTariff.isValid() ? CGroupStore::kMissingFields : QString();
}

void CZoneStore::Add(const QString& country, const QString& zone, const QString& ind, const QVariant& idTariff)
{
    CSqlRunner(m_db, nullptr)
        .Execute({QStringLiteral("insert into zone (country, zone, ind, id_tariff) values (?,?,?,?)"),
                  {country, zone, ind, idTariff}});
}

void CZoneStore::Change(const Row& old, const QString& country, const QString& zone, const QString& ind,
                        const QVariant& idTariff)
{
    CSqlRunner(m_db, nullptr)
        .Execute({QStringLiteral("update zone set country=?,zone=?,ind=?,id_tariff=?") + QLatin1String(kSameRow),
                  {country, zone, ind, idTariff, old.country, old.zone, old.ind, old.idTariff}});
}

void CZoneStore::Delete(const Row& old)
{
    CSqlRunner(m_db, nullptr)
        .Execute({QStringLiteral("delete from zone") + QLatin1String(kSameRow),
                  {old.country, old.zone, old.ind, old.idTariff}});
}
