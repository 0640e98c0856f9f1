#include "CCountrySync.h"

#include "CGroupStore.h"
#include "CDbError.h"
#include "CLogFile.h"
#include "EscapedText.h"
#include "CLoggedWrite.h"
#include "CSqlRunner.h"

#include <QSet>
#include <QSqlError>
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

    QSqlQuery switchList;
    try {
        switchList = CSqlRunner(m_callRecords, nullptr)
                         .Open(QStringLiteral("select country, comment from country order by country"));
    } catch (const CDbError& e) {
        const QString name = m_callRecords.databaseName();
        QString text = m_callRecords.isOpen()
            ? QStringLiteral("Не удалось прочитать список стран из БД стран «%1» (записи о звонках станции).").arg(name)
            : QStringLiteral("Нет соединения с БД стран «%1» (записи о звонках станции): список стран "
                             "тарификации нельзя сверить со списком станции.")
                  .arg(name);
        QString reason = e.Text().trimmed();
        if (reason.isEmpty() && !m_callRecords.isOpen())
            reason = m_callRecords.lastError().text().trimmed();
        if (!reason.isEmpty())
            text += QStringLiteral("\nОтвет сервера: ") + reason;
        throw CDbError(text);
    }
    QList<QPair<int, QString>> records;
    while (switchList.next())
        records.append({switchList.value(0).toInt(), switchList.value(1).toString()});

    for (const auto& [code, name] : records) {
        if (tariff.contains(code))
            continue;
        Step(QStringLiteral("insert into country (country,groups,name) values (?,0,?)"), {code, name},
             QStringLiteral("\nДобавлена страна %1-%2\n").arg(code).arg(EscapedText(name)));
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

const CField& CCountryStore::Field(FieldIndex index)
{
    static const CField fields[] = {
        {QStringLiteral("Страна"), CField::Kind::Integer, CFieldRules::kIntegerDigits, true},
        {QStringLiteral("Группа"), CField::Kind::Text, 0, true},
        {QStringLiteral("Имя"), CField::Kind::Text, CFieldRules::kCountryName, true},
    };
    return fields[index];
}

QString CCountryStore::Validate(const QString& country, const QVariant& group, const QString& name, FieldIndex* bad)
{
    auto fail = [bad](FieldIndex i, const QString& text) {
        if (bad)
            *bad = i;
        return text;
    };
    if (country.isEmpty())
        return fail(kCountry, CFieldRules::Missing(Field(kCountry).label));
    if (name.isEmpty())
        return fail(kName, CFieldRules::Missing(Field(kName).label));
    if (group.isNull() || !group.isValid())
        return fail(kGroup, CFieldRules::kMissingFields + QStringLiteral("\nВ поле «Группа» не выбрана группа."));
    if (QString problem = CFieldRules::Check(Field(kCountry), country); !problem.isEmpty())
        return fail(kCountry, problem);
    if (QString problem = CFieldRules::Check(Field(kName), name); !problem.isEmpty())
        return fail(kName, problem);
    return {};
}

void CCountryStore::Add(const QString& country, const QVariant& group, const QString& name)
{
    LoggedExecute(m_db, m_log, QStringLiteral("\nДобавлена страна ") + EscapedText(name) + QLatin1Char('(') + EscapedText(country) + QLatin1Char(')'),
                  {QStringLiteral("insert into country (id,country, groups, name)  values (NULL, ?, ?, ?)"),
                   {country, group, name}},
                  QStringLiteral("Страна не добавлена"));
}

bool CCountryStore::Change(int id, const QString& country, const QVariant& group, const QString& name)
{
    if (!RowExists(m_db, m_log, "country", id))
        return false;
    LoggedExecute(m_db, m_log, QStringLiteral("\nИзменена страна ") + EscapedText(name) + QLatin1Char('(') + EscapedText(country) + QLatin1Char(')'),
                  {QStringLiteral("update country set  country=?, groups=?, name=? where id=?"), {country, group, name, id}},
                  QStringLiteral("Страна не изменена"));
    return true;
}

int CCountryStore::ZoneCount(const QString& country) const
{
    QSqlQuery q = CSqlRunner(m_db, m_log).Open({QStringLiteral("select count(*) as cnt from zone where country=?"), {country}});
    return q.next() ? q.value(0).toInt() : 0;
}

bool CCountryStore::Delete(int id, const QString& country, const QString& name)
{
    if (!RowExists(m_db, m_log, "country", id))
        return false;
    LoggedExecute(m_db, m_log, QStringLiteral("\nУдалена страна ") + EscapedText(name) + QStringLiteral("( ") + EscapedText(country) + QLatin1Char(')'),
                  {QStringLiteral("delete from country where id=?"), {id}}, QStringLiteral("Страна не удалена"));
    return true;
}
