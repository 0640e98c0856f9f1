#pragma once

#include "CStatement.h"

#include <QSqlDatabase>

class CLogFile;
class QSqlQuery;

// Runs statements on one connection: writes the trace (when asked and the
// log's trace is on), binds the values, executes or opens. A statement the
// server refuses throws CDbError with the server's text.
class CSqlRunner {
public:
    CSqlRunner(QSqlDatabase db, CLogFile* log, bool trace = false);

    // For statements that return no rows.
    void Execute(const CStatement& statement);
    // For statements that return rows; the query is positioned before the first.
    QSqlQuery Open(const CStatement& statement);

    QSqlDatabase Database() const { return m_db; }

private:
    QSqlQuery Run(const CStatement& statement);
    void Trace(const CStatement& statement);

    QSqlDatabase m_db;
    CLogFile* m_log;
    bool m_trace;
};
