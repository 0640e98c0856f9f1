/*
 * Tariff groups are checked, normalised and written here, and price periods are checked against
 * the other periods of their group. A dialog calls Validate, then Normalized, then Add, Change or
 * Delete. Each write goes through LoggedExecute, which logs the change and then runs the bound
 * statement in a retried locked transaction. Change and Delete first ask RowExists and return
 * false when the row is gone. CPeriodRules::Check is what the period grid calls before it posts.
 */
#include "reference/CGroupStore.h"

#include "shell/CLogFile.h"
#include "shell/EscapedText.h"
#include "reference/CLoggedWrite.h"
#include "shell/db/CSqlRunner.h"

#include <QSqlQuery>

const QString CGroupStore::kMissingFields = QStringLiteral("Не заполнены все необходимые поля!");

CGroupStore::CGroupStore(QSqlDatabase tariff, CLogFile* log)
    : m_db(std::move(tariff))
    , m_log(log)
{
}

const CField& CGroupStore::Field(FieldIndex index)
{
    // Indexed by FieldIndex, so the entries must stay in the order kXr, kGb, kImpulses, kName.
    static const CField fields[] = {
        {QStringLiteral("Тариф Х/Б"), CField::Kind::Decimal, CFieldRules::kGroupText, true},
        {QStringLiteral("Тариф Г/Б"), CField::Kind::Decimal, CFieldRules::kGroupText, true},
        {QStringLiteral("Кол-во имп."), CField::Kind::Integer, CFieldRules::kIntegerDigits, true},
        {QStringLiteral("Наименование"), CField::Kind::Text, CFieldRules::kGroupText, true},
    };
    return fields[index];
}

QString CGroupStore::Validate(const Group& g, FieldIndex* bad)
{
    // Indexed by FieldIndex like Field(), so it must keep the enum's order too.
    const QString* texts[] = {&g.xr, &g.gb, &g.impulses, &g.name};
    // The first pass reports only empty boxes, in the order Х/Р, Г/Б, name, impulses. The second
    // pass checks length and kind, so an empty box is named before any malformed one.
    for (FieldIndex i : {kXr, kGb, kName, kImpulses}) {
        if (texts[i]->isEmpty()) {
            if (bad)
                *bad = i;
            return CFieldRules::Missing(Field(i).label);
        }
    }
    for (FieldIndex i : {kXr, kGb, kImpulses, kName}) {
        if (QString problem = CFieldRules::Check(Field(i), *texts[i]); !problem.isEmpty()) {
            if (bad)
                *bad = i;
            return problem;
        }
    }
    return {};
}

CGroupStore::Group CGroupStore::Normalized(const Group& g)
{
    // Only the two price fields are Decimal, so impulses and name pass unchanged.
    return {CFieldRules::Normalized(Field(kXr), g.xr), CFieldRules::Normalized(Field(kGb), g.gb), g.impulses, g.name};
}

QString CGroupStore::Describe(const Group& g)
{
    // Typed and stored values: escaped, so none can start a line of the log.
    return EscapedText(g.name + QStringLiteral("(Х/Р ") + g.xr + QStringLiteral(", Г/Б ") + g.gb +
                       QStringLiteral(", Кол-во Имп. ") + g.impulses + QLatin1Char(')'));
}

void CGroupStore::Add(const Group& g)
{
    // The typed texts are bound; the server fills in the id and the date.
    LoggedExecute(m_db, m_log, QStringLiteral("\nДобавлен тариф ") + Describe(g),
                  {QStringLiteral("insert into group_tariff (id,date, tariff_xr, tariff_gb, imp_cnt, name)  values "
                                  "(NULL, sysdate(),?, ?, ?, ?)"),
                   {g.xr, g.gb, g.impulses, g.name}},
                  QStringLiteral("Тариф не добавлен"));
}

bool CGroupStore::Change(int id, const Group& g)
{
    // When another operator has deleted the group, neither log line nor statement is written.
    if (!RowExists(m_db, m_log, "group_tariff", id))
        return false;
    LoggedExecute(
        m_db, m_log, QStringLiteral("\nИзменен тариф ") + Describe(g),
        {QStringLiteral(
             "update group_tariff set date=sysdate(),  tariff_xr=?, tariff_gb=?, imp_cnt=?, name=? where id=?"),
         {g.xr, g.gb, g.impulses, g.name, id}},
        QStringLiteral("Тариф не изменен"));
    return true;
}

int CGroupStore::ZoneCount(int id) const
{
    QSqlQuery q =
        CSqlRunner(m_db, m_log).Open({QStringLiteral("select count(*) as cnt from zone where id_tariff=?"), {id}});
    // Returns 0 when the count query yields no row.
    return q.next() ? q.value(0).toInt() : 0;
}

QString CGroupStore::DeleteQuestion(int zones)
{
    return QStringLiteral("Вы действительно хотите удалить \n тариф на который ссылается ") + QString::number(zones) +
           QStringLiteral(" индексов?");
}

bool CGroupStore::Delete(int id, const Group& g)
{
    if (!RowExists(m_db, m_log, "group_tariff", id))
        return false;
    LoggedExecute(m_db, m_log, QStringLiteral("\nУдален тариф ") + Describe(g),
                  {QStringLiteral("delete from group_tariff where id=?"), {id}}, QStringLiteral("Тариф не удален"));
    return true;
}

QString CPeriodRules::Check(const Period& period, const QList<Period>& others)
{
    const QString format = QStringLiteral("dd.MM.yyyy HH:mm:ss");
    // The checks run in this order: missing bounds, negative prices, reversed period, then
    // overlap. The first one that fails gives the message.
    if (!period.start.isValid() || !period.end.isValid())
        return QStringLiteral("Укажите начало (столбец «C») и конец (столбец «ПО») периода.");
    if (period.xr < 0 || period.gb < 0)
        return QStringLiteral("Цена периода (столбцы «Г/Б» и «Х/Р») не может быть отрицательной.");
    if (period.end < period.start)
        return QStringLiteral("Конец периода (%1) раньше его начала (%2).")
            .arg(period.end.toString(format), period.start.toString(format));
    // Example: a period ending at 23:59:59 and one starting at 23:59:59 the same day overlap; one
    // starting a second later does not.
    for (const Period& other : others) {
        // A stored row skips itself by id. Unstored rows all carry id 0, so each is compared with
        // every other new row.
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
