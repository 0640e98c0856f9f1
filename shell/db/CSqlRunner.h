#pragma once

#include "shell/db/CDbError.h"
#include "shell/db/CStatement.h"

#include <QSqlDatabase>

class CLogFile;
class QSqlError;
class QSqlQuery;

// Runs statements on one connection: writes the trace (when asked and the
// log's trace is on), binds the values, executes or opens. A statement the
// server refuses throws CDbError with the server's text.
//
// Before a statement the connection is checked and, when the server lost it
// (a restart, a killed session), opened again, so the first action after a
// restart works. A statement cut off mid-way is never sent again: it throws
// CDbError with kLostDuring and the server's text.
class CSqlRunner {
public:
    enum class Session {
        Reopen, // check the connection before each statement, reopen a lost one
        Keep, // the statements of one job on one session: its temporary tables live there
    };

    static const QString kLostDuring;
    static const QString kNoConnection;

    CSqlRunner(QSqlDatabase db, CLogFile* log, bool trace = false, Session session = Session::Reopen);

    // For statements that return no rows.
    void Execute(const CStatement& statement);
    // For statements that return rows; the query is positioned before the first.
    QSqlQuery Open(const CStatement& statement);

    QSqlDatabase Database() const { return m_db; }
    // Results read once from the first row to the last (no scrolling back).
    void SetForwardOnly(bool forwardOnly) { m_forwardOnly = forwardOnly; }

    // A cheap round trip; a connection that is closed or lost is opened again
    // (with the session settings). Throws CDbError with kNoConnection and the
    // server's text when the server cannot be reached. Code that runs
    // statements through Qt's models calls it before an action.
    static void EnsureConnected(QSqlDatabase db);
    // The error means the connection is gone (server gone away, lost during
    // the statement, session killed, read or write time-out).
    static bool IsConnectionLost(const QSqlError& error);
    // The same for the client library's error number.
    static bool IsConnectionLostCode(const QString& code);
    // The error a refused or cut-off statement throws: the server's text, after
    // kLostDuring when the connection went during it.
    static CDbError Failure(const QString& code, const QString& serverText);
    // Writes the statement and its values to the trace (when `log` traces).
    static void TraceStatement(CLogFile* log, const CStatement& statement);
    // Runs `statement` on `query`: as plain text without values (the text
    // protocol also takes DDL and statements the server cannot prepare),
    // prepared with its values bound otherwise. False on failure.
    static bool ExecBound(QSqlQuery& query, const CStatement& statement);

private:
    QSqlQuery Run(const CStatement& statement);
    void Trace(const CStatement& statement);

    QSqlDatabase m_db;
    CLogFile* m_log;
    bool m_trace;
    Session m_session;
    bool m_forwardOnly = false;
};
