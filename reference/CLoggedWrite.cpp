#include "reference/CLoggedWrite.h"

#include "reference/CLockedTransaction.h"
#include "shell/db/CDbError.h"
#include "shell/CLogFile.h"
#include "shell/db/CSqlRunner.h"
#include "shell/EscapedText.h"

#include <QSqlQuery>

void LoggedExecute(QSqlDatabase db, CLogFile* log, const QString& logText, const CStatement& statement,
                   const QString& failedText)
{
    if (log)
        log->Write(logText);
    try {
        // Retried when another process (or a cluster's other node) wrote the
        // same rows at the same time.
        CLockedTransaction::Run(std::move(db), [&](CLockedTransaction& t) { t.Execute(statement); });
    } catch (const CDbError& e) {
        if (log)
            log->Write(QStringLiteral("\n%1, ошибка: %2").arg(failedText, EscapedText(e.Text())));
        throw;
    }
}

bool RowExists(QSqlDatabase db, CLogFile* log, const char* table, int id)
{
    // `table` is one of our own fixed names, never typed.
    QSqlQuery q = CSqlRunner(std::move(db), log)
                      .Open({QStringLiteral("select id from %1 where id=?").arg(QLatin1String(table)), {id}});
    return q.next();
}
