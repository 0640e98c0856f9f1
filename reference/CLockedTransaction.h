#pragma once

#include "shell/db/CStatement.h"

#include <QSqlDatabase>
#include <QSqlQuery>

#include <functional>

// One transaction whose reads lock the rows they read ("select … for
// update"), so that "is it there already?" and the write that follows hold
// together against every other process on the same server: the window, any
// batch run, another workstation.
//
// On a Galera cluster such a lock holds only on its own node: another node
// neither sees nor waits for it, and both nodes may find a row absent and
// both write it. What holds between nodes is a key: a unique key (a country
// code, a zone's destination, a centre's number) or a foreign key (a number
// under its centre), which makes the two writes touch the same key so that
// the cluster lets one commit and aborts the other (1213, a certification
// conflict). The same unique key stops a second row on a single server too.
//
// A transaction the server ends as the loser of a deadlock or of such a
// conflict runs again from its first statement, a few times at most; when
// the attempts are spent, the error says in Russian what happened, above the
// server's text. One whose write a key refused (a duplicate, a reference to a
// row deleted meanwhile, a row deleted that another now refers to) runs once
// more: `body` then finds what the other process wrote and decides again in
// its own words (refuses the duplicate, finds the centre gone); a refusal
// that stands carries the server's text.
class CLockedTransaction {
public:
    // Runs `body` inside the transaction and commits. On a failure the
    // transaction is rolled back and CDbError reaches the caller. `body` may
    // run more than once: it starts its results afresh each time.
    static void Run(QSqlDatabase db, const std::function<void(CLockedTransaction&)>& body);

    QSqlQuery Open(const CStatement& statement);
    void Execute(const CStatement& statement);

    // The server's error numbers that end an attempt and start the next.
    static bool IsConflict(const QString& code);
    // The Russian sentence for a deadlock or certification conflict once the
    // attempts are spent.
    static QString ConflictText();

private:
    explicit CLockedTransaction(QSqlDatabase db);
    QSqlQuery Exec(const CStatement& statement);

    QSqlDatabase m_db;
    QString m_lastCode; // the server's error number of the last refused statement
};
