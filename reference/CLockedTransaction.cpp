#include "reference/CLockedTransaction.h"

#include "shell/db/CDbError.h"
#include "shell/db/CSqlRunner.h"

#include <QRandomGenerator>
#include <QSqlError>

#include <chrono>
#include <thread>

namespace {

const QString kDeadlock = QStringLiteral("1213"); // also a Galera certification conflict
const QString kLockWait = QStringLiteral("1205");
const QString kDuplicate = QStringLiteral("1062");
const QString kRowReferred = QStringLiteral("1451"); // a delete of a row another row now refers to
const QString kRowGone = QStringLiteral("1452"); // a reference to a row deleted meanwhile
constexpr int kAttempts = 5;
// A key's refusal is looked at once more: a body that checks before it
// writes then finds what the other process wrote and says so itself; a row
// that was there all along is refused again, with the server's own text.
constexpr int kKeyAttempts = 2;

// A short, growing pause with some randomness, so that two processes (or
// nodes) that just collided do not collide again in step, and a cluster's
// winning change is applied on this node before the next attempt reads.
void PauseBefore(int attempt)
{
    const int ms = 10 * attempt + int(QRandomGenerator::global()->bounded(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

} // namespace

CLockedTransaction::CLockedTransaction(QSqlDatabase db)
    : m_db(std::move(db))
{
}

bool CLockedTransaction::IsConflict(const QString& code)
{
    return code == kDeadlock || code == kDuplicate || code == kRowReferred || code == kRowGone;
}

QString CLockedTransaction::ConflictText()
{
    return QStringLiteral("Те же строки справочника в то же время меняли другие процессы (другая копия программы, "
                          "пакетный запуск или другой узел кластера), и сервер несколько раз подряд отменил эту "
                          "запись в их пользу. Ничего не записано, повторите действие.");
}

QSqlQuery CLockedTransaction::Exec(const CStatement& statement)
{
    QSqlQuery query(m_db);
    if (!CSqlRunner::ExecBound(query, statement)) {
        const QSqlError error = query.lastError();
        m_lastCode = error.nativeErrorCode();
        if (CSqlRunner::IsConnectionLost(error))
            throw CDbError(CSqlRunner::kLostDuring + QLatin1Char('\n') + ServerText(error),
                           CError::Kind::ConnectionLost);
        if (m_lastCode == kLockWait)
            throw CDbError(QStringLiteral("Строки справочника дольше, чем сервер ждёт, заняты другим процессом "
                                          "(другой копией программы, пакетным запуском или долгой ведомостью); ничего "
                                          "не записано, повторите действие позже.\n") +
                           ServerText(error));
        throw CDbError(ServerText(error));
    }
    return query;
}

QSqlQuery CLockedTransaction::Open(const CStatement& statement)
{
    return Exec(statement);
}

void CLockedTransaction::Execute(const CStatement& statement)
{
    Exec(statement);
}

void CLockedTransaction::Run(QSqlDatabase db, const std::function<void(CLockedTransaction&)>& body)
{
    for (int attempt = 1;; ++attempt) {
        CSqlRunner::EnsureConnected(db);
        CLockedTransaction t(db);
        // Under READ COMMITTED the server locks no gaps, and a second process
        // could insert what the first has just found absent.
        t.Execute(QStringLiteral("set transaction isolation level repeatable read"));
        if (!db.transaction())
            throw CDbError(ServerText(db.lastError()));
        try {
            body(t);
        } catch (const CDbError& e) {
            db.rollback();
            if (IsConflict(t.m_lastCode) && attempt < (t.m_lastCode == kDeadlock ? kAttempts : kKeyAttempts)) {
                PauseBefore(attempt);
                continue;
            }
            if (t.m_lastCode == kDeadlock)
                throw CDbError(ConflictText() + QLatin1Char('\n') + e.Text());
            throw;
        } catch (...) {
            db.rollback();
            throw;
        }
        if (db.commit())
            return;
        // A cluster's certification conflict is reported here, at the commit.
        const QSqlError error = db.lastError();
        db.rollback();
        const QString code = error.nativeErrorCode();
        if (!IsConflict(code) || attempt >= (code == kDeadlock ? kAttempts : kKeyAttempts))
            throw CDbError(code == kDeadlock ? ConflictText() + QLatin1Char('\n') + ServerText(error)
                                             : ServerText(error));
        PauseBefore(attempt);
    }
}
