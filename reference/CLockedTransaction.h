#pragma once

#include "shell/db/CStatement.h"

#include <QSqlDatabase>
#include <QSqlQuery>

#include <functional>

// One transaction whose reads lock the rows they read ("select … for
// update"), so that "is it there already?" and the insert that follows hold
// together against every other process: the window, any batch run, another
// workstation. The locks are the server's row locks, which a Galera cluster
// honours (unlike GET_LOCK and LOCK TABLES). A transaction the server ends as
// the loser of a deadlock (or of a cluster's certification) runs again from
// its first statement, a few times at most.
class CLockedTransaction {
public:
    // Runs `body` inside the transaction and commits. On a failure the
    // transaction is rolled back and CDbError reaches the caller. `body` may
    // run more than once: it starts its results afresh each time.
    static void Run(QSqlDatabase db, const std::function<void(CLockedTransaction&)>& body);

    QSqlQuery Open(const CStatement& statement);
    void Execute(const CStatement& statement);

private:
    explicit CLockedTransaction(QSqlDatabase db);
    QSqlQuery Exec(const CStatement& statement);

    QSqlDatabase m_db;
    QString m_lastCode; // the server's error number of the last refused statement
};
