#include "reference/CLockedTransaction.h"

#include "shell/db/CDbError.h"
#include "shell/db/CSqlRunner.h"

#include <QSqlError>

namespace {

const QString kDeadlock = QStringLiteral("1213"); // also a Galera certification conflict
const QString kLockWait = QStringLiteral("1205");
constexpr int kAttempts = 5;

} // namespace

CLockedTransaction::CLockedTransaction(QSqlDatabase db)
    : m_db(std::move(db))
{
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
        } catch (const CDbError&) {
            db.rollback();
            if (t.m_lastCode == kDeadlock && attempt < kAttempts)
                continue;
            throw;
        } catch (...) {
            db.rollback();
            throw;
        }
        if (db.commit())
            return;
        const QSqlError error = db.lastError();
        db.rollback();
        if (error.nativeErrorCode() != kDeadlock || attempt >= kAttempts)
            throw CDbError(ServerText(error));
    }
}
