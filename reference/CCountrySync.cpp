/*
 * Keeps the tariff database's country table in step with the call-record database's country list,
 * and makes single-row edits for the country dialog. CCountrySync::Run reads the switch list
 * first, outside any transaction. Then, inside one CLockedTransaction that locks every tariff row,
 * it drops exact repeats, inserts the missing codes and deletes the codes the switch lacks,
 * collecting Change records and log lines as it goes. CCountryStore::Write is the shared path of
 * Add and Change: under the same lock it refuses a code another row holds, and otherwise runs the
 * statement it is given. Log lines reach the log only after the transaction returns, so a rollback
 * leaves no change in the log.
 */
#include "reference/CCountrySync.h"

#include "reference/CGroupStore.h"
#include "shell/db/CDbError.h"
#include "shell/CLogFile.h"
#include "reference/CLockedTransaction.h"
#include "shell/EscapedText.h"
#include "reference/CLoggedWrite.h"
#include "shell/db/CSqlRunner.h"

#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>

CCountrySync::CCountrySync(QSqlDatabase tariff, QSqlDatabase callRecords, CLogFile* log)
    : m_tariff(std::move(tariff))
    , m_callRecords(std::move(callRecords))
    , m_log(log)
{
}

QList<CCountrySync::Change> CCountrySync::Run()
{
    QSqlQuery switchList;
    try {
        // The switch list is read with no log and before the tariff database is touched. A failure
        // becomes a CDbError whose text names the database and says whether the connection was
        // open at all.
        switchList = CSqlRunner(m_callRecords, nullptr)
                         .Open(QStringLiteral("select country, comment from country order by country"));
    } catch (const CDbError& e) {
        const QString name = m_callRecords.databaseName();
        QString text =
            m_callRecords.isOpen()
                ? QStringLiteral("Не удалось прочитать список стран из БД стран «%1» (записи о звонках станции).")
                      .arg(name)
                : QStringLiteral("Нет соединения с БД стран «%1» (записи о звонках станции): список стран "
                                 "тарификации нельзя сверить со списком станции.")
                      .arg(name);
        // When the error text is empty and the connection is closed, the connection's own last
        // error gives the reason. With an open connection and an empty text, the message goes
        // without a server answer.
        QString reason = e.Text().trimmed();
        if (reason.isEmpty() && !m_callRecords.isOpen())
            reason = m_callRecords.lastError().text().trimmed();
        if (!reason.isEmpty())
            text += QStringLiteral("\nОтвет сервера: ") + reason;
        throw CDbError(text);
    }
    QList<QPair<int, QString>> records;
    // records keeps order and names for the insert pass; inSwitch only answers whether the switch
    // has a code, for the delete pass.
    QSet<int> inSwitch;
    while (switchList.next()) {
        records.append({switchList.value(0).toInt(), switchList.value(1).toString()});
        inSwitch.insert(records.last().first);
    }

    // Read, compare and write in one transaction that holds the whole tariff
    // list locked: a second sync (another window, a batch run) waits and then
    // finds the countries this one added, so none is added twice.
    QList<Change> changes;
    QStringList logLines;
    try {
        // The lambda clears changes and logLines before anything else, so if
        // CLockedTransaction::Run runs it again, both lists hold only the last run's work.
        CLockedTransaction::Run(m_tariff, [&](CLockedTransaction& t) {
            changes.clear();
            logLines.clear();
            struct Row {
                int id, country, groups;
                QString name;
            };
            QList<Row> rows;
            QSqlQuery q =
                t.Open(QStringLiteral("select id, country, groups, name from country order by country, id for update"));
            while (q.next())
                rows.append({q.value(0).toInt(), q.value(1).toInt(), q.value(2).toInt(), q.value(3).toString()});

            // A row repeating an earlier row of its code in every value (as
            // two syncs at once used to leave) doubles calls on a statement
            // and tells nothing: it goes. Rows of one code that differ are
            // the operator's to settle; "pricel-cli check" lists them.
            QHash<int, QString> names; // a deleted country is reported by the name it had
            QSet<int> tariff;
            for (int i = 0; i < rows.size(); ++i) {
                const Row& r = rows[i];
                bool repeated = false;
                // Row i is a repeat only when some earlier row matches it in country, groups and
                // name. Example: rows (id 3, code 7, group 44, "A") and (id 9, code 7, group 44,
                // "A") delete id 9. A row (id 12, code 7, group 0, "A") differs in group, so it
                // stays.
                for (int j = 0; j < i && !repeated; ++j)
                    repeated = rows[j].country == r.country && rows[j].groups == r.groups && rows[j].name == r.name;
                if (repeated) {
                    t.Execute({QStringLiteral("delete from country where id=?"), {r.id}});
                    logLines << QStringLiteral("\nУдалена повторная строка страны %1-%2\n")
                                    .arg(r.country)
                                    .arg(EscapedText(r.name));
                    changes.append({Change::Duplicate, r.country, r.name});
                    continue;
                }
                tariff.insert(r.country);
                // names keeps the name of the first surviving row of each code; a Deleted change
                // for that code reports this name.
                if (!names.contains(r.country))
                    names.insert(r.country, r.name);
            }

            // A code the tariff list lacks is inserted with group 0 and the switch's name. Adding
            // it to tariff at once means a code listed twice by the switch is inserted only once.
            for (const auto& [code, name] : records) {
                if (tariff.contains(code))
                    continue;
                t.Execute({QStringLiteral("insert into country (country,groups,name) values (?,0,?)"), {code, name}});
                logLines << QStringLiteral("\nДобавлена страна %1-%2\n").arg(code).arg(EscapedText(name));
                tariff.insert(code);
                changes.append({Change::Added, code, name});
            }
            logLines << QStringLiteral("\nЗаписали недостающие страны\n");

            // tariff can be empty here only when no tariff row was read and the switch list was
            // empty too.
            if (tariff.isEmpty()) {
                t.Execute(QStringLiteral("delete from country"));
                logLines << QStringLiteral("\nСправочник стран станции пуст, очищаем справочник стран таррификации\n");
            } else {
                // Sorting makes deletions, log lines and Deleted changes go in ascending code
                // order; a QSet's iteration order is unspecified.
                QList<int> extra = tariff.values();
                std::sort(extra.begin(), extra.end());
                for (int code : extra) {
                    if (inSwitch.contains(code))
                        continue; // one statement removes every row of a code
                    t.Execute({QStringLiteral("delete from country where country =?"), {code}});
                    logLines << QStringLiteral("\nУдалена страна %1\n").arg(code);
                    changes.append({Change::Deleted, code, names.value(code)});
                }
            }
            logLines << QStringLiteral("\nУдалили лишние страны\n");
        });
    } catch (const CDbError& e) {
        // On any database error only a failure line is logged; the collected changes and log lines
        // are dropped and the error is rethrown.
        if (m_log)
            m_log->Write(QStringLiteral("\nСписок стран не сверен, ничего не записано, ошибка: ") +
                         EscapedText(e.Text()) + QLatin1Char('\n'));
        throw;
    }
    // Logged once committed: the log never shows a change that was rolled back.
    if (m_log)
        for (const QString& line : logLines)
            m_log->Write(line);
    return changes;
}

CCountryStore::CCountryStore(QSqlDatabase tariff, CLogFile* log)
    : m_db(std::move(tariff))
    , m_log(log)
{
}

const CField& CCountryStore::Field(FieldIndex index)
{
    // The table's order matches FieldIndex (kCountry, kGroup, kName), so an enum value indexes it
    // directly.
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
    // Checks run in a fixed order: missing code, missing name, missing group, then the code's
    // format, then the name's. The first failure is returned, and its field goes to bad when bad
    // is given. The group is only checked for being present, so a group of 0 passes.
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

QString CCountryStore::Write(const QString& country, int exceptId, const CStatement& statement, const QString& logText,
                             const QString& failedText, bool* gone)
{
    QString refused;
    bool isNumber = false;
    // The code is parsed from the trimmed text, so " 7 " gives 7. Text that is not a number
    // matches no row, so no clash is found for it.
    const qlonglong code = country.trimmed().toLongLong(&isNumber);
    try {
        CLockedTransaction::Run(m_db, [&](CLockedTransaction& t) {
            refused.clear();
            // The whole list, locked: a sync or another dialog waits until
            // this one is written, and then sees it.
            QSqlQuery q = t.Open(
                {QStringLiteral("select id, country, groups, name from country order by country, id for update")});
            // Add passes -1, so found starts true. For Change, found turns true only when the
            // row's id is among the locked rows; a row deleted meanwhile ends with gone set.
            bool found = exceptId < 0;
            while (q.next()) {
                const int id = q.value(0).toInt();
                if (id == exceptId) {
                    found = true;
                } else if (refused.isEmpty() && isNumber && q.value(1).toLongLong() == code) {
                    refused = QStringLiteral("Страна с кодом %1 уже есть в списке: «%2» (группа %3). Двух строк одной "
                                             "страны быть не может: звонки в неё вошли бы в выписку дважды. Ничего не "
                                             "записано.")
                                  .arg(q.value(1).toString(), q.value(3).toString(), q.value(2).toString());
                }
            }
            // gone is set even when the write is refused, so the caller can tell a vanished row
            // from a clash.
            if (gone)
                *gone = !found;
            // With the row gone or the code taken, the statement is never executed.
            if (!found || !refused.isEmpty())
                return;
            t.Execute(statement);
        });
    } catch (const CDbError& e) {
        if (m_log)
            m_log->Write(logText + QStringLiteral("\n%1, ошибка: %2").arg(failedText, EscapedText(e.Text())));
        throw;
    }
    // The success line is logged only when the statement ran: nothing was refused and the row was
    // not gone. Add passes no gone pointer, so only the refusal counts for it.
    if (refused.isEmpty() && !(gone && *gone) && m_log)
        m_log->Write(logText);
    return refused;
}

QString CCountryStore::Add(const QString& country, const QVariant& group, const QString& name)
{
    // exceptId -1 makes every existing row count against the code, and the id column gets NULL.
    return Write(country, -1,
                 {QStringLiteral("insert into country (id,country, groups, name)  values (NULL, ?, ?, ?)"),
                  {country, group, name}},
                 QStringLiteral("\nДобавлена страна ") + EscapedText(name) + QLatin1Char('(') + EscapedText(country) +
                     QLatin1Char(')'),
                 QStringLiteral("Страна не добавлена"));
}

bool CCountryStore::Change(int id, const QString& country, const QVariant& group, const QString& name, QString* refused)
{
    bool gone = false;
    const QString problem = Write(
        country, id,
        {QStringLiteral("update country set  country=?, groups=?, name=? where id=?"), {country, group, name, id}},
        QStringLiteral("\nИзменена страна ") + EscapedText(name) + QLatin1Char('(') + EscapedText(country) +
            QLatin1Char(')'),
        QStringLiteral("Страна не изменена"), &gone);
    if (refused)
        *refused = problem;
    // True only when the update was executed: the row existed and no other row had the code.
    return !gone && problem.isEmpty();
}

int CCountryStore::ZoneCount(const QString& country) const
{
    QSqlQuery q =
        CSqlRunner(m_db, m_log).Open({QStringLiteral("select count(*) as cnt from zone where country=?"), {country}});
    // Counts the zone rows that use this code; 0 when the query gives no row.
    return q.next() ? q.value(0).toInt() : 0;
}

bool CCountryStore::Delete(int id, const QString& country, const QString& name)
{
    // A row that is already gone returns false with nothing logged; LoggedExecute handles the log
    // line and the failure text.
    if (!RowExists(m_db, m_log, "country", id))
        return false;
    LoggedExecute(m_db, m_log,
                  QStringLiteral("\nУдалена страна ") + EscapedText(name) + QStringLiteral("( ") +
                      EscapedText(country) + QLatin1Char(')'),
                  {QStringLiteral("delete from country where id=?"), {id}}, QStringLiteral("Страна не удалена"));
    return true;
}
