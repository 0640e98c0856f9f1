/*
 * Checks and writes exchange centres (cues) and their index numbers (cues_index) in the
 * call-record database. The length checks are static and need no connection. Each change runs in a
 * CLockedTransaction and writes its line through Log, which does nothing without a log. Adds and
 * changes are logged after their transaction returns. The two deletes check the connection and log
 * before their transaction runs.
 */
#include "reference/CCuesStore.h"

#include "shell/db/CDbError.h"
#include "reference/CLockedTransaction.h"
#include "shell/CLogFile.h"
#include "shell/EscapedText.h"
#include "shell/db/CSqlRunner.h"

#include <QSqlError>
#include <QSqlQuery>

const char* const CCuesStore::kListStatement = "select id, description, destindex from cues order by id";
const char* const CCuesStore::kIndexStatement = "select ind from cues_index where id_cues=? order by ind";

CCuesStore::CCuesStore(QSqlDatabase country, CLogFile* log)
    : m_db(std::move(country))
    , m_log(log)
{
}

QString CCuesStore::ValidateCentre(const QString& destindex, const QString& description)
{
    // Length is counted in QString characters, and destindex is checked first. A 17-character
    // destindex is refused with a text naming the limit of 16, and the description is then not
    // checked.
    if (destindex.size() > kDestIndexLength)
        return QStringLiteral("Поле \"Индекс назначения\" длиннее %1 символов.").arg(kDestIndexLength);
    if (description.size() > kDescriptionLength)
        return QStringLiteral("Поле \"Краткое описание\" длиннее %1 символов.").arg(kDescriptionLength);
    return {};
}

QString CCuesStore::ValidateIndex(const QString& ind)
{
    if (ind.size() > kIndLength)
        return QStringLiteral("Поле \"Индекс принадлежащий ЦУЭС\" длиннее %1 символов.").arg(kIndLength);
    return {};
}

QString CCuesStore::DeleteQuestion(int indexCount)
{
    return QStringLiteral("Вы действительно хотите удалить \n ЦУЭС на который ссылается ") +
           QString::number(indexCount) +
           QStringLiteral(" индексов? \n Все индексы ссылающиеся на этот ЦУЭС будут удалены.");
}

void CCuesStore::Log(const QString& text)
{
    if (m_log)
        m_log->Write(text);
}

void CCuesStore::AddCentre(const QString& destindex, const QString& description)
{
    CLockedTransaction::Run(m_db, [&](CLockedTransaction& t) {
        t.Execute(
            {QStringLiteral("insert into cues (destindex, description) values (?, ?)"), {destindex, description}});
    });
    Log(QStringLiteral("\nДобавлен ЦУЭС ") + EscapedText(description));
}

void CCuesStore::ChangeCentre(qint64 id, const QString& destindex, const QString& description)
{
    CLockedTransaction::Run(m_db, [&](CLockedTransaction& t) {
        t.Execute(
            {QStringLiteral("update cues set destindex=?, description=? where id=?"), {destindex, description, id}});
    });
    Log(QStringLiteral("\nИзменен ЦУЭС ") + EscapedText(description));
}

// Returns 0 when the query gives no row.
int CCuesStore::IndexCount(qint64 id)
{
    QSqlQuery q =
        CSqlRunner(m_db, m_log).Open({QStringLiteral("select count(*) from cues_index where id_cues=?"), {id}});
    return q.next() ? q.value(0).toInt() : 0;
}

void CCuesStore::DeleteCentre(qint64 id, const QString& description, int indexCount)
{
    // A lost connection is reported before the log claims a deletion.
    CSqlRunner::EnsureConnected(m_db);
    // indexCount only picks the wording of the log line; the transaction below deletes every index
    // of the centre whatever was passed.
    if (indexCount == 0)
        Log(QStringLiteral("\nУдален ЦУЭС ") + EscapedText(description));
    else
        Log(QStringLiteral("\nУдален ЦУЭС ") + EscapedText(description) +
            QStringLiteral(" и все инжексы ссылющиеся на него"));
    // The centre's row is locked first, as AddIndex locks it, so that an
    // index added on this server waits and then finds the centre gone. An
    // index added on another node of a cluster meanwhile meets the foreign key
    // of cues_index: one of the two changes is refused and this one runs
    // again, deleting that index too.
    CLockedTransaction::Run(m_db, [&](CLockedTransaction& t) {
        t.Execute({QStringLiteral("select id from cues where id=? for update"), {id}});
        // The centre's indexes go before the centre itself, which the foreign key of cues_index
        // needs.
        t.Execute({QStringLiteral("delete from cues_index where id_cues=?"), {id}});
        t.Execute({QStringLiteral("delete from cues where id=?"), {id}});
    });
}

QString CCuesStore::AddIndex(qint64 id, const QString& ind)
{
    QString refused;
    CLockedTransaction::Run(m_db, [&](CLockedTransaction& t) {
        // refused is cleared first, so a rerun of the lambda does not keep a refusal from an
        // earlier run.
        refused.clear();
        // The centre's row, locked: a second operator adding a number to this
        // centre waits until this one is written, and then finds it.
        QSqlQuery centre = t.Open({QStringLiteral("select description from cues where id=? for update"), {id}});
        // No row means the centre was deleted after the dialog read it; nothing is inserted.
        if (!centre.next()) {
            refused = QStringLiteral("Этого ЦУЭСа уже нет (его удалил другой оператор). Ничего не записано.");
            return;
        }
        // A number counts as a duplicate only under the same centre. The same ind under another id
        // is allowed.
        QSqlQuery same =
            t.Open({QStringLiteral("select ind from cues_index where id_cues=? and ind=? limit 1"), {id, ind}});
        if (same.next()) {
            refused = QStringLiteral("Индекс %1 уже есть у ЦУЭСа «%2». Второй такой строки быть не может: звонки "
                                     "индекса вошли бы в отчёт ЦУЭСа дважды. Ничего не записано.")
                          .arg(same.value(0).toString(), centre.value(0).toString());
            return;
        }
        t.Execute({QStringLiteral("insert into cues_index (id_cues, ind) values (?, ?)"), {id, ind}});
    });
    // Only a number that was actually inserted is logged.
    if (refused.isEmpty())
        Log(QStringLiteral("\nДобавлен индекс ") + EscapedText(ind));
    return refused;
}

void CCuesStore::DeleteIndex(qint64 id, const QString& ind)
{
    // The log line is written before the delete and whether or not a row matches. The delete
    // removes every row of this centre and number.
    CSqlRunner::EnsureConnected(m_db);
    Log(QStringLiteral("\nУдален Индекс ЦУЭС ") + EscapedText(ind));
    CLockedTransaction::Run(m_db, [&](CLockedTransaction& t) {
        t.Execute({QStringLiteral("delete from cues_index where id_cues=? and ind=?"), {id, ind}});
    });
}
