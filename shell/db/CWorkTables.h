#pragma once

#include "shell/db/CSessionSettings.h"
#include "shell/db/CStatement.h"

#include <QList>
#include <QSqlDatabase>
#include <QStringList>

class CLogFile;
class CRowReader;
class QSqlQuery;

// The work tables of a job (the summary's abonents and duration, the
// direction statistics' tempDirs, inDir and outDir): temporary tables of the
// connection that runs the job, so every run (a window, a script, another
// operator) has its own, and they go with the connection. The job's
// statements run on one session: the connection is checked (and reopened when
// lost) once as the job begins; a connection lost during the job is an
// error, never a silent reconnect, since its tables went with it.
//
// A statement that fills a work table from the data (create ... as select,
// insert ... select) reads at READ COMMITTED: a consistent read that locks
// none of the rows it reads, so the switch's inserts never wait for it and a
// cluster never aborts it in favour of another node's writes. Should the
// server still abort it as a deadlock (1213, also a cluster's certification
// conflict), it runs again, up to kAbortRetries times: the job's session is
// in autocommit, so the aborted statement left nothing behind (a created
// table is dropped before the retry all the same).
class CWorkTables {
public:
    CWorkTables(QSqlDatabase db, QStringList names, CLogFile* log);

    static constexpr int kAbortRetries = 2;
    // The session variables a filling statement runs with.
    static const QList<CSessionSettings::Setting> kLockFreeRead;

    // The work table's own primary key column, before the selected ones.
    static constexpr const char* kRowKey =
        "(work_row int unsigned not null auto_increment invisible primary key)";
    // "create temporary table NAME (work_row …) as " — the start of a work
    // table's statement.
    static QString CreateAs(const QString& name);
    // "drop temporary table if exists NAME".
    static CStatement DropStatement(const QString& name);
    // The drops of all the tables, in their order.
    QList<CStatement> DropStatements() const;

    // The start of a job: checks the connection (reopens a lost one).
    void Begin();
    // The statement fills a table from a select (create ... select, insert ... select).
    static bool FillsFromSelect(const QString& text);
    // The server aborted the statement in favour of another transaction: it may run again.
    static bool IsAbort(const QString& code);

    // A step of the job on the same session; traced when debugging.
    void Execute(const CStatement& statement, bool trace = true);
    // A select of the job on the same session, read once (forward only).
    QSqlQuery Open(const CStatement& statement, bool trace = false);
    // The same select opened on a reader of the job's connection.
    void Stream(CRowReader& reader, const CStatement& statement, bool trace = false);
    // Drops the tables on a live session and never throws: a lost connection
    // took them with it, and a failing clean-up must not keep a window open.
    // False (with the server's text) when a drop failed.
    bool Drop(QString* error = nullptr) noexcept;

private:
    QSqlDatabase m_db;
    QStringList m_names;
    CLogFile* m_log;
};
