#include "CCountrySync.h"

#include "CGroupStore.h"
#include "CLogFile.h"
#include "CSqlRunner.h"

#include <QSet>
#include <QSqlQuery>

CCountrySync::CCountrySync(QSqlDatabase tariff, QSqlDatabase callRecords, CLogFile* log)
    : m_tariff(std::move(tariff))
    , m_callRecords(std::move(callRecords))
    , m_log(log)
{
}

QList<int> CCountrySync::TariffCodes(QHash<int, QString>* names) const
{
    QSqlQuery q = CSqlRunner(m_tariff, nullptr).Open(QStringLiteral("select * from country order by country"));
    QList<int> codes;
    while (q.next()) {
        const int code = q.value(QStringLiteral("country")).toInt();
        codes << code;
        if (names && !names->contains(code))
            names->insert(code, q.value(QStringLiteral("name")).toString());
    }
    return codes;
}

void CCountrySync::Step(const QString& statement, const QVariantList& values, const QString& logText)
{
    CSqlRunner(m_tariff, nullptr).Execute({statement, values});
    if (m_log)
        m_log->Write(logText);
}

QList<CCountrySync::Change> CCountrySync::Run()
{
    QList<Change> changes;
    QSet<int> tariff;
    for (int code : TariffCodes())
        tariff.insert(code);

    QSqlQuery switchList
        = CSqlRunner(m_callRecords, nullptr).Open(QStringLiteral("select country, comment from country order by country"));
    QList<QPair<int, QString>> records;
    while (switchList.next())
        records.append({switchList.value(0).toInt(), switchList.value(1).toString()});

    for (const auto& [code, name] : records) {
        if (tariff.contains(code))
            continue;
        Step(QStringLiteral("insert into country (country,groups,name) values (?,0,?)"), {code, name},
             QStringLiteral("\nДобавлена страна %1-%2\n").arg(code).arg(name));
        tariff.insert(code);
        changes.append({true, code, name});
    }
    if (m_log)
        m_log->Write(QStringLiteral("\nЗаписали недостающие страны\n"));

    QHash<int, QString> names; // a deleted country is reported by the name it had
    const QList<int> now = TariffCodes(&names);
    if (now.isEmpty()) {
        Step(QStringLiteral("delete from country"), {},
             QStringLiteral("\nСправочник стран станции пуст, очищаем справочник стран таррификации\n"));
    } else {
        QSet<int> inSwitch;
        for (const auto& record : records)
            inSwitch.insert(record.first);
        QSet<int> deleted;
        for (int code : now) {
            if (inSwitch.contains(code) || deleted.contains(code))
                continue; // one statement removes every duplicate of a code
            Step(QStringLiteral("delete from country where country =?"), {code},
                 QStringLiteral("\nУдалена страна %1\n").arg(code));
            deleted.insert(code);
            changes.append({false, code, names.value(code)});
        }
    }
    if (m_log)
        m_log->Write(QStringLiteral("\nУдалили лишние страны\n"));
    return changes;
}

CCountryStore::CCountryStore(QSqlDatabase tariff, CLogFile* log)
    : m_db(std::move(tariff))
    , m_log(log)
{
}

QString CCountryStore::Validate(const QString& country, const QVariant& group, const QString& name)
{
    if (country.isEmpty() || name.isEmpty() || group.isNull() || !group.isValid())
        return CGroupStore::kMissingFields;
    return {};
}

void CCountryStore::Add(const QString& country, const QVariant& group, const QString& name)
{
    if (m_log)
        m_log->Write(QStringLiteral("\nДобавлена страна ") + name + QLatin1Char('(') + country + QLatin1Char(')'));
    CSqlRunner(m_db, m_log).Execute(
        {QStringLiteral("insert into country (id,country, groups, name)  values (NULL, ?, ?, ?)"), {country, group, name}});
}

void CCountryStore::Change(int id, const QString& country, const QVariant& group, const QString& name)
{
    if (m_log)
        m_log->Write(QStringLiteral("\nИзменена страна ") + name + QLatin1Char('(') + country + QLatin1Char(')'));
    CSqlRunner(m_db, m_log).Execute(
        {QStringLiteral("update country set  country=?, groups=?, name=? where id=?"), {country, group, name, id}});
}

int CCountryStore::ZoneCount(const QString& country) const
{
    QSqlQuery q = CSqlRunner(m_db, m_log).Open({QStringLiteral("select count(*) as cnt from zone where country=?"), {country}});
    return q.next() ? q.value(0).toInt() : 0;
}

void CCountryStore::Delete(int id, const QString& country, const QString& name)
{
    if (m_log)
        m_log->Write(QStringLiteral("\nУдалена страна ") + name + QStringLiteral("( ") + country + QLatin1Char(')'));
    CSqlRunner(m_db, m_log).Execute({QStringLiteral("delete from country where id=?"), {id}});
}
