/*
 * Keeps the zone table's bindings of destinations to tariff groups, reading and writing it through
 * the tariff connection. Add and Change run inside CLockedTransaction. Both first call
 * SameDestination, which locks the table and looks for another row with the same country, zone and
 * index. Only if none is found is the write made. Change and Delete also count the rows that still
 * carry the old four values before writing, and do nothing when none remain. The statement
 * builders are static and hold no state, so the same writes can be reused outside this class.
 */
#include "reference/CZoneStore.h"

#include "reference/CLockedTransaction.h"
#include "shell/db/CSqlRunner.h"

#include <QSqlQuery>

// The left join keeps zones whose id_tariff names no group: their name column comes back NULL
// instead of the row disappearing from the list.
const char* const CZoneStore::kListStatement =
    "select\n  z.country,\n  z.zone,\n  z.ind,\n  z.id_tariff,\n  g.name\nfrom\n"
    "  zone as z\nleft join group_tariff as g on g.id=z.id_tariff\n"
    "order by country, zone, z.ind, id_tariff";

namespace {

// `<=>` is the NULL-safe equality, so a stored NULL matches a bound NULL. Values must be bound in
// the order country, zone, ind, id_tariff. Every row with all four values equal is matched, so
// repeated rows are matched together.
const char* const kSameRow = " where country<=>? and zone<=>? and ind<=>? and id_tariff<=>?";

} // namespace

CZoneStore::CZoneStore(QSqlDatabase tariff)
    : m_db(std::move(tariff))
{
}

const CField& CZoneStore::Field(FieldIndex index)
{
    // Indexed by FieldIndex, so the entries must stay in the enum's order: country, zone, index,
    // tariff.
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
    // The array is indexed by FieldIndex too. That works only because kCountry, kZone and kInd are
    // 0, 1 and 2.
    const QString* texts[] = {&country, &zone, &ind};
    for (FieldIndex i : {kCountry, kZone, kInd}) {
        // The first text that fails wins, checked in the order country, zone, index. Only its
        // message is returned, and only its index goes to `bad`.
        if (QString problem = CFieldRules::Check(Field(i), *texts[i]); !problem.isEmpty()) {
            if (bad)
                *bad = i;
            return problem;
        }
    }
    // A default-constructed QVariant, as GroupId-style getters return for an empty choice, is
    // invalid rather than null, so both cases are caught.
    if (idTariff.isNull() || !idTariff.isValid()) {
        if (bad)
            *bad = kTariff;
        return CFieldRules::kMissingFields + QStringLiteral("\nВ поле «Тариф» не выбран тариф.");
    }
    return {};
}

namespace {

// The zone the rating would find beside (country, zone, ind), other than the
// rows with exactly the values of `except` (the row being changed), read in a
// transaction holding every zone row locked; empty when there is none.
QString SameDestination(CLockedTransaction& t, const QString& country, const QString& zone, const QString& ind,
                        const CZoneStore::Row* except)
{
    // Locks every row (and the gaps between them): another dialog adding the
    // same zone waits until this one is written, and then finds it.
    t.Execute(QStringLiteral("select country from zone for update"));
    // An empty and a NULL index both cover the whole zone: they are one destination.
    QString text = QStringLiteral("select z.country, z.zone, z.ind, z.id_tariff, g.name from zone as z "
                                  "left join group_tariff as g on g.id=z.id_tariff "
                                  "where z.country=? and z.zone=? and coalesce(z.ind,'')=?");
    // The typed index is compared against coalesce(z.ind,''). For example, an empty typed index
    // finds a stored row whose index is NULL, and the reverse also holds.
    QVariantList values{country, zone, ind};
    if (except) {
        // On a change, the row being edited must not count as its own duplicate. Every row
        // carrying exactly the old four values is left out, including repeats of it.
        text += QStringLiteral(" and not (z.country<=>? and z.zone<=>? and z.ind<=>? and z.id_tariff<=>?)");
        values << except->country << except->zone << except->ind << except->idTariff;
    }
    // One match is enough to refuse, and only that one is named.
    QSqlQuery q = t.Open({text + QStringLiteral(" limit 1"), values});
    if (!q.next())
        return {};
    // The group text has three cases. A NULL id_tariff gives "не выбран". An id with no
    // group_tariff row (NULL name from the left join) shows the bare id. Otherwise the group's
    // name is shown in quotes.
    const QString index = q.value(2).toString();
    const QString group = q.value(3).isNull() ? QStringLiteral("не выбран")
                          : q.value(4).isNull()
                              ? QStringLiteral("с id %1 (такой группы нет)").arg(q.value(3).toString())
                              : QStringLiteral("«%1»").arg(q.value(4).toString());
    return QStringLiteral("Такая зона уже есть: страна %1, МИ %2, НИ %3, тариф %4. Две строки одной зоны удвоили бы "
                          "звонки в выписке. Ничего не записано.")
        .arg(q.value(0).toString(), q.value(1).toString(), index.isEmpty() ? QStringLiteral("пусто (вся зона)") : index,
             group);
}

} // namespace

CStatement CZoneStore::InsertStatement(const QString& country, const QString& zone, const QString& ind,
                                       const QVariant& idTariff)
{
    return {QStringLiteral("insert into zone (country, zone, ind, id_tariff) values (?,?,?,?)"),
            {country, zone, ind, idTariff}};
}

// The WHERE part binds the old values after the new ones. Every row equal to the old one is
// updated at once, repeats included.
CStatement CZoneStore::UpdateStatement(const Row& old, const QString& country, const QString& zone, const QString& ind,
                                       const QVariant& idTariff)
{
    return {QStringLiteral("update zone set country=?,zone=?,ind=?,id_tariff=?") + QLatin1String(kSameRow),
            {country, zone, ind, idTariff, old.country, old.zone, old.ind, old.idTariff}};
}

// Removes every row carrying the old four values, so repeated rows go together.
CStatement CZoneStore::DeleteStatement(const Row& old)
{
    return {QStringLiteral("delete from zone") + QLatin1String(kSameRow),
            {old.country, old.zone, old.ind, old.idTariff}};
}

QString CZoneStore::Add(const QString& country, const QString& zone, const QString& ind, const QVariant& idTariff)
{
    // Stays empty when the insert ran, and holds the message naming the existing row when it was
    // refused.
    QString refused;
    CLockedTransaction::Run(m_db, [&](CLockedTransaction& t) {
        // nullptr: nothing is excluded, since there is no old row yet.
        refused = SameDestination(t, country, zone, ind, nullptr);
        if (refused.isEmpty())
            t.Execute(InsertStatement(country, zone, ind, idTariff));
    });
    return refused;
}

// Runs outside any transaction and takes no lock, so the answer can be stale by the time the
// caller acts on it.
bool CZoneStore::Exists(const Row& row) const
{
    QSqlQuery q = CSqlRunner(m_db, nullptr)
                      .Open({QStringLiteral("select count(*) from zone") + QLatin1String(kSameRow),
                             {row.country, row.zone, row.ind, row.idTariff}});
    return q.next() && q.value(0).toInt() > 0;
}

bool CZoneStore::Change(const Row& old, const QString& country, const QString& zone, const QString& ind,
                        const QVariant& idTariff, QString* refused)
{
    // Cleared again at the start of the lambda, so the result reflects only the last run of it.
    bool written = false;
    QString problem;
    CLockedTransaction::Run(m_db, [&](CLockedTransaction& t) {
        written = false;
        // The duplicate check comes first because it locks every zone row. The existence check and
        // the update that follow then see no concurrent change.
        problem = SameDestination(t, country, zone, ind, &old);
        if (!problem.isEmpty())
            return;
        QSqlQuery q = t.Open({QStringLiteral("select count(*) from zone") + QLatin1String(kSameRow),
                              {old.country, old.zone, old.ind, old.idTariff}});
        // Leaves `problem` empty. Together with the false return, this lets the caller tell "row
        // gone" from "refused".
        if (!q.next() || q.value(0).toInt() == 0)
            return; // changed or deleted by another operator
        t.Execute(UpdateStatement(old, country, zone, ind, idTariff));
        written = true;
    });
    // `refused` is always assigned, and is empty after a successful write.
    if (refused)
        *refused = problem;
    return written;
}

bool CZoneStore::Delete(const Row& old)
{
    bool deleted = false;
    CLockedTransaction::Run(m_db, [&](CLockedTransaction& t) {
        deleted = false;
        // "for update" locks the matching rows until the write. Delete does no duplicate check,
        // because removing a row cannot create one.
        QSqlQuery q = t.Open(
            {QStringLiteral("select count(*) from zone") + QLatin1String(kSameRow) + QStringLiteral(" for update"),
             {old.country, old.zone, old.ind, old.idTariff}});
        if (!q.next() || q.value(0).toInt() == 0)
            return; // deleted by another operator
        t.Execute(DeleteStatement(old));
        deleted = true;
    });
    return deleted;
}
